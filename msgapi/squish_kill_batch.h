// squish_kill_batch.h: kills of one locked session that are checked and answered at once but
// written together (see the kill order in squish_base.cpp).
#ifndef QUARIX_MSGAPI_SQUISH_KILL_BATCH_H
#define QUARIX_MSGAPI_SQUISH_KILL_BATCH_H

#include <cstddef>

#include "squish_format.h"
#include "squish_pod_array.h"

namespace squish {

// A killed frame with the links its header has on disk.
struct PendingKill {
  dword ofs;
  dword length;  // frame_length
  dword prev;
  dword next;
};

// Killed frames that are chain neighbours, between the live frames left and right (0: the
// chain's end).
struct KilledRun {
  dword left;
  dword right;
  dword first;
  dword last;
};

// Space that becomes one free frame: killed frames that lie next to each other in the file.
struct FreedSpan {
  dword ofs;
  dword length;  // frame_length of the merged frame
};

class SquishKillBatch {
 public:
  [[nodiscard]] bool add(const PendingKill& kill);  // false when memory runs out
  [[nodiscard]] bool contains(dword ofs) const;
  // The kill of the frame at ofs, or nullptr.  Inline for what a walk asks at every kill: the
  // kill it recorded last (its frame's chain neighbour) and a frame past every kill.
  [[nodiscard]] const PendingKill* lookup(dword ofs) const {
    if (ofs == 0 || kills_.empty()) return nullptr;
    const PendingKill& last = kills_[kills_.size() - 1];
    if (last.ofs <= ofs) return last.ofs == ofs ? &last : nullptr;
    std::size_t at = find(ofs);
    return at < kills_.size() ? &kills_[at] : nullptr;
  }
  std::size_t size() const { return kills_.size(); }
  bool empty() const { return kills_.empty(); }
  std::uint64_t frameBytes() const { return frameBytes_; }
  void clear();
  // The runs of chain neighbours.  False when memory runs out, or with damaged set when the
  // links do not make runs (a loop, a frame linked from two kills): for a repair to judge.
  [[nodiscard]] bool chainRuns(PodArray<KilledRun>& runs, bool& damaged) const;
  // The free frames the kills make, in file order; headerSize is the frame header's size.
  [[nodiscard]] bool freedSpans(PodArray<FreedSpan>& spans, dword headerSize) const;

 private:
  std::size_t find(dword ofs) const;  // the position of ofs, or size()
  std::size_t findNear(dword ofs, std::size_t near) const;  // the same, looking beside near first
  PodArray<PendingKill> kills_;       // sorted by offset
  std::uint64_t frameBytes_ = 0;
};

}  // namespace squish

#endif
