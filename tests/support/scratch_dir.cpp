// scratch_dir.cpp: scratch folders and whole-file helpers, through std::filesystem on both
// platforms.
#include "tests/support/scratch_dir.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace test_support {

// A folder is claimed by creating it: create_directory answers false for a name already there, so
// another eight-digit hex suffix is drawn, up to 100 times, and each caller gets a folder made for
// it alone. ScratchDir turns the empty answer into an exception.
std::string makeScratchDir(const std::string& kind, const std::string& base) {
  std::error_code ec;
  const std::filesystem::path under =
      base.empty() ? std::filesystem::temp_directory_path(ec) : std::filesystem::path(base);
  if (ec) return "";
  std::random_device seed;
  std::mt19937_64 pick((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08llx", static_cast<unsigned long long>(pick() & 0xFFFFFFFFu));
    const std::filesystem::path dir = under / ("quarix-" + kind + "-" + suffix);
    if (std::filesystem::create_directory(dir, ec)) return dir.string();
  }
  return "";
}

void removeTree(const std::string& path) {
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

ScratchDir::ScratchDir(const std::string& kind) : path_(makeScratchDir(kind)) {
  // The destructor does not run after a throw from here, so nothing is removed.
  if (path_.empty()) throw std::runtime_error("no scratch folder could be made for " + kind);
}

ScratchDir::~ScratchDir() { removeTree(path_); }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that did not open adds no bytes, so it reads the same as an empty one.
  bytes << in.rdbuf();
  return bytes.str();
}

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check flushes the buffer, so a write that fails only then still answers
  // false.
  out.close();
  return out.good();
}

}  // namespace test_support
