// line_report.h: LineReport, the abstract line-oriented report writer the area sinks share.
#ifndef QUARIX_DRIVER_LINE_REPORT_H
#define QUARIX_DRIVER_LINE_REPORT_H

#include <cstddef>

#include "driver/report_widths.h"

namespace quarix {

// A report is a walk over items (next) that prints a head before the first accepted item
// (begin), one row per accepted item and a tail after the last (end). The page and group
// machinery is kept in the table of operations but has no effect here: no sink of this
// program has pages (pageLength 0) or group levels (groupLevels 0).
//
// The virtual operations keep the order of the design's table (destroy, run, accept,
// pageHeader, pageFooter, begin, end, groupHeader, groupFooter, row, print, needsNewPage,
// newPageIfNeeded, groupChanged, stopRequested, next, checkGroups, writeText, write) so that
// the two read alike; nothing depends on it: derived classes override by name, and the
// compiler lays out the table.
class LineReport {
 public:
  LineReport() = default;
  LineReport(const LineReport&) = delete;
  LineReport& operator=(const LineReport&) = delete;
  virtual ~LineReport();

  // Prints the items; false only when stopRequested ended the walk.
  [[nodiscard]] virtual bool run();
  [[nodiscard]] virtual bool accept();
  virtual void pageHeader();
  virtual void pageFooter();
  virtual void begin();
  virtual void end();
  virtual void groupHeader(int level);
  virtual void groupFooter(int level);
  virtual void row() = 0;
  // Writes text (NUL-terminated) that takes the given number of lines; always ends the output
  // with a newline.
  virtual void print(const char* text, int lines);
  [[nodiscard]] virtual bool needsNewPage(int lines);
  virtual void newPageIfNeeded(int lines);
  [[nodiscard]] virtual bool groupChanged(int level);
  [[nodiscard]] virtual bool stopRequested();
  // Advances to the next item; false when there is none.
  [[nodiscard]] virtual bool next() = 0;
  virtual void checkGroups();
  // Writes the text piece by piece, each piece up to and including a newline, counting one
  // line per piece; a rest without a newline gets one. An empty text writes a newline.
  virtual void writeText(const char* text);
  virtual void write(const char* bytes, std::size_t length) = 0;

  [[nodiscard]] ReportCounter printedCount() const { return printed; }
  [[nodiscard]] ReportCounter lineCount() const { return line; }

 protected:
  // 16 bits wide in quarix (report_widths.h); they wrap there like the DOS program's did.
  ReportCounter pageLength = 0;
  ReportCounter footerLines = 0;
  ReportCounter line = -1;
  ReportCounter groupLevels = 0;
  ReportCounter printed = 0;
};

}  // namespace quarix

#endif
