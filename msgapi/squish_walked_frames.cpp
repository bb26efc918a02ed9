// squish_walked_frames.cpp: the open-addressed set of frame offsets a walk has yielded.
#include "squish_walked_frames.h"

namespace squish {

namespace {

// Slots of a new table; a table grown past it is released when its walk ends, so that the
// opens by number that may follow (each one a walk of its own) clear a small one.
constexpr std::size_t kFirstSlots = 64;

}  // namespace

void WalkedFrames::forget(PodArray<dword>& table) {
  if (table.size() > kFirstSlots) {
    PodArray<dword> none;
    table.swap(none);  // released with none
  }
}

void WalkedFrames::restart(int direction) {
  direction_ = direction;
  forget(rising_);
  rising_.clear();
  if (used_ == 0) return;
  used_ = 0;
  forget(slots_);
  for (std::size_t i = 0; i < slots_.size(); ++i) slots_[i] = 0;
}

std::size_t WalkedFrames::slotFor(dword ofs, std::size_t mask) {
  // Frames start at scattered offsets with the low bits often alike: Fibonacci hashing
  // spreads them over the table.
  return static_cast<std::size_t>((static_cast<std::uint64_t>(ofs) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

bool WalkedFrames::containsBelowHighest(dword ofs) const {
  std::size_t lo = 0, hi = rising_.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (rising_[mid] < ofs) lo = mid + 1; else hi = mid;
  }
  if (rising_[lo] == ofs) return true;
  if (used_ == 0) return false;
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slotFor(ofs, mask);; i = (i + 1) & mask) {
    if (slots_[i] == ofs) return true;
    if (slots_[i] == 0) return false;
  }
}

bool WalkedFrames::grow() {
  std::size_t size = slots_.size() ? slots_.size() * 2 : kFirstSlots;
  PodArray<dword> bigger;
  if (!bigger.resize(size)) return false;  // zero-filled: every slot free
  std::size_t mask = size - 1;
  for (std::size_t k = 0; k < slots_.size(); ++k) {
    dword ofs = slots_[k];
    if (ofs == 0) continue;
    std::size_t i = slotFor(ofs, mask);
    while (bigger[i] != 0) i = (i + 1) & mask;
    bigger[i] = ofs;
  }
  slots_.swap(bigger);
  return true;
}

bool WalkedFrames::addBelowHighest(dword ofs) {
  if (containsBelowHighest(ofs)) return true;
  if ((used_ + 1) * 2 > slots_.size() && !grow()) return false;
  std::size_t mask = slots_.size() - 1;
  std::size_t i = slotFor(ofs, mask);
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = ofs;
  ++used_;
  return true;
}

}  // namespace squish
