// rel_area.h: message areas as the reliability campaign sees them: every message's header,
// control information and text, read and written through the message-base library.
#ifndef QUARIX_TESTS_RELIABILITY_REL_AREA_H
#define QUARIX_TESTS_RELIABILITY_REL_AREA_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace rel {

// One message: the 238 header bytes, and the control information and text up to their first NUL.
struct MessageImage {
  std::string header;
  std::string control;
  std::string text;
};

// Area paths follow the program's rule: a leading "$" names a Squish base, else a *.MSG folder.
[[nodiscard]] bool isSquishPath(const std::string& area);
[[nodiscard]] std::string withoutPrefix(const std::string& area);

// Starts the library once for this process (default zone 0, the C library's heap).
void startLibrary();

// Reads every message of an area in message order (opening it lets the library repair what a
// crash left).  A missing area is an empty one when missingIsEmpty; false with a reason when the
// area does not open or a message cannot be read (with unreadable given, such messages are
// counted there and skipped instead).
[[nodiscard]] bool readArea(const std::string& area, std::vector<MessageImage>& messages,
                            std::string& error, bool missingIsEmpty = true, bool createIfNeeded = false,
                            long* unreadable = nullptr);

// Appends messages, creating the area when missing; with lock, under MsgLock.  Answers how many
// were written; error tells why it stopped early.
std::size_t appendMessages(const std::string& area, const std::vector<MessageImage>& messages,
                           bool lock, std::string& error);

// Identity of a message for comparisons.  The exact key is the whole image apart from what the
// library owns (UMSGID field and bit) and the destination zone the reader completes; the neutral
// key holds only what survives a copy between the two formats.
[[nodiscard]] std::string exactKey(const MessageImage& m);
[[nodiscard]] std::string neutralKey(const MessageImage& m);

// The serial number a generated message carries in its text ("serial <n>;"), or -1.
[[nodiscard]] long serialOf(const MessageImage& m);

// Files.
[[nodiscard]] bool copyTree(const std::string& from, const std::string& to);
using test_support::removeTree;
[[nodiscard]] bool makeDirs(const std::string& path);
[[nodiscard]] bool readFile(const std::string& path, std::string& bytes);
[[nodiscard]] bool writeFile(const std::string& path, const std::string& bytes);
[[nodiscard]] bool fileExists(const std::string& path);
[[nodiscard]] std::int64_t treeSize(const std::string& path);

}  // namespace rel

#endif
