// squish_index.h: the .sqi index of a base held in memory.
//
// Message n is the n-th live entry.  Kills only mark an entry dead, and a Fenwick tree over
// the live marks finds the n-th live entry in O(log N), so that killing every message of a
// long walk costs no shifting of the whole index per kill.  The changed tail (from the first
// message number whose entry changed) is what a flush writes back.
//
// Most look-ups need no tree: with no entry dead message n is slot n-1, and a walk asks for
// the neighbour of what it asked before, so the last position found (a slot and the number of
// live entries before it) is remembered and the next answer is a step or two from it.  The
// tree answers everything else.
//
// A walk that kills every message it meets kills the first live slot each time, so the dead
// slots are a prefix of the index: message n is slot deadPrefix_ + n - 1 and the tree is not
// needed.  While that holds the tree is not kept up to date; the first kill elsewhere builds
// it from the live marks (O(N), once until the next compaction or load) and it is kept from
// then on.
//
// What always holds, and checked builds check: a live mark, a tree slot and an entry per slot;
// with the dead slots a prefix, they are exactly the first deadPrefix_; else the tree's prefix
// sums count the live marks (so the live count is its total); the remembered position is
// true.  Every change checks what it can touch in O(log N) (the shape, the total, the
// position); a load, a rebuild and a compaction, which are O(N) themselves, check every prefix
// sum.  sorted() is kept exact by each change itself (a binary search relies on it).
#ifndef QUARIX_MSGAPI_SQUISH_INDEX_H
#define QUARIX_MSGAPI_SQUISH_INDEX_H

#include <cstddef>

#include "library_invariant.h"
#include "squish_format.h"
#include "squish_pod_array.h"

namespace squish {

class SquishIndex {
 public:
  // Replaces the contents with count entries decoded from bytes (12 each).
  [[nodiscard]] bool load(const unsigned char* bytes, std::size_t count);
  [[nodiscard]] bool assign(const PodArray<IndexEntry>& entries);
  void clear();

  dword size() const { return live_; }
  // Entry of message n, 1 <= n <= size().
  [[nodiscard]] IndexEntry at(dword n) const { return slots_[slotOf(n)]; }
  void set(dword n, const IndexEntry& entry);
  [[nodiscard]] bool append(const IndexEntry& entry);
  void remove(dword n);

  // UMSGID lookup with UID_EXACT / UID_NEXT / UID_PREV; 0 when there is no such message.
  [[nodiscard]] dword findUid(UMSGID uid, word mode) const;
  // The first message whose entry has this UMSGID and names the frame at ofs; 0 when none
  // does.  A walk over the index: for the rare look-up of a message after a reload, in an
  // index whose UMSGIDs may repeat.
  [[nodiscard]] dword findEntry(UMSGID uid, dword ofs) const;
  // True when the UMSGIDs of the live entries rise strictly (a binary search is valid).
  bool sorted() const { return sorted_; }

  // First message number (0-based position) whose entry changed since the last markClean.
  std::size_t firstChanged() const { return firstChanged_; }
  bool changed() const { return firstChanged_ != kClean; }
  void markClean() { firstChanged_ = kClean; }
  void markAllChanged() { firstChanged_ = 0; }
  // The live entries, compacted, as on disk.
  [[nodiscard]] bool compact();
  const IndexEntry* dense() const { return slots_.data(); }  // valid right after compact()

 private:
  static constexpr std::size_t kClean = static_cast<std::size_t>(-1);
  // Slot of the n-th live entry.  Inline for an index whose dead slots are a prefix, where it
  // is deadPrefix_ + n - 1: a walk asks for several entries per message.
  std::size_t slotOf(dword n) const {
    if (!prefixDead_) {
      // A walk asks for the message it found last several times over, for the one after it,
      // for the one before, and after a kill for the message that took the killed one's
      // number: where the slots beside the remembered position are live, it answers those
      // without a search.
      const std::size_t size = slots_.size();
      if (n == hintBefore_ + 1 && hintSlot_ < size) {
        if (alive_[hintSlot_]) return hintSlot_;
        if (hintSlot_ + 1 < size && alive_[hintSlot_ + 1]) return ++hintSlot_;
      } else if (n == hintBefore_ + 2 && hintSlot_ + 1 < size && alive_[hintSlot_] && alive_[hintSlot_ + 1]) {
        ++hintBefore_;
        return ++hintSlot_;
      } else if (n == hintBefore_ && hintSlot_ > 0 && alive_[hintSlot_ - 1]) {
        --hintBefore_;
        return --hintSlot_;
      }
      return slotAmongDead(n);
    }
    hintSlot_ = deadPrefix_ + n - 1;
    hintBefore_ = n - 1;
    return hintSlot_;
  }
  std::size_t slotAmongDead(dword n) const;
  dword liveBefore(std::size_t slot) const;  // live entries in slots [0, slot)
  dword treeLiveBefore(std::size_t slot) const;
  std::size_t treeSlotOf(dword n) const;
  // Live entries in slots [0, slot) while the dead slots are a prefix.
  dword liveBeforeInPrefixMode(std::size_t slot) const {
    return slot > deadPrefix_ ? static_cast<dword>(slot - deadPrefix_) : 0;
  }
  // Leaves the prefix mode: the tree from the live marks.
  void treeFromMarks();
  void forgetPosition() const {
    hintSlot_ = 0;
    hintBefore_ = 0;
  }
  void treeAdd(std::size_t slot, int delta);
  [[nodiscard]] bool rebuildTree();
  void noteChange(std::size_t position) {
    if (firstChanged_ == kClean || position < firstChanged_) firstChanged_ = position;
  }
  void checkSorted();
  // The invariants above: all of them, or what one change can have broken.
  void checkInvariants() const;
#if MSGAPI_INVARIANTS_CHECKED
  void checkChange() const;
#else
  void checkChange() const {}  // every change calls it: nothing to call in a release build
#endif
  // Tests break the structure through it, to see the checks stop it.
  friend struct SquishIndexSeam;

  PodArray<IndexEntry> slots_;
  PodArray<unsigned char> alive_;
  PodArray<dword> tree_;  // 1-based Fenwick tree over alive_
  std::size_t treeTop_ = 1;  // highest power of two <= slots_.size()
  // The dead slots are exactly [0, deadPrefix_), and the tree is not kept meanwhile.
  bool prefixDead_ = true;
  std::size_t deadPrefix_ = 0;
  dword live_ = 0;
  bool sorted_ = true;
  std::size_t firstChanged_ = kClean;
  // The last position found: hintBefore_ live entries lie in slots [0, hintSlot_).  (0, 0) is
  // always true, so forgetting is resetting to it.  Look-ups are const and move it.
  mutable std::size_t hintSlot_ = 0;
  mutable dword hintBefore_ = 0;
};

}  // namespace squish

#endif
