// msg_area.cpp: opening, creating and closing a message area by its path.
#include "msgbase/msg_area.h"

#include <cstring>

#include "core/allocation.h"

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
