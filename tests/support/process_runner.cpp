// process_runner.cpp: scratch folders and child processes for the tests (POSIX and Windows).
#include "tests/support/process_runner.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif


namespace test_support {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

#if defined(_WIN32)
std::wstring wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? static_cast<std::size_t>(n) : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
  out.resize(out.size() - 1);
  return out;
}

// One argument as the C runtime's command-line parser reads it back.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
    else line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

HANDLE inheritable(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

}  // namespace

std::string makeScratchDir(const std::string& kind) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return "";
  std::random_device seed;
  std::mt19937_64 pick((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08llx", static_cast<unsigned long long>(pick() & 0xFFFFFFFFu));
    std::filesystem::path dir = base / ("quarix-" + kind + "-" + suffix);
    if (std::filesystem::create_directory(dir, ec)) return dir.string();
  }
  return "";
}

void removeTree(const std::string& path) {
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& cwd, const std::string& input,
                         const std::vector<std::string>& environment, long long fileSizeLimit) {
  ProcessResult result;
#if defined(_WIN32)
  if (fileSizeLimit >= 0) return result;  // no file size limits to set for a child
#endif
  const std::string io = makeScratchDir("io");
  if (io.empty()) return result;
  const std::string inPath = (std::filesystem::path(io) / "stdin").string();
  const std::string outPath = (std::filesystem::path(io) / "stdout").string();
  const std::string errPath = (std::filesystem::path(io) / "stderr").string();
  {
    std::ofstream in(inPath, std::ios::binary | std::ios::trunc);
    in << input;
  }
#if defined(_WIN32)
  std::wstring line;
  appendQuoted(line, wide(program));
  for (const std::string& a : arguments) {
    line += L' ';
    appendQuoted(line, wide(a));
  }
  // The child inherits this process's variables with the given ones set; they are put back
  // afterwards.
  std::vector<std::pair<std::string, std::string>> saved;
  std::vector<bool> hadValue;
  for (const std::string& variable : environment) {
    const std::size_t eq = variable.find('=');
    if (eq == std::string::npos) continue;
    std::string name = variable.substr(0, eq);
    char old[32768];
    DWORD n = GetEnvironmentVariableA(name.c_str(), old, sizeof old);
    saved.emplace_back(name, n > 0 && n < sizeof old ? std::string(old, n) : std::string());
    hadValue.push_back(n > 0 && n < sizeof old);
    SetEnvironmentVariableA(name.c_str(), variable.c_str() + eq + 1);
  }
  HANDLE in = inheritable(inPath, false), out = inheritable(outPath, true), err = inheritable(errPath, true);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in;
  start.hStdOutput = out;
  start.hStdError = err;
  PROCESS_INFORMATION child{};
  std::wstring where = wide(cwd);
  const bool started = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                       CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      where.empty() ? nullptr : where.c_str(), &start, &child);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    SetEnvironmentVariableA(saved[i].first.c_str(), hadValue[i] ? saved[i].second.c_str() : nullptr);
  }
  for (HANDLE h : {in, out, err}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  if (started) {
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(child.hProcess, &code)) result.exitCode = static_cast<int>(code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
#else
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int in = open(inPath.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(cwd.c_str()) != 0) {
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
    // A bare name (python3) is looked up on PATH, as a shell would; a path is run as it is.
    execvp(program.c_str(), argv.data());
    _exit(127);
  }
  if (child > 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
#endif
  result.out = slurp(outPath);
  result.err = slurp(errPath);
  removeTree(io);
  return result;
}

#if defined(_WIN32)
namespace {
struct StderrCapture {
  HANDLE saved = nullptr;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string folder;
};
StderrCapture& capture() {
  static StderrCapture c;
  return c;
}
}  // namespace

void startStderrCapture() {
  StderrCapture& c = capture();
  c.folder = makeScratchDir("stderr");
  c.file = inheritable((std::filesystem::path(c.folder) / "stderr").string(), true);
  c.saved = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, c.file);
}

std::string endStderrCapture() {
  StderrCapture& c = capture();
  SetStdHandle(STD_ERROR_HANDLE, c.saved);
  if (c.file != INVALID_HANDLE_VALUE) CloseHandle(c.file);
  c.file = INVALID_HANDLE_VALUE;
  std::string text = slurp((std::filesystem::path(c.folder) / "stderr").string());
  removeTree(c.folder);
  return text;
}
#else
void startStderrCapture() { ::testing::internal::CaptureStderr(); }
std::string endStderrCapture() { return ::testing::internal::GetCapturedStderr(); }
#endif

int runShell(const std::string& command, std::string* out) {
#if defined(_WIN32)
  FILE* p = _popen(command.c_str(), "rb");
#else
  FILE* p = popen(command.c_str(), "r");
#endif
  if (!p) return -1;
  std::string text;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
#if defined(_WIN32)
  const int rc = _pclose(p);
#else
  const int status = pclose(p);
  const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  if (out) *out = text;
  return rc;
}

}  // namespace test_support
