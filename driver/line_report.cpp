// line_report.cpp: the walk of a LineReport and its newline-counting text writer.
#include "driver/line_report.h"

#include <cstring>

namespace quarix {

// Pulls items through next and accept, prints rows between begin and end, and turns text into
// counted lines for write. The counter printed decides when begin and end run, while line,
// advanced by writeText, feeds the page check that print makes before writing. The default hooks
// accept every item and never stop the walk.
LineReport::~LineReport() = default;

bool LineReport::run() {
  while (next()) {
    if (stopRequested()) return false;
    if (accept()) {
      if (printed == 0) begin();
      checkGroups();
      printed = wrappedAdd(printed, 1);
      row();
    }
  }
  if (printed > 0) {
    for (int level = groupLevels - 1; level >= 0; --level) groupFooter(level);
    end();
  }
  // A negative count makes the default needsNewPage answer false, so this call acts only in a
  // class that overrides the page operations.
  newPageIfNeeded(-1);
  return true;
}

bool LineReport::accept() { return true; }
void LineReport::pageHeader() {}
void LineReport::pageFooter() {}
void LineReport::begin() {}
void LineReport::end() {}
void LineReport::groupHeader(int /*level*/) {}
void LineReport::groupFooter(int /*level*/) {}

void LineReport::print(const char* text, int lines) {
  newPageIfNeeded(lines);
  writeText(text);
}

bool LineReport::needsNewPage(int lines) {
  if (pageLength == 0 || lines < 0) return false;
  return line + lines + footerLines > pageLength;
}

void LineReport::newPageIfNeeded(int lines) {
  if (!needsNewPage(lines)) return;
  pageFooter();
  // Reset before pageHeader, so that lines the header prints count towards the new page.
  line = 0;
  pageHeader();
}

bool LineReport::groupChanged(int /*level*/) { return false; }
bool LineReport::stopRequested() { return false; }

void LineReport::checkGroups() {
  for (int level = 0; level < groupLevels; ++level) {
    if (groupChanged(level)) groupHeader(level);
  }
}

void LineReport::writeText(const char* text) {
  static constexpr char kNewline = '\n';
  if (text == nullptr || *text == '\0') {
    write(&kNewline, 1);
    line = wrappedAdd(line, 1);
    return;
  }
  const char* piece = text;
  while (*piece != '\0') {
    const char* lineEnd = std::strchr(piece, kNewline);
    if (lineEnd == nullptr) {
      const std::size_t rest = std::strlen(piece);
      write(piece, rest);
      write(&kNewline, 1);
      line = wrappedAdd(line, 1);
      return;
    }
    // The + 1 takes in the newline: "a\nb" goes out as "a\n", "b", "\n" and counts two lines.
    write(piece, static_cast<std::size_t>(lineEnd - piece) + 1);
    line = wrappedAdd(line, 1);
    piece = lineEnd + 1;
  }
}

}  // namespace quarix
