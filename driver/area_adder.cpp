// area_adder.cpp: the dated comment and the EchoArea lines of new areas.
#include "driver/area_adder.h"

#include <cstring>

#include "areas/area_path.h"
#include "core/allocation.h"
#include "core/file_stream.h"
#include "config/uplink_entry.h"
#include "driver/safe_tag.h"
#include "ftn/date_stamp.h"

namespace quarix {

AreaAdder::AreaAdder(const DynString& newAreaPath, bool longNames)
    : longNames_(longNames), newAreaPath_(newAreaPath) {}

bool AreaAdder::accept() {
  const AreaRecord* record = current();
  // The scan never tallies an unusable tag; checked again here because this line goes into
  // the tosser's configuration.
  return record != nullptr && record->uplink != nullptr && usableAreaTag(record->tag.text());
}

void AreaAdder::begin() {
  // Made in place: the block's head must not depend on memory that may run out.
  static constexpr char kHead[] = "\n; Added on ";
  char text[sizeof kHead - 1 + kStampTextSize + 2];
  std::memcpy(text, kHead, sizeof kHead - 1);
  (void)formatStamp(text + sizeof kHead - 1, currentStamp());  // always 20, the NUL included
  std::memcpy(text + sizeof kHead - 1 + kStampTextSize - 1, "\n\n", 3);
  print(text, 3);
}

void AreaAdder::row() {
  const AreaRecord* record = current();
  if (record == nullptr || record->uplink == nullptr) return;
  const UplinkEntry& uplink = *record->uplink;
  const std::uint64_t refusedBefore = allocationFailures();

  const DynString path = areaPath(record->tag.text(), &uplink, newAreaPath_.text(), longNames_);
  DynString text("EchoArea ", -1, 128);
  // A head that could not be made is an empty string that appends would grow without it.
  bool ok = path.ok() && text.ok() && text.append(record->tag.text(), record->tag.length());
  ok = ok && text.append(" ", 1) && text.append(path.text(), path.length());
  ok = ok && text.append(" ", 1) &&
       text.append(uplink.echoAreaTail.text(), uplink.echoAreaTail.length());
  if (ok) {
    print(text.text(), 1);
    return;
  }
  // A line that does not fit the string (a tag of tens of thousands of bytes) or no memory:
  // better no line than a cut one in the tosser's configuration, and the console says so.
  if (allocationFailures() != refusedBefore) {
    reportRowLeftOut("EchoArea line");
    return;
  }
  FileStream& console = consoleStream();
  console.putText(" ! error EchoArea line for [");
  console.putText(record->tag.text(), record->tag.length() > 60 ? 60 : record->tag.length());
  console.putText(record->tag.length() > 60 ? "...] not written" : "] not written");
  (void)console.newline();
}

}  // namespace quarix
