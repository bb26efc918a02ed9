// sdm_directory.h: the message files of one *.MSG area, by number.
//
// Message numbers are positions 1..count() in the sorted list of file numbers; the UID of a
// message is its file number, which never changes.  The list is what the last scan saw, plus
// what this handle created and minus what it killed.
//
// 1.msg as a high-water-mark file: in an area opened as echomail 1.msg is always the HWM file
// (never a message); in other areas it is the HWM file when its header carries a known HWM
// marker (see isHighWaterHeader), and a message otherwise.  The HWM file is not listed.
//
// Creating: new messages get the highest known number + 1, and never 1.  The whole file is
// written under a hidden temporary name in the same directory and synced, then published
// with link(), which never replaces an existing name (a clash moves on to the next number),
// then the temporary name is removed and the directory synced.  A crash therefore leaves at
// most a stale ".sdm-*.tmp" file, never a partial message under a message name.  A failure
// before the link removes the temporary file; when the directory sync after it fails, the new
// name is removed again, so a create reported as failed leaves nothing new in the area.  Where the
// filesystem has no hard links the driver falls back to creating N.msg with O_EXCL and
// writing it in one call.
#ifndef QUARIX_MSGAPI_SDM_DIRECTORY_H
#define QUARIX_MSGAPI_SDM_DIRECTORY_H

#include <cstddef>
#include <cstdint>

#include "memory.h"
#include "quarix/msgapi.h"

namespace sdm {

class SdmDirectory {
 public:
  // Opens (MSGAREA_NORMAL) or creates when missing (MSGAREA_CRIFNEC, MSGAREA_CREATE) the
  // directory and scans it.  Existing messages are never removed.
  [[nodiscard]] word open(const char* path, word mode, bool echoArea);
  // Reads the directory again.
  [[nodiscard]] word rescan();

  dword count() const { return count_; }
  dword uidAt(dword n) const;  // 1..count(); 0 outside
  // Messages whose UID is <= uid (the position of uid when it is listed).
  dword countAtOrBelow(dword uid) const;
  // UID_EXACT, UID_NEXT or UID_PREV lookup; 0 when none.
  dword findUid(dword uid, word type) const;
  // The full path of message n into out (NUL-terminated); false when out of memory.
  [[nodiscard]] bool pathOf(dword n, mapi_mem::Buffer& out) const;

  // Unlinks message n and drops it from the list.
  [[nodiscard]] word remove(dword n);
  // Drops message n from the list (its file has gone).
  void forget(dword n);
  // Whether message n's name is still in the folder (also as a symbolic link to nothing).
  [[nodiscard]] bool entryPresent(dword n) const;

  // Publishes a new message file with the given bytes; uid is the number it got.
  [[nodiscard]] word create(const unsigned char* data, std::size_t len, dword& uid);
  // Replaces the file of message n as a whole (temporary file, then rename over it).
  [[nodiscard]] word replace(dword n, const unsigned char* data, std::size_t len);

  dword nextUid() const;  // what create would try first
  dword highWater() const { return highWater_; }  // a UID, 0 when there is no HWM file
  [[nodiscard]] word setHighWater(dword uid);

 private:
  struct Entry {
    dword uid;
    std::uint32_t nameOffset;  // in names_
    std::uint16_t nameLength;
    std::uint8_t rank;         // 0 canonical "N.msg", 1 lower-case extension, 2 other
  };

  // The listing's visitor of rescan: one directory entry into the list being built.
  static bool takeListed(void* context, const char* name, std::size_t length);
  [[nodiscard]] bool addEntry(dword uid, const char* name, std::size_t len, std::uint8_t rank,
                              mapi_mem::Buffer& entries, dword& count, mapi_mem::Buffer& names,
                              std::size_t& namesUsed) const;
  [[nodiscard]] bool joinPath(const char* name, std::size_t len, mapi_mem::Buffer& out) const;
  [[nodiscard]] word writeTemporary(const unsigned char* data, std::size_t len, mapi_mem::Buffer& tmpPath);
  // Gives the synced temporary file the next free message name; target is that name's path.
  [[nodiscard]] word publishAs(const mapi_mem::Buffer& tmpPath, const unsigned char* data,
                               std::size_t len, dword& uid, mapi_mem::Buffer& target);
  [[nodiscard]] word insertCreated(dword uid);
  void readHighWater(dword count);
  const Entry* entries() const { return reinterpret_cast<const Entry*>(entries_.data()); }
  Entry* entries() { return reinterpret_cast<Entry*>(entries_.data()); }

  mapi_mem::Buffer path_;   // NUL-terminated, without a trailing separator
  std::size_t pathLen_ = 0;
  bool echo_ = false;
  mapi_mem::Buffer entries_;  // Entry[count_], sorted by uid
  dword count_ = 0;
  mapi_mem::Buffer names_;
  std::size_t namesUsed_ = 0;
  dword highest_ = 0;        // highest file number seen, 1.msg included
  bool hwmFile_ = false;     // 1.msg is a high-water-mark file
  bool hwmMarked_ = false;   // ... and carries a known marker (ours to rewrite)
  mapi_mem::Buffer hwmPath_;
  dword highWater_ = 0;
  bool noLinks_ = false;     // the filesystem refused link(): O_EXCL create instead
  unsigned tmpSerial_ = 0;
};

}  // namespace sdm

#endif
