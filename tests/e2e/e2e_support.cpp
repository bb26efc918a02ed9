// e2e_support.cpp: scratch folders, child processes and JSON lines for the end-to-end tests.
#include "tests/e2e/e2e_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/quarix-e2e-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name.data();
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

void makeDirs(const std::string& path) { std::filesystem::create_directories(path); }

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& cwd, const std::string& input,
                         const std::vector<std::string>& environment, long long fileSizeLimit) {
  // The child's three standard files are plain files in a scratch folder of their own, so a
  // large output cannot block on a pipe.
  ScratchDir io;
  const std::string inPath = io / "stdin", outPath = io / "stdout", errPath = io / "stderr";
  writeFile(inPath, input);

  std::vector<std::string> argvText;
  argvText.push_back(program);
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  ProcessResult result;
  const pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) {
    const int in = open(inPath.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) {
      _exit(127);
    }
    for (const std::string& variable : environment) {
      const std::size_t eq = variable.find('=');
      if (eq != std::string::npos) setenv(variable.substr(0, eq).c_str(), variable.c_str() + eq + 1, 1);
    }
    if (fileSizeLimit >= 0) {
      signal(SIGXFSZ, SIG_DFL);
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(fileSizeLimit);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

Message tagged(const std::string& tag, std::array<unsigned, 4> orig) {
  Message m;
  m.orig = orig;
  m.ctrl = "\x01" "AREA:" + tag + "\x01" "MSGID: " + std::to_string(orig[0]) + ":" +
           std::to_string(orig[1]) + "/" + std::to_string(orig[2]) + " 1234abcd";
  m.text = "Text of " + tag + ".\r--- \r * Origin: test\r";
  return m;
}

namespace {

// Bytes travel as latin-1 code points.
std::string jsonString(const std::string& bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", b);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

template <std::size_t N>
std::string jsonArray(const std::array<unsigned, N>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < N; ++i) out += (i ? ", " : "") + std::to_string(values[i]);
  return out + "]";
}

}  // namespace

std::string jsonLine(const Message& m) {
  return "{\"attr\": " + std::to_string(m.attr) + ", \"from\": " + jsonString(m.from) +
         ", \"to\": " + jsonString(m.to) + ", \"subj\": " + jsonString(m.subj) +
         ", \"orig\": " + jsonArray(m.orig) + ", \"dest\": " + jsonArray(m.dest) +
         ", \"date_written\": " + jsonArray(m.dateWritten) +
         ", \"date_arrived\": " + jsonArray(m.dateArrived) +
         ", \"ftsc_date\": " + jsonString(m.ftscDate) + ", \"ctrl\": " + jsonString(m.ctrl) +
         ", \"text\": " + jsonString(m.text) + "}\n";
}

namespace {

class FlatJsonParser {
 public:
  explicit FlatJsonParser(const std::string& text) : s_(text) {}

  bool object(JsonObject& out) {
    skipBlanks();
    if (!take('{')) return false;
    skipBlanks();
    if (take('}')) return true;
    for (;;) {
      skipBlanks();
      std::string key;
      if (!string(key)) return false;
      skipBlanks();
      if (!take(':')) return false;
      skipBlanks();
      const std::size_t start = i_;
      if (!value()) return false;
      out[key.substr(1, key.size() - 2)] = s_.substr(start, i_ - start);
      skipBlanks();
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

 private:
  void skipBlanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }
  bool take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool string(std::string& raw) {
    const std::size_t start = i_;
    if (!take('"')) return false;
    while (i_ < s_.size() && s_[i_] != '"') i_ += s_[i_] == '\\' ? 2 : 1;
    if (!take('"')) return false;
    raw = s_.substr(start, i_ - start);
    return true;
  }
  bool value() {
    if (i_ >= s_.size()) return false;
    std::string ignored;
    if (s_[i_] == '"') return string(ignored);
    int depth = 0;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '[') ++depth;
      if (c == ']') --depth;
      if (depth == 0 && (c == ',' || c == '}')) return true;
      ++i_;
    }
    return false;
  }

  const std::string& s_;
  std::size_t i_ = 0;
};

}  // namespace

std::vector<JsonObject> parseJsonLines(const std::string& text) {
  std::vector<JsonObject> objects;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    JsonObject object;
    FlatJsonParser parser(line);
    if (!parser.object(object)) throw std::runtime_error("not a JSON line: " + line);
    objects.push_back(std::move(object));
  }
  return objects;
}

}  // namespace e2e
