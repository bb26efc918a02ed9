// config_file.cpp: the configuration line loop and the file-backed reader.
#include "config/config_file.h"

#include <climits>
#include <cstring>

#include "config/config_keyword.h"
#include "config/word_splitter.h"
#include "core/allocation.h"

namespace quarix {

KeywordParser::~KeywordParser() {
  // The keywords are the table's nodes: clearing it destroys them.
  clear(keywords);
}

ConfigKeyword* KeywordParser::find(const char* word) const {
  ListIter it(keywords);
  while (it.step(ListIter::kNext) == ListIter::kAtNode) {
    auto* keyword = it.currentAs<ConfigKeyword>();
    if (keyword->matches(word)) return keyword;
  }
  return nullptr;
}

int KeywordParser::read() {
  for (std::int32_t lineNumber = 1;; lineNumber = lineNumber < INT32_MAX ? lineNumber + 1 : lineNumber) {
    char* line = nextLine();
    if (!line) return kReadOk;
    // There is no quoting: the first semicolon starts the comment, wherever it stands.
    if (char* comment = std::strchr(line, ';')) *comment = '\0';
    WordSplitter words(line, WordSplitter::kKeywordSeparators);
    char* word = words.next();
    if (!word) continue;
    int status = kReadOk;
    if (ConfigKeyword* keyword = find(word)) {
      char* value = words.rest();
      value += std::strspn(value, "\r\n");
      if (*value == '\0') {
        value = nullptr;
      } else {
        value[std::strcspn(value, "\r\n")] = '\0';
        value += std::strspn(value, " \t=");
      }
      status = keyword->parse(lineNumber, value);
    } else if (reportUnknown) {
      status = report(lineNumber, "unknown keyword", word);
    }
    if (status != kReadOk) return status;
  }
}

ConfigFile::ConfigFile(const char* name, bool reportUnknownKeywords)
    : KeywordParser(reportUnknownKeywords),
      file_(name ? name : "", FileStream::kDefaultBufferSize),
      nameLost_(name && *name && !*file_.path()) {}

ConfigFile::~ConfigFile() { coreRelease(line_); }

int ConfigFile::read() {
  if (nameLost_) return report(0, "out of memory", nullptr);
  if (!file_.open(0)) {
    const char* name = file_.path();
    (void)report(0, "unable to access access", *name ? name : nullptr);  // always 1
    return kReadNoFile;
  }
  std::uint64_t failuresBefore = allocationFailures();
  int status = KeywordParser::read();
  // A read error ends the file like its end; a line lost for want of memory does not.
  bool streamStarved = file_.inError() && allocationFailures() != failuresBefore;
  if (status == kReadOk && (lineAllocationFailed_ || streamStarved)) {
    // The file was not read to its end; what was read must not pass for the whole.
    status = report(0, "out of memory", file_.path());
  }
  return status;
}

char* ConfigFile::nextLine() {
  const char* line = file_.readLine();
  std::size_t length = file_.lineLength();
  if (length == 0) return nullptr;  // the end, a read error, or a stream without memory
  if (length + 1 > lineCapacity_) {
    auto* grown = static_cast<char*>(coreReallocate(line_, length + 1));
    if (!grown) {
      lineAllocationFailed_ = true;
      return nullptr;
    }
    line_ = grown;
    lineCapacity_ = length + 1;
  }
  std::memcpy(line_, line, length + 1);
  return line_;
}

int ConfigFile::report(std::int32_t line, const char* message, const char* extra) {
  FileStream& console = consoleStream();
  if (line != 0) {
    // Only a backslash separates name components, as in the DOS and OS/2 programs.
    const char* name = file_.path();
    if (const char* slash = std::strrchr(name, '\\')) name = slash + 1;
    console.putText(name);
    console.putText("(");
    console.putNumber(static_cast<std::uint32_t>(line), true);
    console.putText(")  ");
  }
  console.putText(message);
  if (extra) {
    console.putText(": ");
    console.putText(extra);
  }
  console.newline();
  return 1;
}

}  // namespace quarix
