// junk_mover.h: JunkMover, the disposal of a BAD_MSGS message: copy to Junk, then kill.
#ifndef QUARIX_DRIVER_JUNK_MOVER_H
#define QUARIX_DRIVER_JUNK_MOVER_H

#include <cstdint>
#include <string_view>

#include "core/dyn_string.h"
#include "core/file_stream.h"
#include "msgbase/msg_cursor.h"

namespace quarix {

class MsgArea;

// Finishes the console line a message's progress mark began:
//   " .. killed"                                  DelJunk
//   " Junk [<tag>] .. moved to junk"              copied to the Junk area, then killed
//   nothing                                       no Junk area and no DelJunk: it stays
// with every MSGAPI failure on a line of its own (" ! error ...! MSGAPI: <text>").
//
// A message is killed only after its copy has been written: a failed open of the Junk area,
// a failed create or a failed write keeps it in BAD_MSGS for the next run. The Junk area is
// opened (created when missing) on first use and stays open; after it failed to open, the
// Junk path is emptied and nothing is moved for the rest of the run.  A Junk area stored in
// the BAD_MSGS area's own files counts as one that failed to open.
class JunkMover {
 public:
  // junkPath is RunOptions' field (emptied here after the Junk area failed to open).
  JunkMover(MsgArea& badArea, MsgArea& junkArea, DynString& junkPath, bool delJunk,
            FileStream& console);
  JunkMover(const JunkMover&) = delete;
  JunkMover& operator=(const JunkMover&) = delete;

  // message: the scan cursor on the disposable message, whose number is given; tag without
  // data when it has none. headerLoaded: whether its header and control information loaded for
  // the classification; when they did not, there is nothing to copy from, and the message is
  // kept and reported as a failed write instead of becoming an empty junk message.
  // refusedBefore: allocationFailures() before the message was read; a failure after which
  // more allocations were refused is reported as "out of memory".
  void dispose(MsgCursor& message, std::uint32_t number, std::string_view tag, bool headerLoaded,
               std::uint64_t refusedBefore);

  // How the disposals went, for the end of the run and for tests.
  [[nodiscard]] std::uint32_t movedCount() const { return moved_; }
  [[nodiscard]] std::uint32_t killedCount() const { return killed_; }
  // Failures said as "out of memory" so far.
  [[nodiscard]] std::uint32_t outOfMemoryCount() const { return outOfMemory_; }

 private:
  // Copies the message into a new message of the Junk area; true when it was written.
  [[nodiscard]] bool copyToJunk(MsgCursor& message, std::string_view tag, bool headerLoaded);
  // Opens (creating when missing) the Junk area on first use; false, with the console line
  // said and the Junk path emptied, when it cannot be had or is the BAD_MSGS area itself.
  [[nodiscard]] bool openJunkArea();
  // why: the text after " MSGAPI: "; null for the library's last error.
  void reportError(const char* what, const char* why = nullptr);

  MsgArea& badArea_;
  MsgArea& junkArea_;
  DynString& junkPath_;
  bool delJunk_;
  FileStream& console_;
  // The junk message of one move: opened (MOPEN_CREATE) for the copy and closed again before
  // the kill, exactly as a cursor made for the move and destroyed after it would be.  One
  // cursor serves every move, so the parts it releases at a close serve the next copy.
  MsgCursor junk_;
  std::uint32_t moved_ = 0;
  std::uint32_t killed_ = 0;
  std::uint64_t refusedBefore_ = 0;  // allocation failures before the current message
  std::uint32_t outOfMemory_ = 0;
};

}  // namespace quarix

#endif
