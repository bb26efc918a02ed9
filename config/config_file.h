// config_file.h: KeywordParser, the keyword-per-line reader, and ConfigFile, its file form.
//
// A line: an optional comment from the first ";" on, a keyword word (separators blank, tab,
// CR, LF, comma and "="), and the value, which the keyword registered for that word takes.
// A line is handled as C text: a NUL byte in it ends it like the line end would.
#ifndef QUARIX_CONFIG_CONFIG_FILE_H
#define QUARIX_CONFIG_CONFIG_FILE_H

#include <cstddef>
#include <cstdint>

#include "core/file_stream.h"
#include "core/linked_list.h"

namespace quarix {

class ConfigKeyword;

// Read status of a reader and of a keyword's parse.
inline constexpr int kReadOk = 0;
inline constexpr int kReadStopped = 1;   // a keyword rejected its line, or unknown keyword
inline constexpr int kReadNoFile = 2;    // the file did not open

class KeywordParser {
 public:
  explicit KeywordParser(bool reportUnknownKeywords) : reportUnknown(reportUnknownKeywords) {}
  KeywordParser(const KeywordParser&) = delete;
  KeywordParser& operator=(const KeywordParser&) = delete;
  // Destroys every keyword of the table.
  virtual ~KeywordParser();

  // The line loop; gives the read status (or the status a keyword's parse gave).
  [[nodiscard]] virtual int read();
  // The next line, mutable and NUL-terminated, valid until the next call; null after the last.
  [[nodiscard]] virtual char* nextLine() = 0;
  // Prints one message (line number 0: no position) and gives 1.
  virtual int report(std::int32_t line, const char* message, const char* extra) = 0;

  // The first keyword whose matches accepts the word, or null.
  [[nodiscard]] ConfigKeyword* find(const char* word) const;

  // Keyword objects in registration order; a keyword is its own node and the table owns it.
  LinkedList keywords;
  bool reportUnknown;
};

class ConfigFile : public KeywordParser {
 public:
  // The name is used unchanged to open the file and in messages.
  ConfigFile(const char* name, bool reportUnknownKeywords);
  ~ConfigFile() override;

  // Opens the file (never creates it), then runs the line loop.
  [[nodiscard]] int read() override;
  [[nodiscard]] char* nextLine() override;
  // "<last name component>(<line>)  <message>: <extra>" on the console stream.
  int report(std::int32_t line, const char* message, const char* extra) override;

 private:
  FileStream file_;
  char* line_ = nullptr;  // a mutable copy of the stream's line
  std::size_t lineCapacity_ = 0;
  bool lineAllocationFailed_ = false;
  bool nameLost_;  // the stream could not keep a copy of the name
};

}  // namespace quarix

#endif
