// sdm_batch.cpp: the lists of a *.MSG area's open batch.
#include "sdm_batch.h"

#include <algorithm>
#include <cstring>

#include "platform_file.h"

namespace sdm {
namespace {

// Whether a list sorted by uid holds uid.
template <class Record>
bool holdsUid(const squish::PodArray<Record>& list, dword uid) {
  const Record* first = list.data();
  const Record* last = first + list.size();
  // The search stops at the first record not below uid, which may be the end, so the end is ruled
  // out before the record is read.
  const Record* at = std::lower_bound(first, last, uid, [](const Record& r, dword u) { return r.uid < u; });
  return at != last && at->uid == uid;
}

}  // namespace

bool SdmBatch::ownedByThisProcess() const {
  return (creates_.empty() && kills_.empty()) || owner_ == mapi_os::processId();
}

void SdmBatch::claimForThisProcess() {
  // The owner changes only while both lists are empty. Adding to inherited lists would keep the
  // parent's id, so the directory drops those first.
  if (creates_.empty() && kills_.empty()) owner_ = mapi_os::processId();
}

bool SdmBatch::addCreate(dword uid, unsigned serial, std::size_t bytes) {
  claimForThisProcess();
  if (!creates_.push(PendingCreate{uid, serial})) return false;
  // Only the first create starts the clock; later ones do not renew it, so a steady stream still
  // comes due.
  if (creates_.size() == 1) {
    createBytes_ = 0;
    firstCreateMicros_ = mapi_os::monotonicMicros();
  }
  createBytes_ += bytes;
  return true;
}

bool SdmBatch::isCreated(dword uid) const {
  // Numbers are handed out in rising order, so the list is sorted.
  return holdsUid(creates_, uid);
}

bool SdmBatch::createsDue(std::uint64_t limitBytes, std::uint64_t limitMicros) const {
  if (creates_.empty()) return false;
  return createBytes_ >= limitBytes || mapi_os::monotonicMicros() - firstCreateMicros_ >= limitMicros;
}

void SdmBatch::clearCreates() {
  creates_.clear();
  createBytes_ = 0;
}

bool SdmBatch::addKill(dword uid, const char* name, std::size_t length) {
  // Offset and length must fit the 32-bit and 16-bit fields of PendingKill.
  if (length > 0xFFFFu || killNamesUsed_ + length > 0xFFFFFFFFu) return false;
  claimForThisProcess();
  if (killNames_.size() < killNamesUsed_ + length) {
    // Doubling from 256: with 250 bytes used, a 12-byte name needs 262 and gets 512.
    std::size_t size = killNames_.size() ? killNames_.size() : 256;
    while (size < killNamesUsed_ + length) size *= 2;
    if (!killNames_.resize(size)) return false;
  }
  // Reserved before the name is counted, so a failure leaves the batch's kills as they were.
  if (!kills_.reserve(kills_.size() + 1)) return false;
  std::memcpy(killNames_.data() + killNamesUsed_, name, length);
  const PendingKill k{uid, static_cast<std::uint32_t>(killNamesUsed_), static_cast<std::uint16_t>(length)};
  killNamesUsed_ += length;
  // A forward walk kills in rising order: the new one goes last, without a move.
  std::size_t at = kills_.size();
  while (at > 0 && kills_[at - 1].uid > uid) --at;
  (void)kills_.push(k);  // reserved above
  // With 3, 7, 9 listed, uid 5 gives at = 1: 7 and 9 move up one place, over the pushed copy, and
  // k is written at index 1.
  if (at + 1 < kills_.size()) {
    std::memmove(static_cast<void*>(kills_.data() + at + 1), kills_.data() + at,
                 (kills_.size() - at - 1) * sizeof(PendingKill));
    kills_[at] = k;
  }
  return true;
}

bool SdmBatch::isKilled(dword uid) const { return holdsUid(kills_, uid); }

void SdmBatch::clearKills() {
  kills_.clear();
  // The pool keeps its memory; the next batch's names overwrite it from offset 0.
  killNamesUsed_ = 0;
}

}  // namespace sdm
