// msg_system.cpp: MSGAPI start-up with the program's heap routines, and its close-down.
#include "msgbase/msg_system.h"

#include "core/allocation.h"

namespace quarix {

MsgSystem::MsgSystem(std::uint16_t defaultZone) : minf_{} {
  minf_.req_version = 1;
  minf_.def_zone = defaultZone;
  minf_.haveshare = 1;
  // A flat memory model: the far routines are the near ones.
  minf_.palloc = coreAllocate;
  minf_.pfree = coreRelease;
  minf_.repalloc = coreReallocate;
  minf_.farpalloc = coreAllocate;
  minf_.farpfree = coreRelease;
  minf_.farrepalloc = coreReallocate;
  // Not examined: a library that did not start fails every later open, and that is reported.
  (void)MsgOpenApi(&minf_);
}

MsgSystem::~MsgSystem() {
  (void)MsgCloseApi();  // nothing is left to do about a failed close-down
}

}  // namespace quarix
