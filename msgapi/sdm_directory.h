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
// Creating: new messages get the highest known number + 1, and never 1.  Each is written in
// full under a hidden temporary name in the same directory and joins the area's open batch
// (sdm_batch.h), which is listed under the numbers its messages are to get.  The batch ends
// when it holds kBatchBytes or its first message is kBatchMicros old, before any kill of the
// process reaches the disk (the durability barrier), at MsgLock, MsgUnlock and MsgCloseArea,
// and before the caller reads the area.  Then the batch's files are synced: all at once by one
// sync of their filesystem where the system reports its write-back errors (Linux), else one by
// one.  Then each is moved to its name by a rename that never replaces an existing name (a
// link and the removal of the temporary name where the filesystem has no such rename; a clash
// moves on to a number above the batch's); then the directory is synced once for the whole
// batch.  No name therefore reaches the disk before the bytes it names, and a crash leaves at
// most stale ".sdm-*.tmp" files, never a partial message under a message name.
// Failures: a create that fails, also when its own call ended the batch and that failed,
// leaves nothing new in the area.  A batch that fails to end after its creates were answered
// publishes what its syncs vouched for (a file whose sync failed is dropped, a failed sync of
// the folder keeps the names), says so to the call that ended it (or to the next finish() when
// a read ended it), and makes the barrier refuse every kill of the process until the area is
// closed.  Where the filesystem has no hard links the driver falls back to creating N.msg
// with O_EXCL and writing it in one call, synced at once.
//
// Killing: the kill is answered at once (the message leaves the list).  Without MsgLock it is
// written at once; under MsgLock its unlink waits for the batch of kills, which goes out right
// after copies made elsewhere became durable, when kKillBatchCount are waiting, and at
// MsgUnlock (or MsgCloseArea) at the latest.  Either way the barrier comes first, then the
// unlinks, then one sync of the directory.
#ifndef QUARIX_MSGAPI_SDM_DIRECTORY_H
#define QUARIX_MSGAPI_SDM_DIRECTORY_H

#include <cstddef>
#include <cstdint>

#include "durability_barrier.h"
#include "library_memory.h"
#include "platform_file.h"
#include "quarix/msgapi.h"
#include "sdm_batch.h"

namespace sdm {

// The names of other processes' temporary files that an open's listing met (sdm_directory.cpp).
struct StrandedNames;

class SdmDirectory {
 public:
  static constexpr std::uint64_t kBatchBytes = 4u << 20;
  static constexpr std::uint64_t kBatchMicros = 50000;
  static constexpr std::size_t kKillBatchCount = 4096;

  SdmDirectory() = default;
  SdmDirectory(const SdmDirectory&) = delete;
  SdmDirectory& operator=(const SdmDirectory&) = delete;
  ~SdmDirectory();

  // Opens (MSGAREA_NORMAL) or creates when missing (MSGAREA_CRIFNEC, MSGAREA_CREATE) the
  // directory and scans it.  Existing messages are never removed.
  [[nodiscard]] word open(const char* path, word mode, bool echoArea);
  // Reads the directory again (the open batch's creates are published first; its kills stay
  // out of the list).
  [[nodiscard]] word rescan() { return rescan(nullptr); }

  dword count() const { return count_; }
  dword uidAt(dword n) const;  // 1..count(); 0 outside
  // Messages whose UID is <= uid (the position of uid when it is listed).
  dword countAtOrBelow(dword uid) const;
  // UID_EXACT, UID_NEXT or UID_PREV lookup; 0 when none.
  dword findUid(dword uid, word type) const;
  // The full path of message n into out (NUL-terminated); false when out of memory.
  [[nodiscard]] bool pathOf(dword n, mapi_mem::Buffer& out) const;

  // Drops message n from the list; its file goes at once, or with the next batch of kills
  // when gather (under MsgLock); a batch that goes out in this call answers its error here.
  [[nodiscard]] word remove(dword n, bool gather);
  // Drops message n from the list (its file has gone).
  void forget(dword n);
  // Whether message n's name is still in the folder (also as a symbolic link to nothing).
  [[nodiscard]] bool entryPresent(dword n) const;

