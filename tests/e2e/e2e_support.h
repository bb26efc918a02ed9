// e2e_support.h: what the end-to-end tests of the run need: a node's folder, its
// configuration and its areas made and read back with quarix-msg, another program holding a
// lock, and the console's texts.
#ifndef QUARIX_TESTS_E2E_SUPPORT_H
#define QUARIX_TESTS_E2E_SUPPORT_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/held_in_child.h"
#include "tests/support/process_runner.h"
#include "tests/support/report_text.h"
#include "tests/support/scratch_dir.h"

namespace e2e {

// A node's folder for one test, removed with everything in it.
class ScratchDir : public test_support::ScratchDir {
 public:
  ScratchDir() : test_support::ScratchDir("e2e") {}
};

using test_support::crlf;
using test_support::maskDate;
using test_support::newFileLines;

using test_support::ProcessResult;
using test_support::readFile;
using test_support::runProgram;
inline void writeFile(const std::string& path, const std::string& bytes) { (void)test_support::writeFile(path, bytes); }
[[nodiscard]] bool fileExists(const std::string& path);
void makeDirs(const std::string& path);

// One message as quarix-msg add takes it (a JSON line in the reference dump format).
struct Message {
  std::string from = "Sender";
  std::string to = "All";
  std::string subj = "subject";
  std::array<unsigned, 4> orig{2, 5020, 52, 0};
  std::array<unsigned, 4> dest{2, 5020, 9999, 0};  // a zone, which a loaded header keeps
  std::uint32_t attr = 0;
  std::array<unsigned, 2> dateWritten{22934, 28672};
  std::array<unsigned, 2> dateArrived{22934, 28928};
  std::string ftscDate = "22 Dec 24  14:00:00";
  std::string ctrl;  // SOH-separated items
  std::string text = "Hello.\r";
};

// A message whose control information carries "AREA:<tag>" (and a MSGID).
[[nodiscard]] Message tagged(const std::string& tag, std::array<unsigned, 4> orig = {2, 5020, 52, 0});

[[nodiscard]] std::string jsonLine(const Message& message);

// A node laid out in folder node: its Quarix.Cfg, and its areas made, dumped and checked by
// quarix-msg, which runs in that folder (area paths relative to it).
void writeConfig(const std::string& node, const std::string& text);
[[nodiscard]] ProcessResult addMessages(const std::string& node, const std::string& area,
                                        const std::vector<Message>& messages);
[[nodiscard]] ProcessResult dumpArea(const std::string& node, const std::string& area);
[[nodiscard]] ProcessResult checkArea(const std::string& node, const std::string& area);

#if !defined(_WIN32)
// Another program that holds a Squish base's lock through the library, as a tosser at work
// does, until it is released.  POSIX only: the program is a fork of the test.
class AreaLockHolder {
 public:
  // Starts the holder and waits until it has the lock of the base (its path without "$");
  // false when it could not take it.
  [[nodiscard]] bool hold(const std::string& base);
  // Lets it unlock and end; true when it ended cleanly.
  bool release() { return held_.release(); }

 private:
  test_support::HeldInChild held_;
};
#endif

// A flat JSON object: every member's value as its raw JSON text (strings with their quotes
// and escapes as written, arrays as written), so two dumps compare byte for byte.
using JsonObject = std::map<std::string, std::string>;
[[nodiscard]] std::vector<JsonObject> parseJsonLines(const std::string& text);

}  // namespace e2e

#endif
