// junk_mover.cpp: copy-then-kill of disposable messages, with the console texts of each step.
#include "driver/junk_mover.h"

#include "core/allocation.h"
#include "msgbase/msg_area.h"
#include "msgbase/msg_cursor.h"
#include "msgbase/msgapi_error_text.h"

namespace quarix {

namespace {

constexpr const char* kOutOfMemory = "out of memory";

}  // namespace

JunkMover::JunkMover(MsgArea& badArea, MsgArea& junkArea, DynString& junkPath, bool delJunk,
                     FileStream& console)
    : badArea_(badArea), junkArea_(junkArea), junkPath_(junkPath), delJunk_(delJunk),
      console_(console), junk_(junkArea, MOPEN_CREATE, 0) {}

void JunkMover::reportError(const char* what, const char* why) {
  console_.putText("\n ! error ");
  console_.putText(what);
  console_.putText(" MSGAPI: ");
  // A failure that memory running out caused says so, whichever layer answered it.
  if (why == nullptr && allocationFailures() != refusedBefore_) why = kOutOfMemory;
  console_.putText(why != nullptr ? why : msgApiErrorText(kLastMsgApiError));
  if (why == kOutOfMemory) ++outOfMemory_;
}

bool JunkMover::openJunkArea() {
  if (junkArea_.isOpen()) return true;
  // A Junk area in the BAD_MSGS area's own files would wait for the lock the walk holds, for
  // every message, and then copy the walk's own copies again: it counts as not opened.
  const char* refusal = nullptr;
  switch (junkArea_.filesShared(badArea_)) {
    case MsgArea::Sharing::same: refusal = "the Junk area is the BAD_MSGS area"; break;
    case MsgArea::Sharing::unknown: refusal = kOutOfMemory; break;
    case MsgArea::Sharing::separate: break;
  }
  if (refusal == nullptr && junkArea_.openOrCreate()) return true;
  reportError("areaOpen!", refusal);
  // Never tried again in this run; the following messages stay where they are.
  (void)junkPath_.setLength(0);
  return false;
}

bool JunkMover::copyToJunk(MsgCursor& message, std::string_view tag, bool headerLoaded) {
  console_.putText(" Junk [");
  if (tag.data() != nullptr) {
    console_.putText(tag.data(), static_cast<std::ptrdiff_t>(tag.size()));
  } else {
    console_.putText("UNKNOWN");
  }
  console_.putText("]");

  if (!openJunkArea()) return false;
  console_.putText(" .. moved to junk");

  if (!headerLoaded) {
    // The header and control information did not load: there is nothing to copy, and an
    // empty junk message in its place would lose the original once it is killed.
    reportError("msgWrite!");
    return false;
  }

  if (!junk_.open(MOPEN_CREATE, 0)) {
    reportError("msgCreate!");
    return false;
  }
  // The whole message in one write, straight from the original's parts; the cursor refuses
  // to write a copy whose parts cannot all be had, so a half copy is never stored.
  // The junk message is closed whatever became of the write, before the original is killed,
  // and after a failure has been reported (the close must not change the error shown).
  if (!junk_.writeCopyOf(message)) {
    reportError("msgWrite!");
    (void)junk_.close();  // the write's answer is what counts
    return false;
  }
  (void)junk_.close();
  return true;
}

void JunkMover::dispose(MsgCursor& message, std::uint32_t number, std::string_view tag,
                        bool headerLoaded, std::uint64_t refusedBefore) {
  refusedBefore_ = refusedBefore;
  bool killIt = delJunk_;
  if (delJunk_ && !headerLoaded) {
    // A message whose header did not load is not known to be junk (a damaged frame, memory
    // running out): it stays in BAD_MSGS even with DelJunk, for the sysop to look at.
    reportError("msgRead!");
    killIt = false;
  } else if (!delJunk_ && junkPath_.length() > 0) {
    if (copyToJunk(message, tag, headerLoaded)) {
      ++moved_;
      killIt = true;
    }
  }

  if (killIt) {
    if (delJunk_) console_.putText(" .. killed");
    // The message must be closed before it is killed; the next open then finds the message
    // that followed it.
    (void)message.close();
    if (badArea_.killMsg(number) != 0) {
      reportError("msgDelete");
    } else {
      ++killed_;
    }
  }
  (void)console_.newline();
}

}  // namespace quarix
