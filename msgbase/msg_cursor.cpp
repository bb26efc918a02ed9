// msg_cursor.cpp: loading, copying and writing the parts of one message.
#include "msgbase/msg_cursor.h"

#include <cstring>
#include <new>

#include "core/allocation.h"
#include "msgbase/msg_area.h"
#include "msgbase/msg_system.h"

namespace quarix {

namespace {

constexpr dword kReadFailed = 0xFFFFFFFFu;
// Room a created message's control information and text start with.
constexpr std::uint32_t kCreatedPartSize = 512;

// Parts live in blocks of the core allocation routines, so an allocation fault plan reaches
// them like every other allocation of the program.
template <typename Buffer>
Buffer* makeBuffer(std::uint32_t need) {
  void* block = coreAllocate(sizeof(Buffer));
  if (!block) return nullptr;
  auto* buffer = new (block) Buffer(need);
  if (buffer->capacity() == 0) {  // its storage was refused
    buffer->~Buffer();
    coreRelease(block);
    return nullptr;
  }
  return buffer;
}

template <typename Buffer>
void destroyBuffer(Buffer* buffer) {
  if (!buffer) return;
  buffer->~Buffer();
  coreRelease(buffer);
}

XMSG* makeHeader() {
  auto* header = static_cast<XMSG*>(coreAllocate(sizeof(XMSG)));
  if (header) std::memset(static_cast<void*>(header), 0, sizeof(XMSG));
  return header;
}

// The text of a buffer whose gap stands at its end, in place: the library copies what it is
// given before MsgWriteMsg returns.  An empty part without a block still gets a valid address.
const byte* wholeText(const TextBuffer& buffer) {
  static const char kNothing = 0;
  const char* text = buffer.contiguousText();
  return reinterpret_cast<const byte*>(text ? text : &kNothing);
}

// The other part's text into this one, in the block this one keeps when it serves (as
// reset keeps it): a move copies message after message into one cursor and takes nothing
// from the heap for each.  False when no room can be had; the part is then empty.
bool copyPart(TextBuffer& to, TextBuffer& from) {
  const std::uint32_t length = from.length();
  if (!to.reset(length)) return false;
  if (length == 0) return true;
  char* room = to.openRegion(0, length);
  if (room == nullptr) return false;
  (void)from.copyOut(0, room, length);  // the whole text: length bytes
  to.commitRegion(0, length);
  return true;
}

}  // namespace

MsgCursor::MsgCursor(MsgArea& area, std::uint16_t mode, std::uint32_t number)
    : area_(area), mode_(mode) {
  // The caller sees the outcome in handle().
  if (number != 0) (void)open(mode, number);
}

MsgCursor::~MsgCursor() {
  (void)close();  // a failed close leaves nothing the caller could still act on
  releaseParts();
  releaseSpares();
}

void MsgCursor::releaseParts() {
  if (header_ && !spareHeader_) {
    spareHeader_ = header_;
  } else {
    coreRelease(header_);
  }
  header_ = nullptr;
  recycle(spareControl_, control_);
  control_ = nullptr;
  recycle(spareText_, text_);
  text_ = nullptr;
}

void MsgCursor::releaseSpares() {
  coreRelease(spareHeader_);
  spareHeader_ = nullptr;
  destroyBuffer(spareControl_);
  spareControl_ = nullptr;
  destroyBuffer(spareText_);
  spareText_ = nullptr;
}

template <typename Buffer>
void MsgCursor::recycle(Buffer*& spare, Buffer* buffer) {
  if (!buffer) return;
  if (spare) {
    destroyBuffer(buffer);
  } else {
    spare = buffer;
  }
}

// A header of 238 zero bytes: the spare one when there is one, else a new one.  The spare is
// cleared by a copy of a zero record, which compiles to a few wide moves (a memset of this
// size becomes a string instruction with a costly start, once per message of a scan).
XMSG* MsgCursor::takeHeader(bool zeroed) {
  static const XMSG kZeroHeader{};
  XMSG* header = spareHeader_;
  if (!header) return makeHeader();
  spareHeader_ = nullptr;
  if (zeroed) std::memcpy(static_cast<void*>(header), static_cast<const void*>(&kZeroHeader), sizeof(XMSG));
  return header;
}

// An empty buffer for a need, as makeBuffer makes it: the spare one, reset, when there is one.
template <typename Buffer>
Buffer* MsgCursor::takeBuffer(Buffer*& spare, std::uint32_t need) {
  Buffer* buffer = spare;
  if (!buffer) return makeBuffer<Buffer>(need);
  if (!buffer->reset(need)) return nullptr;  // stays the spare, unchanged
  spare = nullptr;
  return buffer;
}

bool MsgCursor::open(std::uint16_t mode, std::uint32_t number) {
  (void)close();  // false only when nothing was open
  copyFailed_ = false;
  mode_ = mode;
  HAREA area = area_.handle();
  if (!area) {
    msgapierr = MERR_BADH;
    return false;
  }
  handle_ = MsgOpenMsg(area, mode, number);
  if (mode == MOPEN_CREATE) {
    number_ = 0;
  } else if (static_cast<std::int32_t>(number) <= 0) {
    number_ = area->cur_msg;  // MSGNUM_NEXT and friends name the message only after the open
  } else {
    number_ = number;
  }
  return handle_ != nullptr;
}

bool MsgCursor::prepareForWrite() { return true; }

void MsgCursor::onControlLoaded() {}

bool MsgCursor::closeOpen() {
  const sword result = MsgCloseMsg(handle_);
  handle_ = nullptr;
  releaseParts();
  copyFailed_ = false;
  return result == 0;
}

bool MsgCursor::makeHeaderPresent() {
  if (mode_ != MOPEN_CREATE) return loadParts(kHeaderPart | kControlPart);

  XMSG* newHeader = header_ ? nullptr : takeHeader();
  if (!header_ && !newHeader) return false;
  if (!control_) {
    KludgeList* newControl = takeBuffer(spareControl_, kCreatedPartSize);
    if (!newControl || !newControl->prepare()) {
      recycle(spareControl_, newControl);
      coreRelease(newHeader);
      return false;
    }
    control_ = newControl;
  }
  if (newHeader) header_ = newHeader;
  return true;
}

bool MsgCursor::makeTextPresent() {
  if (mode_ != MOPEN_CREATE) return header_ && control_ ? loadText() : loadParts(kAllParts);
  if (!ensureHeader()) return false;
  text_ = takeBuffer(spareText_, kCreatedPartSize);
  return text_ != nullptr;
}

// A move reads the text of a message it has classified by its header and control
// information: the read of that one part needs none of the bookkeeping of loadParts.
bool MsgCursor::loadText() {
  if (!handle_) return false;
  dword textLength = 0;
  char* room = nullptr;
  BodyText* newText = textForRead(textLength, room);
  if (!newText) return false;
  if (MsgReadMsg(handle_, nullptr, 0, textLength, reinterpret_cast<byte*>(room), 0, nullptr) == kReadFailed ||
      !takeInText(newText, textLength)) {
    recycle(spareText_, newText);
    return false;
  }
  text_ = newText;
  return true;
}

BodyText* MsgCursor::textForRead(dword& length, char*& room) {
  room = nullptr;
  length = MsgGetTextLen(handle_);
  if (length == kReadFailed) return nullptr;
  BodyText* text = takeBuffer(spareText_, length);
  if (text && length != 0 && !(room = text->openRegion(0, length))) {
    recycle(spareText_, text);
    return nullptr;
  }
  return text;
}

bool MsgCursor::takeInText(BodyText* text, dword length) {
  text->commitRegion(0, length);
  if (!text->normalise()) return false;
  text->clearModified();
  return true;
}

bool MsgCursor::loadParts(unsigned parts) {
  if (!handle_) return false;

  const bool wantText = (parts & kTextPart) && !text_;
  const bool wantControl = (parts & kControlPart) && !control_;
  const bool wantHeader = ((parts & kHeaderPart) || wantControl) && !header_;
  if (!wantText && !wantControl && !wantHeader) return true;

  BodyText* newText = nullptr;
  KludgeList* newControl = nullptr;
  XMSG* newHeader = nullptr;
  dword textLength = 0;
  dword controlLength = 0;
  char* textRoom = nullptr;
  char* controlRoom = nullptr;
  auto discard = [&] {
    recycle(spareText_, newText);
    recycle(spareControl_, newControl);
    coreRelease(newHeader);
    return false;
  };

  // Each buffer is made for the length the library reports, rounded up by the buffer's
  // capacity rule; an empty part reads into no room at all.
  if (wantText && !(newText = textForRead(textLength, textRoom))) return discard();
  if (wantControl) {
    controlLength = MsgGetCtrlLen(handle_);
    if (controlLength == kReadFailed) return discard();
    newControl = takeBuffer(spareControl_, controlLength);
    if (!newControl) return discard();
    if (controlLength != 0 && !(controlRoom = newControl->openRegion(0, controlLength))) {
      return discard();
    }
  }
  // The read fills every byte of the header, so a spare one is taken as it is.
  if (wantHeader && !(newHeader = takeHeader(false))) return discard();

  // The byte count the read answers is not used: the lengths reported above are taken whole.
  const dword read = MsgReadMsg(handle_, newHeader, 0, textLength,
                                reinterpret_cast<byte*>(textRoom), controlLength,
                                reinterpret_cast<byte*>(controlRoom));
  if (read == kReadFailed) return discard();

  if (newText && !takeInText(newText, textLength)) return discard();
  if (newControl) {
    newControl->commitRegion(0, controlLength);
    if (!newControl->normalise()) return discard();
  }
  if (newHeader) {
    // Packed record: fields are read and written by value.
    NETADDR orig = newHeader->orig;
    if (orig.zone == 0) orig.zone = area_.system().defaultZone();
    newHeader->orig = orig;
    NETADDR dest = newHeader->dest;
    if (dest.zone == 0) dest.zone = orig.zone;
    newHeader->dest = dest;
    header_ = newHeader;
  }
  if (newText) text_ = newText;
  if (newControl) {
    control_ = newControl;
    onControlLoaded();
    control_->clearModified();
  }
  return true;
}

MsgCursor& MsgCursor::copyFrom(MsgCursor& source) {
  // Nothing is copied from a part that could not be had; the write then refuses, so a
  // message missing its header, kludges or text is never stored in the target.
  copyFailed_ = true;
  if (!source.ensureHeader() || !ensureHeader()) return *this;
  std::memcpy(static_cast<void*>(header_), static_cast<const void*>(source.header_),
              sizeof(XMSG));
  if (!copyPart(*control_, *source.control_)) return *this;
  if (!source.ensureText() || !ensureText()) return *this;
  if (!copyPart(*text_, *source.text_)) return *this;
  copyFailed_ = false;
  return *this;
}

bool MsgCursor::writeCopyOf(MsgCursor& source) {
  if (!handle_ || mode_ == MOPEN_READ || !prepareForWrite()) return false;
  if (!source.ensureHeader() || !source.ensureText()) return false;
  TextBuffer& control = *source.control_;
  TextBuffer& text = *source.text_;
  if (!control.moveGap(control.length()) || !text.moveGap(text.length())) return false;
  return MsgWriteMsg(handle_, 0, source.header_, wholeText(text), text.length(), text.length(), control.length(),
                     wholeText(control)) != -1;
}

bool MsgCursor::write(std::uint32_t totalLength) {
  if (!handle_ || mode_ == MOPEN_READ || copyFailed_ || !prepareForWrite()) return false;
  // A message being created has nothing to load: its absent parts start empty.
  const bool complete = mode_ == MOPEN_CREATE ? ensureText() : loadParts(kAllParts);
  if (!complete) return false;

  // After normalise each part is one NUL-terminated string whose length counts the NUL.
  if (!control_->moveGap(control_->length()) || !text_->moveGap(text_->length())) return false;
  const std::uint32_t textLength = text_->length();
  const std::uint32_t controlLength = control_->length();
  if (totalLength == 0) totalLength = textLength;

  return MsgWriteMsg(handle_, 0, header_, wholeText(*text_), textLength, totalLength,
                     controlLength, wholeText(*control_)) != -1;
}

}  // namespace quarix
