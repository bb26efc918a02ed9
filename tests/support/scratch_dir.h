// scratch_dir.h: fresh scratch folders under the system's temporary folder, and whole files
// read and written in one call, for every test folder.
#ifndef QUARIX_TESTS_SUPPORT_SCRATCH_DIR_H
#define QUARIX_TESTS_SUPPORT_SCRATCH_DIR_H

#include <string>

namespace test_support {

// A new folder named "quarix-<kind>-<random>" under base, or under the system's temporary
// folder (TMPDIR, or what the system names) when base is empty; empty when none could be made.
[[nodiscard]] std::string makeScratchDir(const std::string& kind, const std::string& base = "");
// Removes the folder and everything in it, without following symbolic links; best effort.
void removeTree(const std::string& path);

// A scratch folder for one test, removed with everything in it at the end of its scope.  A
// folder that cannot be made throws: the test stops there instead of writing beside "/".
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& kind);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole file, byte for byte; empty when it cannot be read.
[[nodiscard]] std::string readFile(const std::string& path);
// Replaces the file's contents; true when every byte was written.
bool writeFile(const std::string& path, const std::string& bytes);

}  // namespace test_support

#endif
