// area_adder.cpp: the dated comment and the EchoArea lines of new areas.
#include "driver/area_adder.h"

#include "areas/area_path.h"
#include "core/file_stream.h"
#include "config/uplink_entry.h"
#include "driver/safe_tag.h"
#include "ftn/date_stamp.h"

AreaAdder::AreaAdder(const DynString& newAreaPath, bool longNames)
    : longNames_(longNames), newAreaPath_(newAreaPath) {}

bool AreaAdder::accept() {
  const AreaRecord* record = current();
  // The scan never tallies an unusable tag; checked again here because this line goes into
  // the tosser's configuration.
  return record != nullptr && record->uplink != nullptr && usableAreaTag(record->tag.text());
}

void AreaAdder::begin() {
  char stamp[kStampTextSize];
  (void)formatStamp(stamp, currentStamp());  // always 20, the NUL included
  DynString text("\n; Added on ", -1, 48);
  if (text.append(stamp) && text.append("\n\n")) print(text.text(), 3);
}

void AreaAdder::row() {
  const AreaRecord* record = current();
  if (record == nullptr || record->uplink == nullptr) return;
  const UplinkEntry& uplink = *record->uplink;

  const DynString path = areaPath(record->tag.text(), &uplink, newAreaPath_.text(), longNames_);
  DynString text("EchoArea ", -1, 128);
  bool ok = path.ok() && text.append(record->tag.text(), record->tag.length());
  ok = ok && text.append(" ", 1) && text.append(path.text(), path.length());
  ok = ok && text.append(" ", 1) &&
       text.append(uplink.echoAreaTail.text(), uplink.echoAreaTail.length());
  if (ok) {
    print(text.text(), 1);
    return;
  }
  // A line that does not fit the string (a tag of tens of thousands of bytes) or no memory:
  // better no line than a cut one in the tosser's configuration, and the console says so.
  FileStream& console = consoleStream();
  console.putText(" ! error EchoArea line for [");
  console.putText(record->tag.text(), record->tag.length() > 60 ? 60 : record->tag.length());
  console.putText(record->tag.length() > 60 ? "...] not written" : "] not written");
  (void)console.newline();
}
