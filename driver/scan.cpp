// scan.cpp: runScan, the walk over the BAD_MSGS area: progress marks, classification, the
// tally and the junk handling, and the report at the end.
#include "driver/scan.h"

#include <cstdint>
#include <memory>
#include <new>

#include "core/allocation.h"
#include "core/file_stream.h"
#include "core/number_text.h"
#include "driver/area_adder.h"
#include "driver/area_classifier.h"
#include "driver/junk_mover.h"
#include "driver/report_sink.h"
#include "driver/walk_progress.h"
#include "driver/run_options.h"
#include "ftn/area_tag.h"
#include "msgbase/msg_area.h"
#include "msgbase/msg_cursor.h"
#include "msgbase/msg_system.h"
#include "msgbase/msgapi_error_text.h"
#include "msgbase/origin_address.h"

namespace {

// CR, the byte 0x10, a blank and the unique id in five digits: the next mark overwrites it
// unless the message's line was ended.  Written once per message, so the digits are made by
// hand and the mark goes to the stream in one piece.
void printProgressMark(FileStream& console, UMSGID uid) {
  // The id in decimal, zero-padded on the left to at least five digits.
  char digits[kNumberTextRoom];
  char* first = numberText(digits + sizeof digits, uid, 10, false);
  while (digits + sizeof digits - first < 5) *--first = '0';
  // A longer number shows its first five digits.
  char mark[8] = {'\r', '\x10', ' ', first[0], first[1], first[2], first[3], first[4]};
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

std::unique_ptr<AreaSink> makeSink(const RunOptions& options) {
  if (options.listOnly) return std::unique_ptr<AreaSink>(new (std::nothrow) ReportSink);
  return std::unique_ptr<AreaSink>(
      new (std::nothrow) AreaAdder(options.newAreaPath, options.longNames));
}

// After the walk: to the Output file (appended) when one is named, else to standard output.
void writeReport(AreaSink& sink, const RunOptions& options, FileStream& console) {
  if (options.outputPath.length() > 0 && !sink.openOutputFile(options.outputPath.text())) {
    console.putText("can't create output file '");
    console.putString(options.outputPath);
    console.putText("'");
    (void)console.newline();
    return;
  }
  (void)sink.run();  // false only when a report asks to stop, which none of these does
  const AreaSink::OutputOutcome outcome = sink.finishOutput();
  if (outcome != AreaSink::OutputOutcome::written) {
    console.putText("error writing output file '");
    console.putString(options.outputPath);
    switch (outcome) {
      case AreaSink::OutputOutcome::restored: console.putText("', its old contents are kept"); break;
      case AreaSink::OutputOutcome::shared:
        console.putText("', another program wrote to it meanwhile, so it is not cut back to its old contents");
        break;
      default: console.putText("', it could not be cut back to its old contents"); break;
    }
    (void)console.newline();
  }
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
  if (!badArea.openExisting()) {
    console.putText("Unable to open BAD_MSGS area '");
    console.putText(badArea.path());
    console.putText("'\n MSGAPI: ");
    console.putText(msgApiErrorText(kLastMsgApiError));
    (void)console.newline();
    return 2;
  }
  console.putNumber(badArea.messageCount());
  console.putText(" msg(s)");
  (void)console.newline();

  MsgCursor cursor(badArea, MOPEN_READ, 0);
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

    if (badArea.lock() != 0) {
      // Another program is at work on the area (a second run, the tosser): moving now would
      // copy messages that could not be killed, and the report would repeat that program's.
      console.putText("Unable to lock BAD_MSGS area '");
      console.putText(badArea.path());
      console.putText("' MSGAPI: ");
      console.putText(msgApiErrorText(kLastMsgApiError));
      (void)console.newline();
      return 2;
    }
    WalkProgress progress;
    bool stalled = false;
    while (cursor.open(MOPEN_READ, MSGNUM_NEXT)) {
      const std::uint32_t number = badArea.currentMessage();
      const UMSGID uid = number != 0 ? badArea.msgnToUid(number) : 0;
      if (!progress.advanced(number, uid)) {
        // The area led the walk back to a message it had yielded: going on would handle it
        // again and again.  Said as a walk that ended early on a damaged area.
        stalled = true;
        break;
      }
      progress.opened(number, uid);
      if (number == 0 || uid == 0) continue;
      printProgressMark(console, uid);

      const bool headerLoaded = cursor.ensureHeader();
      const std::uint64_t refusedBefore = allocationFailures();
      const char* tag = headerLoaded ? areaTagOf(*cursor.control()) : nullptr;
      if (tag == nullptr && headerLoaded && allocationFailures() != refusedBefore) {
        // The AREA item could not be copied out for want of memory: that is no untagged
        // message, so it stays where it is instead of going to the Junk area.
        console.putText("\n ! error out of memory, the message stays");
        (void)console.newline();
        continue;
      }
      const FtnAddress origin = headerLoaded ? originAddress(cursor) : FtnAddress{};
      const Classification c = classifier.classify(tag, origin);

      if (!c.disposable) {
        if (sink->tally(c.tag, c.sender, c.uplink)) printAreaLine(console, c, options.reportOnly);
        continue;  // stays in BAD_MSGS untouched
      }
      const std::uint32_t killedBefore = junk.killedCount();
      junk.dispose(cursor, number, c.tag, headerLoaded);
      if (junk.killedCount() != killedBefore) progress.killed();
    }
    // An open that fails before the last message is a read error, not the end of the area:
    // say so, so that a short walk is not taken for a complete one.
    if (stalled || badArea.currentMessage() < badArea.messageCount()) {
      console.putText("\n ! error msgOpen! MSGAPI: ");
      console.putText(msgApiErrorText(stalled ? MERR_BADF : kLastMsgApiError));
      (void)console.newline();
    }
    (void)badArea.unlock();

    // The report may go to standard output: what the console collected comes first.
    (void)console.flush();
    writeReport(*sink, options, console);
  }
  return 0;
}
