// fuzz_support.cpp: the registry of replayable targets and the scratch directory they share.
#include "fuzz/fuzz_target.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quarix_fuzz {
namespace {

// Null by constant initialization, so it is ready before the static FuzzRegistration constructors
// of any other source file link into it.
FuzzRegistration* g_targets = nullptr;
std::string g_scratch;

// Empties path but leaves path itself in place, so clearScratch can reuse the folder and the exit
// handler needs its own rmdir.
void removeTree(const std::string& path) {
  if (DIR* d = ::opendir(path.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      std::string child = path + "/" + e->d_name;
      struct stat st;
      // lstat does not follow links: a symbolic link to a folder is unlinked, and the folder's
      // contents stay untouched.
      if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        removeTree(child);
        ::rmdir(child.c_str());
      } else {
        ::unlink(child.c_str());
      }
    }
    ::closedir(d);
  }
}

void removeScratchAtExit() {
  if (g_scratch.empty()) return;
  removeTree(g_scratch);
  ::rmdir(g_scratch.c_str());
}

}  // namespace

FuzzRegistration::FuzzRegistration(const char* targetName, FuzzBody targetBody)
    : name(targetName), body(targetBody), next(g_targets) {
  g_targets = this;
}

FuzzRegistration* registeredTargets() { return g_targets; }

const char* scratchDir() {
  if (g_scratch.empty()) {
    struct stat st;
    std::string base = (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) ? "/dev/shm" : "/tmp";
    std::string templ = base + "/quarix-fuzz-XXXXXX";
    if (!::mkdtemp(templ.data())) {
      std::perror("quarix-fuzz: mkdtemp");
      std::abort();
    }
    g_scratch = templ;
    // Registered after g_scratch was constructed, so the handler runs before that string is
    // destroyed.
    std::atexit(removeScratchAtExit);
  }
  return g_scratch.c_str();
}

void clearScratch() { removeTree(scratchDir()); }

bool writeScratchFile(const char* name, const void* data, std::size_t size) {
  std::string path = std::string(scratchDir()) + "/" + name;
  // For "m/5.msg" this is the scratch folder plus "/m"; for "r0" it is the scratch folder, where
  // mkdir fails harmlessly.
  std::string dir = path.substr(0, path.rfind('/'));
  ::mkdir(dir.c_str(), 0755);  // one level of sub-folder is all the targets use
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the rest is retried; size 0 skips the loop and
  // leaves an empty file.
  while (done < size) {
    ssize_t n = ::write(fd, p + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == size;
}

// abort skips atexit handlers, so the scratch folder and its files remain after a failure.
void fuzzFailure(const char* target, const char* what) {
  std::fprintf(stderr, "quarix-fuzz %s: %s\n", target, what);
  std::abort();
}

}  // namespace quarix_fuzz
