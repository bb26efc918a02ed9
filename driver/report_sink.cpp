// report_sink.cpp: the head, rows and closing rule of the area report table.
#include "driver/report_sink.h"

#include <cstdint>

namespace quarix {

void ReportSink::begin() {
  print(kHeadLine, 1);
  print(kRuleLine, 1);
}

void ReportSink::end() { print(kRuleLine, 1); }

void ReportSink::row() {
  const AreaRecord* record = current();
  if (record == nullptr) return;

  // Columns are padded (or cut) on copies; the record's own tag stays as it is.
  DynString tag(record->tag);
  // Sign-extend first: the 16-bit count of quarix may have wrapped below zero and shows so.
  DynString count = DynString::fromNumber(
      static_cast<std::uint32_t>(static_cast<std::int32_t>(record->count)), 10, true);
  const AddressText from = formatAddressWithDomain(record->from);

  DynString text(" ", 1, 96);
  bool ok = text.ok() && tag.ok() && count.ok() && tag.pad(51, ' ') && count.pad(-4, ' ');
  ok = ok && text.append(tag.text(), tag.length());
  ok = ok && text.append(record->uplink != nullptr ? "Add  " : "Unkwn", 5);
  ok = ok && text.append(" ", 1) && text.append(count.text(), count.length());
  ok = ok && text.append(" ", 1) && text.append(from.c_str());
  // Out of memory: the row is left out rather than printed half-made, and the console says so.
  if (ok) print(text.text(), 1);
  else reportRowLeftOut("report row");
}

}  // namespace quarix
