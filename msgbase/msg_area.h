// msg_area.h: MsgArea, one message area named by a path ("$" in front selects Squish).
#ifndef QUARIX_MSGBASE_MSG_AREA_H
#define QUARIX_MSGBASE_MSG_AREA_H

#include <cstdint>

#include "quarix/msgapi.h"

namespace quarix {

class MsgSystem;

class MsgArea {
 public:
  // The area starts closed; the path is taken as setPath takes it.
  MsgArea(MsgSystem& system, const char* path, std::uint16_t type);
  ~MsgArea();
  MsgArea(const MsgArea&) = delete;
  MsgArea& operator=(const MsgArea&) = delete;

  // Closes the area if open and takes a new path.  A leading "$" is dropped and makes the type
  // MSGTYPE_SQUISH with the upper four bits of the given type's low byte kept; any other path
  // keeps the type as given.  False when the heap copy cannot be made (the area then has no
  // path and cannot be opened).
  [[nodiscard]] bool setPath(const char* path, std::uint16_t type);

  // The path rule of setPath without the copy: answers path behind a leading "$" and makes
  // type MSGTYPE_SQUISH with its upper four low-byte bits kept; any other path comes back as
  // it is, type unchanged.  Every reader of a "$" path (quarix-msg too) goes by this rule.
  [[nodiscard]] static const char* applyTypePrefix(const char* path, std::uint16_t& type);

  // Open the area (MSGAREA_NORMAL), or create it when missing (MSGAREA_CRIFNEC).  True at once
  // when already open; false with msgapierr set otherwise.
  [[nodiscard]] bool openExisting();
  [[nodiscard]] bool openOrCreate();
  // MsgCloseArea when open; answers the library's result (0 when nothing was open).
  [[nodiscard]] sword close();

  [[nodiscard]] bool isOpen() const { return handle_ != nullptr; }
  [[nodiscard]] HAREA handle() const { return handle_; }
  [[nodiscard]] std::uint16_t type() const { return type_; }
  // The path without its type prefix; null when it could not be stored.
  [[nodiscard]] const char* path() const { return path_; }
  [[nodiscard]] MsgSystem& system() const { return system_; }

  // Whether both areas are stored in the same files (a Squish base's data file, a *.MSG
  // folder), however their paths spell them: "." or ".." in them, symbolic links, another
  // case on a folding filesystem.  An area whose files do not exist yet shares none.
  enum class Sharing { separate, same, unknown };  // unknown: memory for the names ran out
  [[nodiscard]] Sharing filesShared(const MsgArea& other) const;

  // Facts and operations through the open handle; call only while open.
  [[nodiscard]] std::uint32_t messageCount() const { return handle_->num_msg; }
  [[nodiscard]] std::uint32_t currentMessage() const { return handle_->cur_msg; }
  [[nodiscard]] sword lock() { return MsgLock(handle_); }
  [[nodiscard]] sword unlock() { return MsgUnlock(handle_); }
  [[nodiscard]] UMSGID msgnToUid(std::uint32_t number) { return MsgMsgnToUid(handle_, number); }
  // 0 on success.
  [[nodiscard]] sword killMsg(std::uint32_t number) { return MsgKillMsg(handle_, number); }
  // Why the message does not open for reading: its MSGAPI error, or MERR_NONE when it opens
  // (it is closed again at once; the open makes it the area's current message).
  [[nodiscard]] word openError(std::uint32_t number);

 private:
  [[nodiscard]] bool open(word mode);
  void releasePath();

  MsgSystem& system_;
  HAREA handle_ = nullptr;
  std::uint16_t type_ = MSGTYPE_SDM;
  char* path_ = nullptr;
};

}  // namespace quarix

#endif
