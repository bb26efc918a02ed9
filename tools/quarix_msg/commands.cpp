// commands.cpp: list, show, dump, add and check over the message-base library.
#include "tools/quarix_msg/commands.h"

#include <string>
#include <vector>

#include "ftn/wild_match.h"
#include "tools/quarix_msg/area_access.h"
#include "tools/quarix_msg/area_check.h"
#include "tools/quarix_msg/area_repair.h"
#include "tools/quarix_msg/json_reader.h"
#include "tools/quarix_msg/json_writer.h"
#include "tools/quarix_msg/text_view.h"

namespace quarix::msg_tool {

namespace {

void report(std::string_view area, const std::string& what) {
  std::fprintf(stderr, "quarix-msg: %.*s: %s\n", static_cast<int>(area.size()), area.data(),
               what.c_str());
}

bool openForReading(std::string_view area, OpenArea& opened) {
  if (opened.open(parseAreaPath(area), MSGAREA_NORMAL)) return true;
  report(area, "cannot open the area." + lastErrorSuffix());
  return false;
}

// Visits every message in message order by MSGNUM_NEXT opens.  The visitor answers false to
// stop.  Answers false when the walk ended early on an error (reported here).
template <typename Visitor>
bool walkMessages(std::string_view area, HAREA handle, Visitor&& visit) {
  dword found = 0;
  dword last = 0;
  for (;;) {
    OpenMessage msg(handle, MOPEN_READ, MSGNUM_NEXT);
    if (!msg.handle()) {
      if (found >= handle->num_msg) return true;
      // The library skips or stops at messages it cannot open; say how much was missed.
      report(area, "the area counts " + std::to_string(handle->num_msg) + " messages, " +
                       std::to_string(found) +
                       " could be read (quarix-msg check names the damaged ones)");
      return false;
    }
    const dword number = handle->cur_msg;
    if (number <= last) {
      // A walk that does not move forward would never end.
      report(area, "the walk went from message " + std::to_string(last) + " to " +
                       std::to_string(number));
      return false;
    }
    last = number;
    ++found;
    MessageRecord rec;
    rec.num = number;
    rec.uid = MsgMsgnToUid(handle, number);
    std::string failure;
    if (!readWholeMessage(msg.handle(), rec, failure)) {
      report(area, "message " + std::to_string(number) + ": " + failure);
      return false;
    }
    if (!visit(rec)) return true;
  }
}

void printHeaderLine(std::FILE* out, const char* label, const std::string& value) {
  std::fprintf(out, "%-10s %s\n", label, value.c_str());
}

void printMessage(std::FILE* out, const MessageRecord& rec) {
  char attr[16];
  std::snprintf(attr, sizeof attr, "0x%08lx", static_cast<unsigned long>(rec.attr));
  std::string replies;
  for (std::uint32_t r : rec.replies) {
    if (!replies.empty()) replies += ' ';
    replies += std::to_string(r);
  }
  printHeaderLine(out, "Message:", std::to_string(rec.num) + " (UID " + std::to_string(rec.uid) +
                                       ")");
  printHeaderLine(out, "From:", caretVisible(rec.from) + " (" + zoneNetNodePoint(rec.orig) + ")");
  printHeaderLine(out, "To:", caretVisible(rec.to) + " (" + zoneNetNodePoint(rec.dest) + ")");
  printHeaderLine(out, "Subject:", caretVisible(rec.subj));
  printHeaderLine(out, "Attr:", attr);
  printHeaderLine(out, "Written:", packedStampAsDateTime(rec.dateWritten));
  printHeaderLine(out, "Arrived:", packedStampAsDateTime(rec.dateArrived));
  printHeaderLine(out, "Date:", caretVisible(rec.ftscDate));
  printHeaderLine(out, "UTC ofs:", std::to_string(rec.utcOfs));
  printHeaderLine(out, "Reply to:", std::to_string(rec.replyTo));
  printHeaderLine(out, "Replies:", replies);
  std::fputs("Kludges:\n", out);
  // One item per line, each from its SOH; bytes before a first SOH form an item of their own.
  std::size_t pos = 0;
  while (pos < rec.ctrl.size()) {
    std::size_t next = rec.ctrl.find('\x01', pos + 1);
    if (next == std::string::npos) next = rec.ctrl.size();
    std::fprintf(out, "%s\n", caretVisible(std::string_view(rec.ctrl).substr(pos, next - pos)).c_str());
    pos = next;
  }
  std::fputs("Text:\n", out);
  std::fputs(textAsLines(rec.text).c_str(), out);
}

}  // namespace

int runList(std::string_view area, std::optional<std::string_view> tagPattern, std::FILE* out) {
  // argv strings: the pattern ends at its NUL, as wildMatch reads it.
  const std::string pattern = tagPattern ? std::string(*tagPattern) : std::string();
  ApiSession session;
  OpenArea opened;
  if (!openForReading(area, opened)) return 1;
  bool tagsTaken = true;
  const bool complete = walkMessages(area, opened.handle(), [&](const MessageRecord& rec) {
    std::string tag;
    if (!areaTagFromControl(rec.ctrl, tag)) {
      report(area, "message " + std::to_string(rec.num) +
                       ": no memory to take its AREA tag; the list stops here");
      tagsTaken = false;
      return false;
    }
    if (tagPattern) {
      // A tag is never empty, so the empty pattern can stand for "no tag"; a message without
      // one matches no other pattern, not even "*".
      const bool selected =
          tag.empty() ? pattern.empty()
                      : !pattern.empty() && wildMatch(tag.c_str(), pattern.c_str(), true) == 1;
      if (!selected) return true;
    }
    // Tab-separated: number, UID, from, to, subject, origin, AREA tag (empty when none).
    std::fprintf(out, "%lu\t%lu\t%s\t%s\t%s\t%s\t%s\n", static_cast<unsigned long>(rec.num),
                 static_cast<unsigned long>(rec.uid), caretVisible(rec.from).c_str(),
                 caretVisible(rec.to).c_str(), caretVisible(rec.subj).c_str(),
                 zoneNetNodePoint(rec.orig).c_str(), caretVisible(tag).c_str());
    return true;
  });
  return complete && tagsTaken ? 0 : 1;
}

int runShow(std::string_view area, unsigned long number, std::FILE* out) {
  ApiSession session;
  OpenArea opened;
  if (!openForReading(area, opened)) return 1;
  HAREA handle = opened.handle();
  OpenMessage msg(handle, MOPEN_READ, static_cast<dword>(number));
  if (!msg.handle()) {
    report(area, "message " + std::to_string(number) + " cannot be opened." + lastErrorSuffix());
    return 1;
  }
  MessageRecord rec;
  rec.num = static_cast<dword>(number);
  rec.uid = MsgMsgnToUid(handle, rec.num);
  std::string failure;
  if (!readWholeMessage(msg.handle(), rec, failure)) {
    report(area, "message " + std::to_string(number) + ": " + failure);
    return 1;
  }
  printMessage(out, rec);
  return 0;
}

int runDump(std::string_view area, std::FILE* out) {
  ApiSession session;
  OpenArea opened;
  if (!openForReading(area, opened)) return 1;
  const bool complete = walkMessages(area, opened.handle(), [&](const MessageRecord& rec) {
    const std::string line = dumpLine(rec);
    std::fprintf(out, "%s\n", line.c_str());
    return true;
  });
  return complete ? 0 : 1;
}

int runAdd(std::string_view area, std::FILE* in) {
  // All of the input is read and checked before the area is touched, so that a bad line
  // never leaves half of a batch behind.
  std::vector<MessageRecord> records;
  std::vector<unsigned long> lineNumbers;
  std::string line;
  unsigned long lineNumber = 0;
  bool ok = true;
  for (;;) {
    line.clear();
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') line += static_cast<char>(c);
    if (c == EOF && line.empty()) break;
    ++lineNumber;
    if (isBlankLine(line)) continue;
    MessageRecord rec;
    ParseError error;
    if (!parseMessageLine(line, rec, error)) {
      std::fprintf(stderr, "quarix-msg: standard input, line %lu, column %zu: %s\n", lineNumber,
                   error.column, error.reason.c_str());
      ok = false;
      continue;
    }
    records.push_back(std::move(rec));
    lineNumbers.push_back(lineNumber);
  }
  if (std::ferror(in)) {
    std::fprintf(stderr, "quarix-msg: standard input cannot be read\n");
    return 1;
  }
  if (!ok) {
    std::fprintf(stderr, "quarix-msg: nothing added\n");
    return 1;
  }

  ApiSession session;
  OpenArea opened;
  if (!opened.open(parseAreaPath(area), MSGAREA_CRIFNEC)) {
    report(area, "cannot open or create the area." + lastErrorSuffix());
    return 1;
  }
  HAREA handle = opened.handle();
  if (MsgLock(handle) != 0) {
    report(area, "cannot lock the area." + lastErrorSuffix());
    return 1;
  }
  int status = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const MessageRecord& rec = records[i];
    const XMSG header = xmsgFromHeader(rec);
    // Both parts are written with one terminating NUL counted in their lengths.
    const std::string ctrl = rec.ctrl + '\0';
    const std::string text = rec.text + '\0';
    OpenMessage msg(handle, MOPEN_CREATE, 0);
    if (!msg.handle()) {
      report(area, "line " + std::to_string(lineNumbers[i]) + ": cannot create a message." +
                       lastErrorSuffix());
      status = 1;
      break;
    }
    const auto textLength = static_cast<dword>(text.size());
    const sword rc = MsgWriteMsg(msg.handle(), 0, &header,
                                 reinterpret_cast<const byte*>(text.data()), textLength,
                                 textLength, static_cast<dword>(ctrl.size()),
                                 reinterpret_cast<const byte*>(ctrl.data()));
    if (rc == -1) {
      report(area, "line " + std::to_string(lineNumbers[i]) + ": write failed." +
                       lastErrorSuffix());
      status = 1;
      break;
    }
    if (!msg.close()) {
      report(area, "line " + std::to_string(lineNumbers[i]) + ": closing the message failed." +
                       lastErrorSuffix());
      status = 1;
      break;
    }
  }
  (void)MsgUnlock(handle);  // closing the area releases the lock as well
  if (!opened.close()) {
    report(area, "closing the area failed." + lastErrorSuffix());
    status = 1;
  }
  return status;
}

int runCheck(std::string_view area, std::FILE* out) {
  const AreaFiles before = areaFiles(area);
  const CheckFacts facts = checkArea(area);
  // The library rebuilds a base whose structures disagree when it opens it (from its frames
  // where the chain and the index lost messages): what follows is the area as it is now.
  const std::string change = filesChange(before, areaFiles(area));
  if (!change.empty()) {
    std::fprintf(out, "mended: the library mended the area when it opened it: %s\n", change.c_str());
  }
  std::fputs(facts.report.c_str(), out);
  std::fputs(summaryLine(area, facts, !facts.sound()).c_str(), out);
  return facts.sound() ? 0 : 1;
}

}  // namespace quarix::msg_tool
