// area_access.cpp: library start-up, areas and whole-message reads for quarix-msg.
#include "tools/quarix_msg/area_access.h"

#include <filesystem>
#include <vector>

#include "squish_file_names.h"
#include "msgbase/msg_area.h"
#include "msgbase/msgapi_error_text.h"

namespace quarix::msg_tool {

namespace {

// Larger parts than this are taken as damage rather than allocated.
constexpr dword kMaxPartLength = 64u << 20;
constexpr dword kFailedLength = 0xFFFFFFFFu;

}  // namespace

std::string lastErrorSuffix() {
  return std::string(" MSGAPI: ") + msgApiErrorText(kLastMsgApiError);
}

ApiSession::ApiSession() {
  MINF minf{};
  minf.req_version = MSGAPI_VERSION;
  minf.def_zone = 0;
  minf.haveshare = 1;
  // Null memory routines: the library uses the C heap, as this tool does.
  (void)MsgOpenApi(&minf);  // cannot fail for a valid record
}

ApiSession::~ApiSession() { (void)MsgCloseApi(); }  // nothing to do about a failure here

AreaPath parseAreaPath(std::string_view arg, word baseType) {
  // Command-line arguments hold no NUL, so the copy reads as the program would read it.
  const std::string text(arg);
  AreaPath where;
  where.type = baseType;
  where.path = MsgArea::applyTypePrefix(text.c_str(), where.type);
  return where;
}

SquishFiles squishFilesOf(const std::string& basePath) {
  const squish::FileNameCase chosen = squish::chooseFileNameCase([&](squish::BaseFile file,
                                                                     bool upper) {
    std::error_code ignored;  // a name that cannot be looked at is one that is not there
    return std::filesystem::exists(basePath + squish::baseFileSuffix(file, upper), ignored);
  });
  return {basePath + squish::baseFileSuffix(squish::BaseFile::data, chosen.upperData),
          basePath + squish::baseFileSuffix(squish::BaseFile::index, chosen.upperIndex)};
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

}  // namespace quarix::msg_tool
