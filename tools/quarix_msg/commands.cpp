// commands.cpp: list, show, dump, add and check over the message-base library.
#include "tools/quarix_msg/commands.h"

#include <string>
#include <vector>

#include "tools/quarix_msg/area_access.h"
#include "tools/quarix_msg/json_reader.h"
#include "tools/quarix_msg/json_writer.h"
#include "tools/quarix_msg/text_view.h"

namespace quarix_msg {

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
  printHeaderLine(out, "From:", caretVisible(rec.from) + " (" + formatAddress(rec.orig) + ")");
  printHeaderLine(out, "To:", caretVisible(rec.to) + " (" + formatAddress(rec.dest) + ")");
  printHeaderLine(out, "Subject:", caretVisible(rec.subj));
  printHeaderLine(out, "Attr:", attr);
  printHeaderLine(out, "Written:", formatStamp(rec.dateWritten));
  printHeaderLine(out, "Arrived:", formatStamp(rec.dateArrived));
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

int runList(std::string_view area, std::FILE* out) {
  ApiSession session;
  OpenArea opened;
  if (!openForReading(area, opened)) return 1;
  const bool complete = walkMessages(area, opened.handle(), [&](const MessageRecord& rec) {
    // Tab-separated: number, UID, from, to, subject, origin, AREA tag (empty when none).
    std::fprintf(out, "%lu\t%lu\t%s\t%s\t%s\t%s\t%s\n", static_cast<unsigned long>(rec.num),
                 static_cast<unsigned long>(rec.uid), caretVisible(rec.from).c_str(),
                 caretVisible(rec.to).c_str(), caretVisible(rec.subj).c_str(),
                 formatAddress(rec.orig).c_str(), caretVisible(areaTagOf(rec.ctrl)).c_str());
    return true;
  });
  return complete ? 0 : 1;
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
  ApiSession session;
  OpenArea opened;
  if (!opened.open(parseAreaPath(area), MSGAREA_NORMAL)) {
    std::fprintf(out, "damaged: cannot open the area.%s\n", lastErrorSuffix().c_str());
    return 1;
  }
  HAREA handle = opened.handle();
  unsigned long problems = 0;
  auto damaged = [&](const std::string& what) {
    std::fprintf(out, "damaged: %s\n", what.c_str());
    ++problems;
  };

  // Every message by MSGNUM_NEXT up to the highest number; a message that will not open is
  // reported and the walk resumes at the next number that opens, so that one bad frame does
  // not hide the rest.
  const dword declared = handle->num_msg;
  const dword highest = handle->high_msg > declared ? handle->high_msg : declared;
  dword found = 0;
  dword last = 0;
  while (last < highest) {
    HMSG next = MsgOpenMsg(handle, MOPEN_READ, MSGNUM_NEXT);
    if (!next) {
      damaged("the message after number " + std::to_string(last) + " cannot be opened." +
              lastErrorSuffix());
      for (dword n = last + 2; n <= highest && !next; ++n) next = MsgOpenMsg(handle, MOPEN_READ, n);
      if (!next) break;
    }
    OpenMessage msg(next);
    const dword number = handle->cur_msg;
    if (number <= last) {
      damaged("the walk went from message " + std::to_string(last) + " to " +
              std::to_string(number));
      break;
    }
    // Message numbers are positions 1..num_msg in both formats (a *.MSG file number is its
    // UID), so a walk that jumps has stepped over messages the library could not open;
    // opening them by number gives the reason.
    bool moved = false;
    for (dword skipped = last + 1; skipped < number; ++skipped) {
      OpenMessage probe(handle, MOPEN_READ, skipped);
      moved = moved || probe.handle();
      damaged("message " + std::to_string(skipped) + " cannot be opened." +
              (probe.handle() ? std::string(" (it opens by number)") : lastErrorSuffix()));
    }
    // A probe that did open moved the walk's position back; set it to this message again.
    if (moved) {
      OpenMessage restore(handle, MOPEN_READ, number);
    }
    last = number;
    ++found;
    MessageRecord rec;
    std::string failure;
    if (!readWholeMessage(msg.handle(), rec, failure)) {
      damaged("message " + std::to_string(number) + ": " + failure);
    }
    if (!msg.close()) {
      damaged("message " + std::to_string(number) + ": close failed." + lastErrorSuffix());
    }
  }
  if (found != declared) {
    damaged("the area counts " + std::to_string(declared) + " messages, the walk found " +
            std::to_string(found));
  }
  if (!opened.close()) damaged("closing the area failed." + lastErrorSuffix());
  std::fprintf(out, "%.*s: %lu messages, %s\n", static_cast<int>(area.size()), area.data(),
               static_cast<unsigned long>(found), problems ? "damaged" : "sound");
  return problems ? 1 : 0;
}

}  // namespace quarix_msg
