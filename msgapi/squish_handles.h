// squish_handles.h: the area and message handles of the Squish driver.
//
// A SquishArea is what MsgOpenArea hands out (its MSGA is the public part); it owns the base
// and keeps the reading cursor by UMSGID, so that a kill or another process's change moves
// cur_msg with the message it stood on.  A SquishMessage is one open message: a read view of
// a frame (header and control information loaded at open, text on demand), a new message
// being assembled for MOPEN_CREATE, or an existing one opened for rewriting.
#ifndef QUARIX_MSGAPI_SQUISH_HANDLES_H
#define QUARIX_MSGAPI_SQUISH_HANDLES_H

#include <cstdint>

#include "driver_handles.h"
#include "library_memory.h"
#include "quarix/msgapi.h"
#include "squish_base.h"
#include "squish_walked_frames.h"

namespace squish {

inline constexpr dword kAreaMagic = 0x48534153u;  // "SASH"
inline constexpr dword kMessageMagic = 0x4D534153u;  // "SASM"

class SquishMessage;

class SquishArea : public AreaHandle<SquishArea, SquishMessage, kAreaMagic> {
 public:
  SquishBase base;

  // Allocated through the MINF routines; null with msgapierr set.
  [[nodiscard]] static SquishArea* open(const char* path, word mode, word type, const ApiFuncs* api);
  // Closes the open messages and the base; false when one of those failed (msgapierr says).
  [[nodiscard]] bool closeAndDestroy();

  // Re-maps cur_msg from the remembered UMSGID and copies the counts into the MSGA.
  void publish();
  void setCurrent(dword n, UMSGID uid, dword ofs) {
    pub.cur_msg = n;
    publishedCur_ = n;
    curUid_ = uid;
    curOfs_ = ofs;
  }
  [[nodiscard]] word kill(dword n);
  [[nodiscard]] HMSG openMessage(word mode, dword n);
  // The read buffer of a closed message, handed to the next one opened: a walk opens and
  // closes a message per step and need not allocate one each time.
  mapi_mem::Buffer takeSparePrefix() { return static_cast<mapi_mem::Buffer&&>(sparePrefix_); }
  void keepSparePrefix(mapi_mem::Buffer& prefix) { keepSpare(sparePrefix_, prefix); }
  // Likewise the buffer a created message was assembled in, for the next message created.
  mapi_mem::Buffer takeSpareFrame() { return static_cast<mapi_mem::Buffer&&>(spareFrame_); }
  void keepSpareFrame(mapi_mem::Buffer& frame) { keepSpare(spareFrame_, frame); }

 private:
  // A read buffer larger than this (a message with a long control block), or the buffer of a
  // long message created, is not kept.
  static constexpr std::size_t kSpareBufferLimit = 64 * 1024;
  // Asked twice at every close of a message: inline.
  static void keepSpare(mapi_mem::Buffer& spare, mapi_mem::Buffer& buffer) {
    if (buffer.size() == 0 || buffer.size() > kSpareBufferLimit || buffer.size() <= spare.size()) return;
    spare = static_cast<mapi_mem::Buffer&&>(buffer);
  }

  mapi_mem::Buffer sparePrefix_;
  mapi_mem::Buffer spareFrame_;
  // Puts the cursor on message n of the index as it is now (0: before the first).
  void standOn(dword n);

  UMSGID curUid_ = 0;
  dword curOfs_ = 0;        // the frame of the current message: UMSGIDs may repeat in a damaged index
  dword publishedCur_ = 0;  // cur_msg as we last set it
  WalkedFrames walked_;     // what the present run of MSGNUM_NEXT/PREV opens has yielded
};

class SquishMessage : public MessageHandle<SquishMessage, SquishArea, kMessageMagic, kAreaMagic> {
 public:
  // Commits a message still being created; false when that failed (msgapierr says).
  [[nodiscard]] bool closeAndDestroy();
  void adoptPrefix(mapi_mem::Buffer&& prefix) { prefix_ = static_cast<mapi_mem::Buffer&&>(prefix); }

  // Loads the frame the index entry of a message names, for reading (or rewriting).
  [[nodiscard]] word load(const IndexEntry& entry, bool& stale);
  [[nodiscard]] dword read(XMSG* header, dword offset, dword bytes, byte* text, dword clen, byte* ctrl);
  [[nodiscard]] word write(word append, const XMSG* header, const byte* text, dword textlen,
                           dword totlen, dword clen, const byte* ctrl);
  dword textLength() const;
  dword controlLength() const;
  void setPos(dword pos) { curPos_ = pos; }
  dword pos() const { return curPos_; }
  UMSGID uid() const { return uid_; }
  dword frameOffset() const { return view_.ofs; }
  void markKilled() { killed_ = true; }

 private:
  [[nodiscard]] word beginCreate(const XMSG* header, dword textlen, dword totlen, dword clen, const byte* ctrl,
                                 bool textLent);
  // With text, the message's text is the caller's, lent for this call (see appendMessage).
  [[nodiscard]] word commit(const byte* text = nullptr);
  [[nodiscard]] word rewrite(word append, const XMSG* header, const byte* text, dword textlen,
                             dword clen, const byte* ctrl);
  [[nodiscard]] word reloadView();

  UMSGID uid_ = 0;
  bool killed_ = false;
  // Read view.
  FrameView view_;
  mapi_mem::Buffer prefix_;
  bool viewLoaded_ = false;
  dword curPos_ = 0;
  dword writePos_ = 0;
  // A message being created: the whole frame is assembled here and written in one go.
  mapi_mem::Buffer frame_;
  bool started_ = false;
  bool committed_ = false;
  dword createClen_ = 0;
  dword createTotal_ = 0;
  dword createText_ = 0;
};

}  // namespace squish

#endif
