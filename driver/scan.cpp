// scan.cpp: runScan, the walk over the BAD_MSGS area: progress marks, classification, the
// tally and the junk handling, and the report at the end.
#include "driver/scan.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/allocation.h"
#include "core/file_stream.h"
#include "core/number_text.h"
#include "driver/area_adder.h"
#include "driver/area_classifier.h"
#include "driver/junk_mover.h"
#include "driver/report_sink.h"
#include "driver/run_options.h"
#include "driver/walk_progress.h"
#include "ftn/area_tag.h"
#include "msgbase/msg_area.h"
#include "msgbase/msg_cursor.h"
#include "msgbase/msg_system.h"
#include "msgbase/msgapi_error_text.h"
#include "msgbase/origin_address.h"

namespace quarix {

namespace {

// "00" to "99", two digits of the progress mark at a time.
struct DigitPairs {
  char text[200] = {};
  constexpr DigitPairs() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kDigitPairs;

// CR, the byte 0x10, a blank and the unique id in five digits: the next mark overwrites it
// unless the message's line was ended.  Written once per message, so the digits are made by
// hand and the mark goes to the stream in one piece.
void printProgressMark(FileStream& console, UMSGID uid) {
  char mark[8] = {'\r', '\x10', ' '};
  if (uid < 100000) {
    // The id in decimal, zero-padded on the left to five digits.
    const std::uint32_t low = uid % 10000;
    mark[3] = static_cast<char>('0' + uid / 10000);
    std::memcpy(mark + 4, kDigitPairs.text + 2 * (low / 100), 2);
    std::memcpy(mark + 6, kDigitPairs.text + 2 * (low % 100), 2);
  } else {
    // A longer number shows its first five digits.
    char digits[kNumberTextRoom];
    const char* first = numberText(digits + sizeof digits, uid, 10, false);
    for (std::size_t i = 0; i < 5; ++i) mark[3 + i] = first[i];
  }
  (void)console.putBytes(mark, sizeof mark);  // a failed write leaves the error flag set
  (void)console.show();
}

const char* areaWord(const Classification& c, bool reportOnly) {
  if (c.existing) return "Existing";
  if (c.uplink == nullptr) return "Unknown";
  return reportOnly ? "New" : "Adding";
}

void printAreaLine(FileStream& console, const Classification& c, bool reportOnly) {
  console.putText(" ");
  console.putText(areaWord(c, reportOnly));
  console.putText(" area [");
  console.putText(c.tag);
  console.putText("] from ");
  console.putText(formatAddress(c.sender).c_str());
  (void)console.newline();
}

// Names the messages after `after` and before `before` that the walk stepped over, each on
// a line of its own with the reason it does not open.  One that opens all the same is named
// only when readableToo is set (in the middle of a walk; at its end the walk's own error
// line covers the messages it did not reach).  True when one of them opened (the open has
// then moved the walk).
bool nameSteppedOver(FileStream& console, MsgArea& area, std::uint32_t after, std::uint32_t before,
                     bool readableToo, bool& markShown, std::uint32_t& shortfalls) {
  bool anyOpened = false;
  for (std::uint32_t number = after + 1; number < before; ++number) {
    const UMSGID uid = area.msgnToUid(number);
    const std::uint64_t refusedBefore = allocationFailures();
    const word error = area.openError(number);
    const bool outOfMemory = error != MERR_NONE && allocationFailures() != refusedBefore;
    anyOpened = anyOpened || error == MERR_NONE;
    if (error == MERR_NONE && !readableToo) continue;
    if (markShown) (void)console.putText("\n");
    markShown = false;
    console.putText(" ! error msgOpen! message ");
    console.putNumber(number);
    console.putText(" (id ");
    console.putNumber(uid);
    console.putText(") not read MSGAPI: ");
    console.putText(error == MERR_NONE ? "the walk stepped over it"
                    : outOfMemory      ? "out of memory"
                                       : msgApiErrorText(error));
    (void)console.newline();
    if (outOfMemory) ++shortfalls;
  }
  return anyOpened;
}

// Null when memory runs out (the sinks' operator new answers null).
std::unique_ptr<AreaSink> makeSink(const RunOptions& options) {
  if (options.listOnly) return std::unique_ptr<AreaSink>(new ReportSink);
  return std::unique_ptr<AreaSink>(new AreaAdder(options.newAreaPath, options.longNames));
}

// A message memory running out kept from being counted: its area line, had it been the
// first of its tag and sender, and its place in the report are missing.
void printNotCounted(FileStream& console, const Classification& c) {
  console.putText("\n ! error out of memory, area [");
  console.putText(c.tag);
  console.putText("] from ");
  console.putText(formatAddress(c.sender).c_str());
  console.putText(" not counted");
  (void)console.newline();
}

// After the walk: to the Output file (appended) when one is named, else to standard output.
// Answers how many of its console lines say that memory ran out.
std::uint32_t writeReport(AreaSink& sink, const RunOptions& options, FileStream& console) {
  const std::uint64_t refusedBefore = allocationFailures();
  if (options.outputPath.length() > 0 && !sink.openOutputFile(options.outputPath.text())) {
    console.putText("can't create output file '");
    console.putString(options.outputPath);
    const bool outOfMemory = allocationFailures() != refusedBefore;
    console.putText(outOfMemory ? "', out of memory" : "'");
    (void)console.newline();
    return outOfMemory ? 1 : 0;
  }
  (void)sink.run();  // false only when a report asks to stop, which none of these does
  const AreaSink::OutputOutcome outcome = sink.finishOutput();
  if (outcome != AreaSink::OutputOutcome::written) {
    console.putText("error writing output file '");
    console.putString(options.outputPath);
    console.putText(sink.outputOutOfMemory() ? "', out of memory, " : "', ");
    switch (outcome) {
      case AreaSink::OutputOutcome::restored: console.putText("its old contents are kept"); break;
      case AreaSink::OutputOutcome::shared:
        console.putText("another program wrote to it meanwhile, so it is not cut back to its old contents");
        break;
      default: console.putText("it could not be cut back to its old contents"); break;
    }
    (void)console.newline();
  }
  return sink.rowsLeftOut() + (sink.outputOutOfMemory() ? 1 : 0);
}

}  // namespace

int runScan(RunOptions& options) {
  FileStream& console = consoleStream();
  MsgSystem system(0);
  MsgArea badArea(system, options.badMessagesPath.text(), MSGTYPE_SDM);
  MsgArea junkArea(system, options.junkPath.text(), MSGTYPE_SDM);

  console.putText("Reading ");
  console.putText(badArea.path());
  console.putText(" ... ");
  (void)console.flush();
  const std::uint64_t refusedBeforeOpen = allocationFailures();
  if (badArea.path() == nullptr || !badArea.openExisting()) {
    const bool outOfMemory = badArea.path() == nullptr || allocationFailures() != refusedBeforeOpen;
    console.putText("Unable to open BAD_MSGS area '");
    console.putText(badArea.path());
    console.putText("'\n MSGAPI: ");
    console.putText(outOfMemory ? "out of memory" : msgApiErrorText(kLastMsgApiError));
    (void)console.newline();
    return 2;
  }
  console.putNumber(badArea.messageCount());
  console.putText(" msg(s)");
  (void)console.newline();

  MsgCursor cursor(badArea, MOPEN_READ, 0);
  int exitCode = 0;
  {
    std::unique_ptr<AreaSink> sink = makeSink(options);
    if (!sink) {
      // Out of memory before the first message: nothing has been touched.
      console.putText("out of memory");
      (void)console.newline();
      return 2;
    }
    AreaClassifier classifier(options.exclusions, options.knownAreas, options.uplinks,
                              options.junkUnknownFeeds);
    JunkMover junk(badArea, junkArea, options.junkPath, options.delJunk, console);

    const std::uint64_t refusedBeforeLock = allocationFailures();
    if (badArea.lock() != 0) {
      // Another program is at work on the area (a second run, the tosser): moving now would
      // copy messages that could not be killed, and the report would repeat that program's.
      // (A *.MSG area reads its folder again for the lock, which takes memory.)
      console.putText("Unable to lock BAD_MSGS area '");
      console.putText(badArea.path());
      console.putText("' MSGAPI: ");
      console.putText(allocationFailures() != refusedBeforeLock ? "out of memory"
                                                                : msgApiErrorText(kLastMsgApiError));
      (void)console.newline();
      return 2;
    }
    // The walk steps over a message it cannot read (a folder or a cut file under a message
    // name, a file without read permission, a damaged frame): each one it passed is named
    // when the walk reaches the next one, or ends.
    std::uint32_t shortfalls = 0;  // console lines that say memory ran out
    std::uint32_t walked = 0;  // the number of the message last reached (after a kill, the one before)
    bool markShown = false;    // a progress mark waits for the end of its line
    WalkProgress progress;
    bool stalled = false;
    for (;;) {
      const std::uint64_t refusedAtOpen = allocationFailures();
      const bool opened = cursor.open(MOPEN_READ, MSGNUM_NEXT);
      if (!opened) {
        const word walkError = msgapierr;
        const bool openOutOfMemory = allocationFailures() != refusedAtOpen;
        const std::uint32_t last = badArea.messageCount();
        const bool missedReadable =
            walked < last && nameSteppedOver(console, badArea, walked, last + 1, false, markShown, shortfalls);
        // An open that fails before a message that reads is a read error, not the end of the
        // area: say so, so that a short walk is not taken for a complete one.
        if (missedReadable) {
          msgapierr = walkError;
          console.putText(markShown ? "\n ! error msgOpen! MSGAPI: " : " ! error msgOpen! MSGAPI: ");
          console.putText(openOutOfMemory ? "out of memory" : msgApiErrorText(kLastMsgApiError));
          (void)console.newline();
          if (openOutOfMemory) ++shortfalls;
        }
        break;
      }
      const std::uint32_t number = badArea.currentMessage();
      const UMSGID uid = number != 0 ? badArea.msgnToUid(number) : 0;
      if (!progress.advanced(number, uid)) {
        // The area led the walk back to a message it had yielded: going on would handle it
        // again and again.  Said as a walk that ended early on a damaged area.
        stalled = true;
        break;
      }
      if (number > walked + 1 && nameSteppedOver(console, badArea, walked, number, true, markShown, shortfalls)) {
        // A message that opened by its number has moved the walk: back to where it was.
        if (!cursor.open(MOPEN_READ, number)) break;
      }
      progress.opened(number, uid);
      walked = number;
      if (number == 0 || uid == 0) continue;
      printProgressMark(console, uid);
      markShown = true;

      const std::uint64_t refusedBeforeHeader = allocationFailures();
      const bool headerLoaded = cursor.ensureHeader();
      const std::uint64_t refusedBefore = allocationFailures();
      const char* tag = headerLoaded ? areaTagOf(*cursor.control()) : nullptr;
      if (tag == nullptr && headerLoaded && allocationFailures() != refusedBefore) {
        // The AREA item could not be copied out for want of memory: that is no untagged
        // message, so it stays where it is instead of going to the Junk area.
        console.putText("\n ! error out of memory, the message stays");
        (void)console.newline();
        ++shortfalls;
        markShown = false;
        continue;
      }
      const FtnAddress origin = headerLoaded ? originAddress(cursor) : FtnAddress{};
      const Classification c = classifier.classify(tag, origin);

      if (!c.disposable) {
        if (sink->tally(std::string_view(c.tag, c.tagLength), c.sender, c.uplink, c.tagNumber)) {
          printAreaLine(console, c, options.reportOnly);
          markShown = false;
        } else if (sink->tallyOutOfMemory()) {
          printNotCounted(console, c);
          ++shortfalls;
          markShown = false;
        }
        continue;  // stays in BAD_MSGS untouched
      }
      const std::uint32_t killedBefore = junk.killedCount();
      junk.dispose(cursor, number, c.tag != nullptr ? std::string_view(c.tag, c.tagLength) : std::string_view(),
                   headerLoaded, refusedBeforeHeader);
      markShown = false;
      if (junk.killedCount() != killedBefore) progress.killed();
      walked = badArea.currentMessage();  // a kill makes the one before current
    }
    if (stalled) {
      console.putText(markShown ? "\n ! error msgOpen! MSGAPI: " : " ! error msgOpen! MSGAPI: ");
      console.putText(msgApiErrorText(MERR_BADF));
      (void)console.newline();
    }
    // The library writes the walk's kills together, the last of them when the lock is let
    // go: a failure there leaves those messages in BAD_MSGS beside their copies, and is said.
    const std::uint64_t refusedBeforeUnlock = allocationFailures();
    if (badArea.unlock() != 0 && msgapierr != MERR_NOLOCK) {
      const bool outOfMemory = allocationFailures() != refusedBeforeUnlock;
      console.putText(markShown ? "\n ! error msgDelete MSGAPI: " : " ! error msgDelete MSGAPI: ");
      console.putText(outOfMemory ? "out of memory" : msgApiErrorText(kLastMsgApiError));
      (void)console.newline();
      if (outOfMemory) ++shortfalls;
    }

    // The report may go to standard output: what the console collected comes first.
    (void)console.flush();
    shortfalls += writeReport(*sink, options, console);
    shortfalls += junk.outOfMemoryCount();
    exitCode = shortfalls != 0 ? kExitOutOfMemory : 0;
  }
  // Whatever memory running out left undone has been named on the console; the exit code
  // tells a script that the run was not complete.
  return exitCode;
}

}  // namespace quarix
