// msg_cursor.h: MsgCursor, one message of an area, its parts loaded on demand, copied into a
// message of another area and written there.
#ifndef QUARIX_MSGBASE_MSG_CURSOR_H
#define QUARIX_MSGBASE_MSG_CURSOR_H

#include <cstdint>

#include "ftn/item_text.h"
#include "quarix/msgapi.h"

namespace quarix {

class MsgArea;

class MsgCursor {
 public:
  // The parts of a message; loading the control information always brings the header along.
  static constexpr unsigned kHeaderPart = 1;
  static constexpr unsigned kControlPart = 2;
  static constexpr unsigned kTextPart = 4;
  static constexpr unsigned kAllParts = kHeaderPart | kControlPart | kTextPart;

  // Nothing is loaded; a number other than 0 opens that message at once (see handle()).
  MsgCursor(MsgArea& area, std::uint16_t mode, std::uint32_t number);
  MsgCursor(const MsgCursor&) = delete;
  MsgCursor& operator=(const MsgCursor&) = delete;

  // Virtual operations (destroy, open, prepareForWrite, onControlLoaded), declared in the
  // design's order; derived cursors override them by name, so nothing depends on the order.
  virtual ~MsgCursor();
  // Closes the current message, then opens (mode, number).  For MOPEN_CREATE the recorded
  // number is 0; for other modes a number of 0 or below (MSGNUM_NEXT and the like) becomes
  // the area's cur_msg after the open.  False when the library opens nothing: the end of a
  // walk, or a failure with msgapierr set.
  [[nodiscard]] virtual bool open(std::uint16_t mode, std::uint32_t number);
  // Whether the message may be written; this program's cursors answer true and change nothing.
  [[nodiscard]] virtual bool prepareForWrite();
  // Runs after control information was loaded; this program's cursors do nothing.
  virtual void onControlLoaded();

  // MsgCloseMsg and every part released; answers whether the library closed it (false when
  // nothing was open).
  // (Inline for the cursor with nothing open: every open closes first.)
  [[nodiscard]] bool close() { return handle_ != nullptr && closeOpen(); }

  // Header and control information present: loaded, or for a message being created made
  // empty (238 zero bytes and a control information of one SOH).
  // (Inline for the parts already present: a walk asks again and again.)
  [[nodiscard]] bool ensureHeader() { return (header_ && control_) || makeHeaderPresent(); }
  // Text present (with header and control information): loaded, or made empty when created.
  [[nodiscard]] bool ensureText() { return text_ || makeTextPresent(); }
  // Loads the absent parts of the given set.  False when no message is open, memory runs out
  // or the library fails the read; the parts present before stay as they were.
  [[nodiscard]] bool loadParts(unsigned parts);

  // Makes this message an exact copy of the source: all 238 header bytes, the control
  // information and the text, nothing added or changed.  When a part of the source (or room
  // for it here) cannot be had, nothing more is copied and the next write answers false, so
  // a half copy is never stored.  Answers this cursor.
  MsgCursor& copyFrom(MsgCursor& source);
  // Writes this message as an exact copy of the source, as copyFrom followed by write(0)
  // would, straight from the source's parts: the text goes to the library without a copy
  // here.  False, without calling the library, when no message is open, it was opened
  // MOPEN_READ, prepareForWrite refuses or a part of the source cannot be had; false too when
  // MsgWriteMsg answers -1.  This cursor's own parts are not touched.
  [[nodiscard]] bool writeCopyOf(MsgCursor& source);
  // Whether the last copyFrom was complete (true when there was none since the open).
  [[nodiscard]] bool copyComplete() const { return !copyFailed_; }

  // Writes header, control information and text in one call; a total length of 0 means the
  // text length.  False, without calling the library, when no message is open, it was opened
  // MOPEN_READ, prepareForWrite refuses or the last copy was incomplete; false too when the
  // parts cannot be loaded or MsgWriteMsg answers -1.  The parts stay loaded either way.
  [[nodiscard]] bool write(std::uint32_t totalLength);

  [[nodiscard]] MsgArea& area() const { return area_; }
  [[nodiscard]] HMSG handle() const { return handle_; }
  [[nodiscard]] std::uint16_t mode() const { return mode_; }
  [[nodiscard]] std::uint32_t number() const { return number_; }
  // The loaded parts, or null.
  [[nodiscard]] XMSG* header() const { return header_; }
  [[nodiscard]] KludgeList* control() const { return control_; }
  [[nodiscard]] BodyText* text() const { return text_; }

 private:
  [[nodiscard]] bool closeOpen();
  [[nodiscard]] bool makeHeaderPresent();
  // The text alone, for an open message whose header and control information are present.
  [[nodiscard]] bool loadText();
  // A buffer for the open message's text, as long as the library reports, with its room
  // opened (null for an empty text); null when the length or the memory cannot be had.
  [[nodiscard]] BodyText* textForRead(dword& length, char*& room);
  // The text read into the buffer's room taken in; false when it does not normalise (the
  // buffer is the caller's to recycle).
  [[nodiscard]] bool takeInText(BodyText* text, dword length);
  [[nodiscard]] bool makeTextPresent();
  void releaseParts();
  void releaseSpares();
  [[nodiscard]] XMSG* takeHeader(bool zeroed = true);
  template <typename Buffer>
  [[nodiscard]] Buffer* takeBuffer(Buffer*& spare, std::uint32_t need);
  template <typename Buffer>
  void recycle(Buffer*& spare, Buffer* buffer);

  MsgArea& area_;
  HMSG handle_ = nullptr;
  std::uint16_t mode_;
  std::uint32_t number_ = 0;
  XMSG* header_ = nullptr;
  KludgeList* control_ = nullptr;
  BodyText* text_ = nullptr;
  bool copyFailed_ = false;
  // Released parts kept for the next message: a scan loads header and control information of
  // every message, so it takes them from here (emptied, as new) instead of from the heap.
  // Never visible through header(), control() or text().
  XMSG* spareHeader_ = nullptr;
  KludgeList* spareControl_ = nullptr;
  BodyText* spareText_ = nullptr;
};

}  // namespace quarix

#endif
