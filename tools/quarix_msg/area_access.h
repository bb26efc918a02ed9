// area_access.h: the library start-up, an open area by the program's path form, and reading
// one message whole, for the quarix-msg commands.
#ifndef QUARIX_TOOLS_AREA_ACCESS_H
#define QUARIX_TOOLS_AREA_ACCESS_H

#include <string>
#include <string_view>

#include "quarix/msgapi.h"
#include "tools/quarix_msg/message_record.h"

namespace quarix_msg {

// The text of a msgapierr code (the library's 0-12; anything else reads "No error").
[[nodiscard]] const char* errorText(word code);
// " MSGAPI: " and the text of the library's last error.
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

// An area path: a leading "$" selects Squish and is not part of the file path.
struct AreaPath {
  std::string path;
  word type = MSGTYPE_SDM;
};
[[nodiscard]] AreaPath parseAreaPath(std::string_view arg);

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

}  // namespace quarix_msg

#endif
