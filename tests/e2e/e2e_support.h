// e2e_support.h: what the end-to-end tests of the run need: scratch folders, running the
// built programs, message lines for quarix-msg, and reading its dump back.
#ifndef QUARIX_TESTS_E2E_SUPPORT_H
#define QUARIX_TESTS_E2E_SUPPORT_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Lines as a new Output file gets them: LF on POSIX, CR LF on Windows.
[[nodiscard]] std::string newFileLines(std::string text);

struct ProcessResult {
  int exitCode = -1;  // -1 when the program did not end normally
  std::string out;    // standard output, byte for byte
  std::string err;    // standard error, byte for byte
};

// Runs program with the arguments in folder cwd, standard input taken from input, and the
// variables of environment ("NAME=value") added to the inherited ones.  fileSizeLimit >= 0
// sets RLIMIT_FSIZE in the child, which starts with the default action of SIGXFSZ (the
// program's standard files count against the limit too).
[[nodiscard]] ProcessResult runProgram(const std::string& program,
                                       const std::vector<std::string>& arguments,
                                       const std::string& cwd, const std::string& input = "",
                                       const std::vector<std::string>& environment = {},
                                       long long fileSizeLimit = -1);

[[nodiscard]] std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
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

// A flat JSON object: every member's value as its raw JSON text (strings with their quotes
// and escapes as written, arrays as written), so two dumps compare byte for byte.
using JsonObject = std::map<std::string, std::string>;
[[nodiscard]] std::vector<JsonObject> parseJsonLines(const std::string& text);

}  // namespace e2e

#endif
