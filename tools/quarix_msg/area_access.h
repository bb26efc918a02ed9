// area_access.h: the library start-up, an open area by the program's path form, and reading
// one message whole, for the quarix-msg commands.
#ifndef QUARIX_TOOLS_AREA_ACCESS_H
#define QUARIX_TOOLS_AREA_ACCESS_H

#include <string>
#include <string_view>

#include "quarix/msgapi.h"
#include "tools/quarix_msg/message_record.h"

namespace quarix::msg_tool {

// " MSGAPI: " and the program's text of the library's last error.
[[nodiscard]] std::string lastErrorSuffix();

// Starts the library for the life of the object.  def_zone 0, as the program runs it, so that
// *.MSG addresses without INTL keep zone 0.
class ApiSession {
 public:
  ApiSession();
  ~ApiSession();
  ApiSession(const ApiSession&) = delete;
  ApiSession& operator=(const ApiSession&) = delete;
};

// An area path taken by the program's rule (MsgArea): a leading "$" selects Squish, keeps the
// upper four low-byte bits of baseType and is not part of the file path; any other path opens
// with baseType as it is.
struct AreaPath {
  std::string path;
  word type = MSGTYPE_SDM;

  [[nodiscard]] bool isSquish() const { return (type & ~MSGTYPE_ECHO) == MSGTYPE_SQUISH; }
};
[[nodiscard]] AreaPath parseAreaPath(std::string_view arg, word baseType = MSGTYPE_SDM);

// The two files of a Squish base as the library names them (.sqd or .SQD, .sqi or .SQI, by
// the library's own choice from what exists now).
struct SquishFiles {
  std::string data;
  std::string index;
};
[[nodiscard]] SquishFiles squishFilesOf(const std::string& basePath);

// One open area, closed on destruction.
class OpenArea {
 public:
  OpenArea() = default;
  ~OpenArea();
  OpenArea(const OpenArea&) = delete;
  OpenArea& operator=(const OpenArea&) = delete;

  [[nodiscard]] bool open(const AreaPath& where, word mode);
  // Closes now and answers whether the library closed it cleanly.
  [[nodiscard]] bool close();
  HAREA handle() const { return handle_; }

 private:
  HAREA handle_ = nullptr;
};

// One open message, closed on destruction.
class OpenMessage {
 public:
  OpenMessage(HAREA area, word mode, dword number) : handle_(MsgOpenMsg(area, mode, number)) {}
  explicit OpenMessage(HMSG opened) : handle_(opened) {}
  ~OpenMessage();
  OpenMessage(const OpenMessage&) = delete;
  OpenMessage& operator=(const OpenMessage&) = delete;

  HMSG handle() const { return handle_; }
  [[nodiscard]] bool close();

 private:
  HMSG handle_;
};

// Reads header, control information and text of an open message into rec (num and uid are
// left to the caller).  On failure answers false with what failed and the library's text.
[[nodiscard]] bool readWholeMessage(HMSG msg, MessageRecord& rec, std::string& failure);

}  // namespace quarix::msg_tool

#endif
