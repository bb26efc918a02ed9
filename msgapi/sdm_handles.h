// sdm_handles.h: the area and message handles of the *.MSG driver.
//
// An SdmArea is what MsgOpenArea hands out (its MSGA is the public part).  It keeps the
// reading cursor as a UID (file number), so a kill or a rescan moves cur_msg with the message
// it stood on: after the current message is killed, cur_msg is the message before it and
// MSGNUM_NEXT yields the one after it.  An SdmMessage is one open message: a parsed copy of
// a file (read or rewrite), or a new message assembled in memory and published as a whole.
//
// Lengths: MsgGetTextLen and MsgGetCtrlLen count the converted text and control information
// plus one terminating NUL each (an empty part has length 1).
//
// Hostile files: a file shorter than the 190-byte header, larger than kMaxFileSize, or not a
// regular file fails to open with MERR_BADF (a walk steps over it); a text without a NUL runs
// to the end of the file, less one trailing 0x1A.
#ifndef QUARIX_MSGAPI_SDM_HANDLES_H
#define QUARIX_MSGAPI_SDM_HANDLES_H

#include <cstddef>
#include <cstdint>

#include "driver_handles.h"
#include "library_memory.h"
#include "quarix/msgapi.h"
#include "sdm_directory.h"

namespace sdm {

inline constexpr dword kAreaMagic = 0x41534D44u;     // "DMSA"
inline constexpr dword kMessageMagic = 0x4D534D44u;  // "DMSM"
// No FidoNet message comes near this; a bigger file is not read into memory.
inline constexpr std::size_t kMaxFileSize = 64u * 1024u * 1024u;

class SdmMessage;

class SdmArea : public AreaHandle<SdmArea, SdmMessage, kAreaMagic> {
 public:
  SdmDirectory dir;

  // Allocated through the MINF routines; null with msgapierr set.
  [[nodiscard]] static SdmArea* open(const char* path, word mode, word type, const ApiFuncs* api);
  // Refuses (MERR_EOPEN, area stays open) while messages are open.
  [[nodiscard]] bool closeAndDestroy();

  // Copies counts and the cursor position into the MSGA.
  void publish();
  [[nodiscard]] HMSG openMessage(word mode, dword n);
  [[nodiscard]] word kill(dword n);
  [[nodiscard]] word lock();
  [[nodiscard]] word unlock();
  bool echo() const { return (pub.type & MSGTYPE_ECHO) != 0; }

 private:
  dword curUid_ = 0;
  unsigned lockDepth_ = 0;
};

class SdmMessage : public MessageHandle<SdmMessage, SdmArea, kMessageMagic, kAreaMagic> {
 public:
  // Publishes a message still being created (unless a write of it failed); false when that
  // failed (msgapierr says).
  [[nodiscard]] bool closeAndDestroy();

  // Reads and converts the file of message n.
  [[nodiscard]] word load(dword n);
  [[nodiscard]] dword read(XMSG* header, dword offset, dword bytes, byte* text, dword clen, byte* ctrl);
  [[nodiscard]] word write(word append, const XMSG* header, const byte* text, dword textlen,
                           dword totlen, dword clen, const byte* ctrl);
  dword textLength() const;
  dword controlLength() const;
  void setPos(dword pos) { curPos_ = pos; }
  dword pos() const { return curPos_; }
  // A message this handle created is told by the number it was published under.
  dword uid() const { return mode_ == MOPEN_CREATE ? area_->dir.publishedUid(uid_) : uid_; }
  void markKilled() { killed_ = true; }

 private:
  [[nodiscard]] word parse();
  [[nodiscard]] word build(const XMSG& header, const unsigned char* ctrl, std::size_t clen,
                           const unsigned char* text1, std::size_t len1, const unsigned char* text2,
                           std::size_t len2, mapi_mem::Buffer& out, std::size_t& outLen) const;
  // Takes one write's parts of a message being created into memory.
  [[nodiscard]] word collect(word append, const XMSG* header, const byte* text, dword textlen,
                             dword totlen, dword clen, const byte* ctrl);
  [[nodiscard]] word publishNew();
  [[nodiscard]] word rewrite(word append, const XMSG* header, const byte* text, dword textlen,
                             dword clen, const byte* ctrl);
  [[nodiscard]] word adoptFile(mapi_mem::Buffer& file, std::size_t len);

  dword uid_ = 0;
  bool killed_ = false;
  dword curPos_ = 0;
  // The file as read (or as published), and its converted parts.
  bool loaded_ = false;
  mapi_mem::Buffer file_;
  std::size_t fileLen_ = 0;
  XMSG header_{};
  mapi_mem::Buffer ctrl_;  // ctrlLen_ bytes and a NUL
  std::size_t ctrlLen_ = 0;
  std::size_t textStart_ = 0;  // offset in file_
  std::size_t textLen_ = 0;    // up to the first NUL (or the end of the file)
  // A message being created.
  bool started_ = false;
  bool published_ = false;
  bool abandoned_ = false;  // a write failed and said so: the message is never published
  XMSG newHeader_{};
  mapi_mem::Buffer newCtrl_;
  std::size_t newCtrlLen_ = 0;
  mapi_mem::Buffer newText_;
  std::size_t newTextLen_ = 0;
  std::size_t newTotal_ = 0;
};

}  // namespace sdm

#endif
