// report_text.h: what the programs write that varies by platform or by run (line ends, the
// date of an EchoArea block), for building and comparing expected bytes.
#ifndef QUARIX_TESTS_SUPPORT_REPORT_TEXT_H
#define QUARIX_TESTS_SUPPORT_REPORT_TEXT_H

#include <string>

namespace test_support {

// The console's line ends (CR LF, on every platform).
[[nodiscard]] inline std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Lines as a new Output file gets them: LF on POSIX, CR LF on Windows.
[[nodiscard]] inline std::string newFileLines(const std::string& text) {
#if defined(_WIN32)
  return crlf(text);
#else
  return text;
#endif
}

// The date of every "; Added on " line as DD Mon YY  HH:MM:SS, so that reports compare.
[[nodiscard]] inline std::string maskDate(std::string text) {
  const std::string mark = "; Added on ";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    text.replace(at + mark.size(), 19, "DD Mon YY  HH:MM:SS");
  }
  return text;
}

}  // namespace test_support

#endif
