// msg_area.cpp: opening, creating and closing a message area by its path.
#include "msgbase/msg_area.h"

#include <cstring>

#include "core/allocation.h"
#include "core/platform_io.h"

namespace quarix {

namespace {

// The file that tells an area apart: the data file of a Squish base, the folder of a *.MSG
// area.  False when the name cannot be made (memory) or the file does not exist.
bool identityOf(const char* path, std::uint16_t type, core_io::FileIdentity& identity,
                bool& outOfMemory) {
  if (path == nullptr) {
    outOfMemory = true;
    return false;
  }
  if ((type & 0x0Fu) != MSGTYPE_SQUISH) return core_io::pathIdentity(path, identity);
  const std::size_t length = std::strlen(path);
  auto* name = static_cast<char*>(coreAllocate(length + 5));
  if (name == nullptr) {
    outOfMemory = true;
    return false;
  }
  std::memcpy(name, path, length);
  std::memcpy(name + length, ".sqd", 5);
  const bool known = core_io::pathIdentity(name, identity);
  coreRelease(name);
  return known;
}

}  // namespace

MsgArea::MsgArea(MsgSystem& system, const char* path, std::uint16_t type) : system_(system) {
  // A failed copy leaves the area without a path; every open then answers false.
  (void)setPath(path, type);
}

MsgArea::~MsgArea() {
  (void)close();  // no caller could act on a failed close here
  releasePath();
}

void MsgArea::releasePath() {
  coreRelease(path_);
  path_ = nullptr;
}

bool MsgArea::setPath(const char* path, std::uint16_t type) {
  (void)close();  // the old area is left either way
  releasePath();
  if (!path) path = "";
  path = applyTypePrefix(path, type);
  type_ = type;
  const std::size_t length = std::strlen(path);
  path_ = static_cast<char*>(coreAllocate(length + 1));
  if (!path_) return false;
  std::memcpy(path_, path, length + 1);
  return true;
}

const char* MsgArea::applyTypePrefix(const char* path, std::uint16_t& type) {
  if (path[0] != '$') return path;
  type = static_cast<std::uint16_t>((type & 0x00F0u) | MSGTYPE_SQUISH);
  return path + 1;
}

bool MsgArea::open(word mode) {
  if (handle_) return true;
  if (!path_) {
    msgapierr = MERR_NOMEM;  // the path copy itself was refused
    return false;
  }
  handle_ = MsgOpenArea(path_, mode, type_);
  return handle_ != nullptr;
}

bool MsgArea::openExisting() { return open(MSGAREA_NORMAL); }

bool MsgArea::openOrCreate() { return open(MSGAREA_CRIFNEC); }

sword MsgArea::close() {
  if (!handle_) return 0;
  const sword result = MsgCloseArea(handle_);
  handle_ = nullptr;
  return result;
}

word MsgArea::openError(std::uint32_t number) {
  HMSG message = MsgOpenMsg(handle_, MOPEN_READ, number);
  if (message == nullptr) return msgapierr;
  (void)MsgCloseMsg(message);  // read-only: nothing to lose
  return MERR_NONE;
}

MsgArea::Sharing MsgArea::filesShared(const MsgArea& other) const {
  core_io::FileIdentity mine, theirs;
  bool outOfMemory = false;
  const bool haveMine = identityOf(path_, type_, mine, outOfMemory);
  const bool haveTheirs = identityOf(other.path_, other.type_, theirs, outOfMemory);
  if (outOfMemory) return Sharing::unknown;
  return haveMine && haveTheirs && mine == theirs ? Sharing::same : Sharing::separate;
}

}  // namespace quarix