  // Writes a new message file with the given bytes into the open batch; uid is the number
  // it is listed under (publishedUid tells the one it got once a clash moved it).
  [[nodiscard]] word create(const unsigned char* data, std::size_t len, dword& uid);
  bool isBatched(dword uid) const { return batch_.isCreated(uid); }
  // Ends the open batch of creates: the messages are synced and get their names.
  [[nodiscard]] word publishCreated();
  // Before a read of the area: the batch's messages get their names; a failure is told by the
  // next finish().
  void publishBeforeReading();
  // Ends both batches (creates, then kills); the first error, or one a read could not tell.
  [[nodiscard]] word finish();
  // The number a message this handle created was published under (uid when no clash moved it).
  [[nodiscard]] dword publishedUid(dword uid) const;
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

  // rescan, also collecting into stranded (when given) the names of other processes'
  // temporary files, for the open to look at once the listing is over.
  [[nodiscard]] word rescan(StrandedNames* stranded);
  // The listing's visitor of rescan: one directory entry into the list being built.
  static bool takeListed(void* context, const char* name, std::size_t length);
  // Removes those of the collected temporary files that a process which died with a batch
  // open left behind: nobody has written them for an hour.
  void removeStrandedTemporaries(const StrandedNames& stranded) const;
  [[nodiscard]] bool addEntry(dword uid, const char* name, std::size_t len, std::uint8_t rank,
                              mapi_mem::Buffer& entries, dword& count, mapi_mem::Buffer& names,
                              std::size_t& namesUsed) const;
  [[nodiscard]] bool joinPath(const char* name, std::size_t len, mapi_mem::Buffer& out) const;
  // Writes a whole file under a new temporary name; synced unless it waits for its batch.
  [[nodiscard]] word writeTemporary(const unsigned char* data, std::size_t len, mapi_mem::Buffer& tmpPath,
                                    bool sync, unsigned& serial);
  [[nodiscard]] bool temporaryPath(unsigned serial, mapi_mem::Buffer& out) const;
  // Moves the synced temporary file to the message name `want`, or the next free one above the
  // batch when that is taken; target is that name's path.  The temporary name is gone after
  // a success.
  [[nodiscard]] word publishAs(const mapi_mem::Buffer& tmpPath, dword want, dword& uid, mapi_mem::Buffer& target);
  // Without hard links: the temporary file's bytes under target, created exclusively, written
  // and synced; Error::none, or why not (Error::exists: the name is taken).
  [[nodiscard]] static mapi_os::Error copyUnder(const char* target, const char* tmp);
  // The whole create at once, where the filesystem has no hard links.
  [[nodiscard]] word createUnbatched(const unsigned char* data, std::size_t len, dword& uid);
  // A create reported as failed leaves nothing: its name, if it got one, goes again.
  void takeBack(dword uid);
  // Writes the batch of kills (see the order above); a file already gone counts as an error
  // only when reportGone (a kill on its own).
  [[nodiscard]] word flushKills(bool reportGone);
  // A process forked with an open batch leaves its parent's files alone.
  void dropInheritedBatch();
  void forgetUid(dword uid);
  // The barrier's routine: ends the batch of creates.
  static word syncCreated(void* self);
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
  // Made at the open, large enough for any name the batches write: ending a batch takes no
  // memory, so a batch whose messages were answered never fails for want of it.
  mapi_mem::Buffer tmpName_, targetName_, killPath_;
  SdmBatch batch_;
  int syncHandle_ = -1;  // openFileSystemSync's handle for the open batch of creates
  // A clash at publishing moved a created message to another number (rare: another program
  // took the number meanwhile): pairs of dwords, the number told, the number got.
  mapi_mem::Buffer renumbered_;
  std::size_t renumberings_ = 0;
  std::uint64_t killsFlushedAt_ = 0;  // the barrier's generation when kills were last written
  std::uint64_t killsQueuedAtLosses_ = 0;  // the barrier's loss count when the first was queued
  word unreported_ = MERR_NONE;       // a batch that failed to end where no caller heard of it
  // Marked lost when a batch fails to end after its creates were answered.
  mapi_durability::DurableWriter durable_{&SdmDirectory::syncCreated, this};
};

}  // namespace sdm

#endif
