// walk_progress.h: WalkProgress, whether the scan's MSGNUM_NEXT walk moved on to another message.
#ifndef QUARIX_DRIVER_WALK_PROGRESS_H
#define QUARIX_DRIVER_WALK_PROGRESS_H

#include <cstdint>

namespace quarix {

// A walk moves forward: each open yields a higher message number than the last, except after
// a kill, when the message that followed the killed one takes its number.  A damaged area
// whose library yields a message again would be walked for ever (copying it to the Junk area
// each time), so the scan stops when this answers false, and says so.
class WalkProgress {
 public:
  // True when the message just opened, number and unique id as the area tells them, lies
  // beyond the last one recorded.
  [[nodiscard]] bool advanced(std::uint32_t number, std::uint32_t uid) const;
  // Records the message just opened.
  void opened(std::uint32_t number, std::uint32_t uid);
  // The message recorded last was killed: its number now belongs to the next one.
  void killed() { lastKilled_ = true; }

 private:
  std::uint32_t lastNumber_ = 0;
  std::uint32_t lastUid_ = 0;
  bool lastKilled_ = false;
};

}  // namespace quarix

#endif
