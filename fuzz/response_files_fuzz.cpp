// response_files_fuzz.cpp: expandResponseFiles on hostile response files.  Input: the text of
// r0, then a 0xFF byte and the text of r1; the command line is "quarix @r0 -l @r1".  Inputs that
// name anything outside the scratch folder are skipped.
#include <cstring>
#include <string>
#include <unistd.h>

#include "driver/response_files.h"
#include "fuzz/fuzz_target.h"

using namespace quarix;

QUARIX_FUZZ_TARGET(response_files) {
  if (std::memchr(data, '/', size) || size > 65536) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\xFF');
  std::string r0 = split == std::string::npos ? input : input.substr(0, split);
  std::string r1 = split == std::string::npos ? std::string("@r0\n") : input.substr(split + 1);
  quarix_fuzz::clearScratch();
  if (!quarix_fuzz::writeScratchFile("r0", r0.data(), r0.size()) ||
      !quarix_fuzz::writeScratchFile("r1", r1.data(), r1.size())) {
    return 0;
  }
  char previous[4096];
  if (!::getcwd(previous, sizeof previous)) return 0;
  if (::chdir(quarix_fuzz::scratchDir()) != 0) return 0;

  char a0[] = "quarix", a1[] = "@r0", a2[] = "-l", a3[] = "@r1";
  char* original[] = {a0, a1, a2, a3, nullptr};
  int argc = 4;
  char** argv = original;
  {
    ArgumentVector storage;
    expandResponseFiles(argc, argv, storage);
    if (argc < 1 || !argv) quarix_fuzz::fuzzFailure("response_files", "no argument vector left");
    for (int i = 0; i < argc; ++i) {
      if (!argv[i]) quarix_fuzz::fuzzFailure("response_files", "null argument inside argc");
      (void)std::strlen(argv[i]);
    }
    if (argv[argc] != nullptr) quarix_fuzz::fuzzFailure("response_files", "vector not closed by null");
    if (std::strcmp(argv[0], "quarix") != 0) quarix_fuzz::fuzzFailure("response_files", "program name lost");
  }
  if (::chdir(previous) != 0) quarix_fuzz::fuzzFailure("response_files", "cannot return to the working folder");
  return 0;
}
