// response_files.cpp: response-file expansion with loop detection by file identity.
#include "driver/response_files.h"

#include <cstring>

#include "core/allocation.h"
#include "core/file_stream.h"
#include "core/platform_io.h"

namespace quarix {

ArgumentVector::~ArgumentVector() {
  truncate(0);
  coreRelease(arguments_);
  coreRelease(owned_);
}

bool ArgumentVector::grow() {
  if (count_ + 1 < capacity_) return true;
  int capacity = capacity_ ? capacity_ * 2 : 16;
  auto* arguments = static_cast<char**>(coreReallocate(arguments_, sizeof(char*) * static_cast<std::size_t>(capacity)));
  if (!arguments) return false;
  arguments_ = arguments;
  auto* owned = static_cast<bool*>(coreReallocate(owned_, sizeof(bool) * static_cast<std::size_t>(capacity)));
  if (!owned) return false;
  owned_ = owned;
  capacity_ = capacity;
  return true;
}

bool ArgumentVector::push(char* argument) {
  if (!grow()) return false;
  arguments_[count_] = argument;
  owned_[count_] = false;
  arguments_[++count_] = nullptr;
  return true;
}

bool ArgumentVector::pushOwned(char* text) {
  if (!push(text)) {
    coreRelease(text);
    return false;
  }
  owned_[count_ - 1] = true;
  return true;
}

void ArgumentVector::truncate(int count) {
  while (count_ > count) {
    --count_;
    if (owned_[count_]) coreRelease(arguments_[count_]);
  }
  if (arguments_) arguments_[count_] = nullptr;
}

namespace {

// The response files being expanded, innermost first.
struct OpenChain {
  core_io::FileIdentity identity;
  bool known;
  const OpenChain* outer;
};

bool inChain(const OpenChain* chain, const core_io::FileIdentity& identity) {
  for (; chain; chain = chain->outer) {
    if (chain->known && chain->identity == identity) return true;
  }
  return false;
}

bool expandArgument(char* argument, bool owned, ArgumentVector& out, const OpenChain* chain, int depth);

// Appends the lines of an open response file, each expanded in turn; false when memory ran out.
bool expandFile(FileStream& file, ArgumentVector& out, const OpenChain* chain, int depth) {
  for (;;) {
    const char* line = file.readLine();
    // The end, or a read error, which ends the file the same way.  A stream short of memory
    // also answers an empty line; the caller sees that in the allocation failures.
    if (file.lineLength() == 0) return true;
    std::size_t length = std::strlen(line);  // a NUL ends the argument, as in any C text
    if (length > 0 && line[length - 1] == '\n') --length;
    if (length == 0) continue;
    auto* text = static_cast<char*>(coreAllocate(length + 1));
    if (!text) return false;
    std::memcpy(text, line, length);
    text[length] = '\0';
    if (!expandArgument(text, true, out, chain, depth)) return false;
  }
}

bool expandArgument(char* argument, bool owned, ArgumentVector& out, const OpenChain* chain, int depth) {
  if (argument[0] == '@' && depth < kMaxResponseFileDepth) {
    FileStream file(argument + 1, FileStream::kDefaultBufferSize);
    if (file.open(FileStream::kOpenText)) {
      OpenChain link{{}, false, chain};
      link.known = core_io::fileIdentity(file.handle(), link.identity);
      if (!link.known || !inChain(chain, link.identity)) {
        int mark = out.count();
        std::uint64_t failuresBefore = allocationFailures();
        if (expandFile(file, out, &link, depth + 1) && allocationFailures() == failuresBefore) {
          if (owned) coreRelease(argument);
          return true;
        }
        // Half a file's arguments would change what the command line means: keep the
        // argument itself instead.
        out.truncate(mark);
      }
    }
  }
  return owned ? out.pushOwned(argument) : out.push(argument);
}

}  // namespace

void expandResponseFiles(int& argc, char**& argv, ArgumentVector& storage) {
  if (argc <= 0) return;
  for (int i = 0; i < argc; ++i) {
    if (!expandArgument(argv[i], false, storage, nullptr, 0)) {
      // Not even the arguments themselves could be kept: go on with the vector as given.
      storage.truncate(0);
      return;
    }
  }
  argc = storage.count();
  argv = storage.arguments();
}

}  // namespace quarix
