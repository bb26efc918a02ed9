// area_sink.h: AreaSink, the tally of (tag, sender) records and the report writer over them.
#ifndef QUARIX_DRIVER_AREA_SINK_H
#define QUARIX_DRIVER_AREA_SINK_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/dyn_string.h"
#include "core/file_stream.h"
#include "core/linked_list.h"
#include "driver/line_report.h"
#include "driver/report_widths.h"
#include "driver/tag_map.h"
#include "ftn/ftn_address.h"

namespace quarix {

struct UplinkEntry;

// One entry of the tally: the messages of one area tag counted under one sender.
struct AreaRecord {
  FtnAddress from;
  DynString tag;                          // as taken from the message
  const UplinkEntry* uplink = nullptr;    // the matched uplink of RunOptions; not owned
  ReportCounter count = 1;                // at least 1; 16 bits in quarix (wraps)
  AreaRecord* nextOfTag = nullptr;        // the next record of the same tag, in first-seen order

  // From core/allocation.h; null when memory runs out.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;
};

// The sink the scan counts into and that writes its records once after the walk: to standard
// output, or to the Output file once openOutputFile has succeeded.
//
// Records stay in the order their (tag, sender) pair was first met. Finding the record of a
// message must not cost a walk over all records: an index from the tag to the records of that
// tag (in first-seen order) narrows the search to the senders of one tag, which are then
// compared in list order, so the record found is the one a walk from the head would find.
class AreaSink : public LineReport {
 public:
  AreaSink();
  ~AreaSink() override;

  // Sinks come from core/allocation.h; null when memory runs out.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  [[nodiscard]] bool next() override;
  void write(const char* bytes, std::size_t length) override;

  // Counts one message: true when a new record was made, false when an existing record (same
  // tag, exactly; compareAddress 0) was counted. Also false, counting nothing, when memory for
  // a new record cannot be had (outOfMemory() then tells so).
  // tagNumber, when given, is the classifier's number for the tag (Classification::tagNumber:
  // small, and the same for the same bytes only): the records of a numbered tag are found by
  // it, without a look-up of the tag's bytes, from the second message of the tag on.
  [[nodiscard]] bool tally(std::string_view tag, const FtnAddress& sender, const UplinkEntry* uplink,
                           std::uint32_t tagNumber = kUnnumberedTag);
  // Whether the last tally was refused for want of memory.
  [[nodiscard]] bool tallyOutOfMemory() const { return tallyOutOfMemory_; }

  // Makes the named file (created when missing, its contents kept) the output, opened so that
  // every write lands at its end, after whatever other programs appended meanwhile; raw, so
  // every newline is one line feed. False when it does not open; the output then stays
  // standard output.
  [[nodiscard]] bool openOutputFile(const char* path);

  // After the report: whether the Output file took every line.  The report reaches the file
  // one whole line per write, so a crash leaves its old contents followed by whole lines.  A
  // failed write (a full disk) takes the report's lines back out, but only while they are
  // still the end of the file: restored, the file is as it was (with what other programs
  // appended); shared, another program wrote after some of them, whose lines must stay, so
  // the report's lines before that are left; damaged, the cut itself failed.
  enum class OutputOutcome { written, restored, shared, damaged };
  [[nodiscard]] OutputOutcome finishOutput();
  // Whether a line of the Output file was lost for want of memory (the outcome is then not
  // written).
  [[nodiscard]] bool outputOutOfMemory() const { return outputOutOfMemory_; }
  // How many rows the report left out for want of memory (each said on the console).
  [[nodiscard]] std::uint32_t rowsLeftOut() const { return rowsLeftOut_; }

  [[nodiscard]] const LinkedList& records() const { return records_; }
  [[nodiscard]] std::size_t recordCount() const { return records_.count(); }
  [[nodiscard]] FileStream& output() { return *output_; }

 protected:
  // The record under the cursor of the walk (next); null before the first and after the last.
  [[nodiscard]] const AreaRecord* current() const;
  // A row of the record under the cursor that memory running out kept from being made: the
  // console line " ! error out of memory, <what> for [<tag>] not written".
  void reportRowLeftOut(const char* what);

 private:
  void rememberNumber(std::uint32_t tagNumber, AreaRecord* first);

  LinkedList records_;  // OwnedNode<AreaRecord>, first-seen order
  TagMap<AreaRecord*> byTag_;  // the first record of each tag
  // The first record of each numbered tag, by its number (null: not known yet); from
  // core/allocation.h.  Memory that cannot be had for it costs only the look-up of the bytes.
  AreaRecord** firstByNumber_ = nullptr;
  std::size_t numbersHeld_ = 0;
  ListNode* cursor_ = nullptr;
  bool walkStarted_ = false;
  bool tallyOutOfMemory_ = false;
  FileStream* output_;
  FileStream* ownedOutput_ = nullptr;
  // The Output file's line being put together (from core/allocation.h).
  char* pendingLine_ = nullptr;
  std::size_t pendingLength_ = 0;
  std::size_t pendingCapacity_ = 0;
  bool outputCrLf_ = false;  // the Output file's lines end in CR LF
  bool outputFailed_ = false;
  bool outputOutOfMemory_ = false;
  std::uint32_t rowsLeftOut_ = 0;
};

}  // namespace quarix

#endif
