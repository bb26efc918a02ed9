// msg_system.h: MsgSystem, MSGAPI started for the life of the object.
#ifndef QUARIX_MSGBASE_MSG_SYSTEM_H
#define QUARIX_MSGBASE_MSG_SYSTEM_H

#include <cstdint>

#include "quarix/msgapi.h"

namespace quarix {

// Made before the first area is opened and destroyed after the last one is closed.  The
// library gets the program's own heap routines (the core allocation routines, so a test's
// allocation fault plan reaches the library as well).
class MsgSystem {
 public:
  explicit MsgSystem(std::uint16_t defaultZone);
  ~MsgSystem();
  MsgSystem(const MsgSystem&) = delete;
  MsgSystem& operator=(const MsgSystem&) = delete;

  // The zone a loaded header gets when its origin zone is 0.
  [[nodiscard]] std::uint16_t defaultZone() const { return minf_.def_zone; }
  [[nodiscard]] const MINF& minf() const { return minf_; }

 private:
  MINF minf_;
};

}  // namespace quarix

#endif
