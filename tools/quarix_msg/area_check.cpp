// area_check.cpp: walking an area message by message and reading each one whole.
#include "tools/quarix_msg/area_check.h"

#include "tools/quarix_msg/area_access.h"
#include "tools/quarix_msg/json_writer.h"

namespace quarix::msg_tool {

namespace {

// FNV-1a, 64 bits: enough to tell the messages of one area apart in a report.
std::uint64_t contentHash(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

CheckFacts checkArea(std::string_view area) {
  CheckFacts facts;
  auto damaged = [&](const std::string& what) {
    facts.report += "damaged: " + what + "\n";
    ++facts.problems;
  };
  auto unreadable = [&](HAREA handle, dword number) {
    facts.damaged.push_back({number, MsgMsgnToUid(handle, number)});
  };

  ApiSession session;
  OpenArea opened;
  if (!opened.open(parseAreaPath(area), MSGAREA_NORMAL)) {
    damaged("cannot open the area." + lastErrorSuffix());
    return facts;
  }
  facts.opened = true;
  HAREA handle = opened.handle();
  facts.numMsg = handle->num_msg;
  facts.highMsg = handle->high_msg;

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
      if (!next) {
        for (dword n = last + 1; n <= highest; ++n) unreadable(handle, n);
        break;
      }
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
      unreadable(handle, skipped);
    }
    // A probe that did open moved the walk's position back; set it to this message again.
    if (moved) {
      OpenMessage restore(handle, MOPEN_READ, number);
    }
    last = number;
    ++found;
    MessageRecord rec;
    std::string failure;
    bool whole = readWholeMessage(msg.handle(), rec, failure);
    if (!whole) {
      damaged("message " + std::to_string(number) + ": " + failure);
    }
    if (!msg.close()) {
      damaged("message " + std::to_string(number) + ": close failed." + lastErrorSuffix());
      whole = false;
    }
    if (whole) {
      rec.num = 0;
      rec.uid = 0;
      facts.readable.push_back({number, MsgMsgnToUid(handle, number), contentHash(dumpLine(rec))});
    } else {
      unreadable(handle, number);
    }
  }
  if (found != declared) {
    damaged("the area counts " + std::to_string(declared) + " messages, the walk found " +
            std::to_string(found));
  }
  if (!opened.close()) damaged("closing the area failed." + lastErrorSuffix());
  facts.found = found;
  return facts;
}

std::string summaryLine(std::string_view area, const CheckFacts& facts, bool damaged) {
  return std::string(area) + ": " + std::to_string(facts.found) + " messages, " +
         (damaged ? "damaged" : "sound") + "\n";
}

}  // namespace quarix::msg_tool
