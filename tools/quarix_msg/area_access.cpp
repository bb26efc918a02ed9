// area_access.cpp: library start-up, areas and whole-message reads for quarix-msg.
#include "tools/quarix_msg/area_access.h"

#include <vector>

namespace quarix_msg {

namespace {

// Larger parts than this are taken as damage rather than allocated.
constexpr dword kMaxPartLength = 64u << 20;
constexpr dword kFailedLength = 0xFFFFFFFFu;

}  // namespace

const char* errorText(word code) {
  static const char* const kTexts[] = {
      "No error",
      "Invalid handle",
      "Invalid/corrupted file",
      "Insufficient memory",
      "Insufficient disk space",
      "File does not exist",
      "Bad parameter",
      "Close error: msgs still open",
      "Lock required for operation",
      "Resource in use",
      "Permission denied",
      "Bad message frame",
      "Text too large for frame",
  };
  return code < sizeof kTexts / sizeof kTexts[0] ? kTexts[code] : kTexts[0];
}

std::string lastErrorSuffix() { return std::string(" MSGAPI: ") + errorText(msgapierr); }

ApiSession::ApiSession() {
  MINF minf{};
  minf.req_version = MSGAPI_VERSION;
  minf.def_zone = 0;
  minf.haveshare = 1;
  // Null memory routines: the library uses the C heap, as this tool does.
  (void)MsgOpenApi(&minf);  // cannot fail for a valid record
}

ApiSession::~ApiSession() { (void)MsgCloseApi(); }  // nothing to do about a failure here

AreaPath parseAreaPath(std::string_view arg) {
  AreaPath where;
  if (!arg.empty() && arg.front() == '$') {
    where.type = MSGTYPE_SQUISH;
    arg.remove_prefix(1);
  }
  where.path = std::string(arg);
  return where;
}

OpenArea::~OpenArea() { (void)close(); }  // a failed close at exit changes nothing on disk

bool OpenArea::open(const AreaPath& where, word mode) {
  if (handle_) return true;
  handle_ = MsgOpenArea(where.path.c_str(), mode, where.type);
  return handle_ != nullptr;
}

bool OpenArea::close() {
  if (!handle_) return true;
  const sword rc = MsgCloseArea(handle_);
  handle_ = nullptr;
  return rc == 0;
}

OpenMessage::~OpenMessage() { (void)close(); }  // read-only paths: nothing to report

bool OpenMessage::close() {
  if (!handle_) return true;
  const sword rc = MsgCloseMsg(handle_);
  handle_ = nullptr;
  return rc == 0;
}

bool readWholeMessage(HMSG msg, MessageRecord& rec, std::string& failure) {
  const dword textLength = MsgGetTextLen(msg);
  if (textLength == kFailedLength) {
    failure = "text length unknown:" + lastErrorSuffix();
    return false;
  }
  const dword ctrlLength = MsgGetCtrlLen(msg);
  if (ctrlLength == kFailedLength) {
    failure = "control length unknown:" + lastErrorSuffix();
    return false;
  }
  if (textLength > kMaxPartLength || ctrlLength > kMaxPartLength) {
    failure = "text of " + std::to_string(textLength) + " bytes or control information of " +
              std::to_string(ctrlLength) + " bytes is beyond reason";
    return false;
  }
  // One spare byte each, so that an empty part still has a valid buffer.
  std::vector<byte> text(textLength + 1u, 0);
  std::vector<byte> ctrl(ctrlLength + 1u, 0);
  XMSG header{};
  const dword got = MsgReadMsg(msg, &header, 0, textLength, text.data(), ctrlLength, ctrl.data());
  if (got == kFailedLength) {
    failure = "read failed:" + lastErrorSuffix();
    return false;
  }
  headerFromXmsg(header, rec);
  rec.ctrl = bytesUpToNul(ctrl.data(), ctrlLength);
  rec.text = bytesUpToNul(text.data(), textLength);
  return true;
}

}  // namespace quarix_msg
