// squish_kill_batch.cpp: the kills of a session, by offset, and the runs they form.
#include "squish_kill_batch.h"

#include <cstring>
#include <initializer_list>

namespace squish {

std::size_t SquishKillBatch::find(dword ofs) const {
  // A walk that kills message after message asks for the kill it recorded last.
  if (!kills_.empty() && kills_[kills_.size() - 1].ofs <= ofs) {
    return kills_[kills_.size() - 1].ofs == ofs ? kills_.size() - 1 : kills_.size();
  }
  std::size_t lo = 0, hi = kills_.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (kills_[mid].ofs < ofs) lo = mid + 1; else hi = mid;
  }
  return lo < kills_.size() && kills_[lo].ofs == ofs ? lo : kills_.size();
}

bool SquishKillBatch::contains(dword ofs) const { return ofs != 0 && find(ofs) != kills_.size(); }

bool SquishKillBatch::add(const PendingKill& kill) {
  // A walk kills in file order, mostly: the new one usually goes at the end.
  std::size_t at = kills_.size();
  while (at > 0 && kills_[at - 1].ofs > kill.ofs) --at;
  if (!kills_.push(kill)) return false;
  if (at + 1 < kills_.size()) {
    std::memmove(static_cast<void*>(kills_.data() + at + 1), kills_.data() + at,
                 (kills_.size() - 1 - at) * sizeof(PendingKill));
    kills_[at] = kill;
  }
  frameBytes_ += kill.length;
  return true;
}

void SquishKillBatch::clear() {
  kills_.clear();
  frameBytes_ = 0;
}

std::size_t SquishKillBatch::findNear(dword ofs, std::size_t near) const {
  // Chain neighbours are mostly file neighbours too: the kill before or after the one at hand.
  if (ofs == 0) return kills_.size();
  for (std::size_t at : {near - 1, near + 1}) {
    if (at < kills_.size() && kills_[at].ofs == ofs) return at;
  }
  return find(ofs);
}

bool SquishKillBatch::chainRuns(PodArray<KilledRun>& runs, bool& damaged) const {
  runs.clear();
  damaged = true;
  std::size_t covered = 0;
  for (std::size_t i = 0; i < kills_.size(); ++i) {
    const PendingKill& start = kills_[i];
    if (findNear(start.prev, i) != kills_.size()) continue;  // not the first of its run
    std::size_t at = i;
    std::size_t length = 1;
    for (std::size_t next; (next = findNear(kills_[at].next, at)) != kills_.size(); at = next) {
      if (++length > kills_.size()) return false;
      if (kills_[next].prev != kills_[at].ofs) return false;
    }
    const PendingKill& last = kills_[at];
    covered += length;
    if (!runs.push(KilledRun{start.prev, last.next, start.ofs, last.ofs})) {
      damaged = false;
      return false;
    }
  }
  if (covered != kills_.size()) return false;  // a kill on no run lies on a loop of kills
  damaged = false;
  return true;
}

bool SquishKillBatch::freedSpans(PodArray<FreedSpan>& spans, dword headerSize) const {
  spans.clear();
  for (std::size_t i = 0; i < kills_.size(); ++i) {
    const PendingKill& k = kills_[i];
    if (!spans.empty()) {
      FreedSpan& last = spans.back();
      std::uint64_t end = static_cast<std::uint64_t>(last.ofs) + headerSize + last.length;
      if (end == k.ofs) {
        last.length += headerSize + k.length;
        continue;
      }
    }
    if (!spans.push(FreedSpan{k.ofs, k.length})) return false;
  }
  return true;
}

}  // namespace squish
