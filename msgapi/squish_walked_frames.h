// squish_walked_frames.h: the frames a run of MSGNUM_NEXT (or MSGNUM_PREV) opens has handed
// out, so that no index, however damaged, makes a walk yield one of them twice.
//
// The cursor follows its message by UMSGID, and an index that repeats a UMSGID or names one
// frame in several entries can send that look-up back to a message already read: without
// this record such a walk never ends.  A walk over a base written in order yields frames at
// rising offsets: those are kept as a sorted list that only grows at its end, so a step costs
// one comparison with the highest frame so far and one store next to the last.  Frames below
// that highest one go to an open-addressed set of frame offsets (a power-of-two table of
// dwords, 0 marking a free slot: no frame lies at offset 0), grown by doubling at half load.
#ifndef QUARIX_MSGAPI_SQUISH_WALKED_FRAMES_H
#define QUARIX_MSGAPI_SQUISH_WALKED_FRAMES_H

#include <cstddef>

#include "squish_format.h"
#include "squish_pod_array.h"

namespace squish {

class WalkedFrames {
 public:
  // Forgets the walk; direction is the step of the walk that begins (+1, -1; 0 for none).
  void restart(int direction);
  // Gives a walk begun by an open by number its direction, keeping what it yielded.
  void turnTo(int direction) { direction_ = direction; }
  int direction() const { return direction_; }
  // True when the walk has yielded the frame at ofs.  Inline for the step of every walk over
  // a base in order: a frame above the highest one so far.
  [[nodiscard]] bool contains(dword ofs) const {
    if (ofs == 0 || rising_.empty() || ofs > rising_[rising_.size() - 1]) return false;
    return containsBelowHighest(ofs);
  }
  // Records a yielded frame; false when memory ran out (the set is unchanged).
  [[nodiscard]] bool add(dword ofs) {
    if (ofs == 0) return true;
    if (rising_.empty() || ofs > rising_[rising_.size() - 1]) return rising_.push(ofs);
    return addBelowHighest(ofs);
  }

 private:
  // The same for a frame at or below the highest one yielded.
  [[nodiscard]] bool containsBelowHighest(dword ofs) const;
  [[nodiscard]] bool addBelowHighest(dword ofs);
  [[nodiscard]] bool grow();
  static std::size_t slotFor(dword ofs, std::size_t mask);

  void forget(PodArray<dword>& table);

  PodArray<dword> rising_;  // yielded frames above every frame yielded before them, in order
  PodArray<dword> slots_;   // the other yielded frames
  std::size_t used_ = 0;    // frames in slots_
  int direction_ = 0;
};

}  // namespace squish

#endif
