// walk_progress.cpp: the forward rule of the scan's walk.
#include "driver/walk_progress.h"

namespace quarix {

bool WalkProgress::advanced(std::uint32_t number, std::uint32_t uid) const {
  if (number > lastNumber_) return true;
  return lastKilled_ && number == lastNumber_ && number != 0 && uid != lastUid_;
}

void WalkProgress::opened(std::uint32_t number, std::uint32_t uid) {
  lastNumber_ = number;
  lastUid_ = uid;
  lastKilled_ = false;
}

}  // namespace quarix
