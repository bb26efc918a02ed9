// sdm_directory.cpp: scanning, numbering, creating and removing the files of a *.MSG area.
#include "sdm_directory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "durability_barrier.h"
#include "le_bytes.h"
#include "platform_file.h"
#include "sdm_format.h"

namespace sdm {
namespace {

word accessError(word otherwise) {
  switch (mapi_os::lastError()) {
    case mapi_os::Error::noEntry: return MERR_NOENT;
    case mapi_os::Error::access: return MERR_EACCES;
    case mapi_os::Error::noSpace: return MERR_NODS;
    default: return otherwise;
  }
}

const char* cstr(const mapi_mem::Buffer& b) { return reinterpret_cast<const char*>(b.data()); }

// Grows a buffer to at least need bytes, doubling; false when memory runs out.
bool reserve(mapi_mem::Buffer& b, std::size_t need) {
  if (b.size() >= need) return true;
  std::size_t size = b.size() ? b.size() : 256;
  while (size < need) size *= 2;
  return b.resize(size);
}

// A temporary file of another process that nobody has written for this long is a leftover of
// a process that died with a batch open: a batch lives for a fraction of a second.  Removing
// one loses nothing: a copy is published before the kill of its original is written, so the
// original of an unpublished copy is still in its area.
constexpr std::int64_t kStrandedAfterSeconds = 3600;

// Whether the name is one that temporaryPath makes, ".sdm-<process>-<serial>.tmp"; process is
// the number it carries.
bool parseTemporaryName(const char* name, std::size_t len, std::uint64_t& process) {
  constexpr std::size_t kPrefix = 5, kSuffix = 4, kMaxDigits = 19;
  if (len < kPrefix + 3 + kSuffix || std::memcmp(name, ".sdm-", kPrefix) != 0 ||
      std::memcmp(name + len - kSuffix, ".tmp", kSuffix) != 0) {
    return false;
  }
  const std::size_t end = len - kSuffix;
  auto digitsFrom = [&](std::size_t i, std::uint64_t& value) {
    const std::size_t first = i;
    for (value = 0; i < end && name[i] >= '0' && name[i] <= '9' && i - first < kMaxDigits; ++i) {
      value = value * 10 + static_cast<std::uint64_t>(name[i] - '0');
    }
    return i == first ? 0 : i;
  };
  std::uint64_t serial = 0;
  const std::size_t dash = digitsFrom(kPrefix, process);
  if (dash == 0 || dash >= end || name[dash] != '-') return false;
  return digitsFrom(dash + 1, serial) == end;
}

constexpr int kCreateAttempts = 100000;
// Room for a separator, a message or temporary file name and its NUL, past the folder's path.
constexpr std::size_t kNameRoom = 72;

}  // namespace

// The names of the temporary files of other processes, each with its NUL.
struct StrandedNames {
  std::uint64_t ownProcess;
  mapi_mem::Buffer names;
  std::size_t used = 0;

  void note(const char* name, std::size_t length) {
    std::uint64_t process = 0;
    if (!parseTemporaryName(name, length, process) || process == ownProcess) return;
    if (!reserve(names, used + length + 1)) return;  // no room: it waits for another open
    std::memcpy(names.data() + used, name, length);
    names.data()[used + length] = 0;
    used += length + 1;
  }
};

word SdmDirectory::open(const char* path, word mode, bool echoArea) {
  std::size_t len = std::strlen(path);
  const std::size_t root = mapi_os::rootLength(path);
  while (len > root && len > 1 && mapi_os::isPathSeparator(path[len - 1])) --len;
  if (!path_.resize(len + 1)) return MERR_NOMEM;
  std::memcpy(path_.data(), path, len);
  path_.data()[len] = 0;
  pathLen_ = len;
  echo_ = echoArea;
  if (!tmpName_.resize(len + kNameRoom) || !targetName_.resize(len + kNameRoom) ||
      !killPath_.resize(len + kNameRoom)) {
    return MERR_NOMEM;
  }
  const char* dir = reinterpret_cast<const char*>(path_.data());
  if (!mapi_os::isDirectory(dir)) {
    if (mapi_os::pathExists(dir)) return MERR_BADF;  // a file where the area should be
    if (mode == MSGAREA_NORMAL) return MERR_NOENT;
    if (!mapi_os::makeDirectories(dir)) return MERR_NOENT;
  }
  // The stranded files are looked at once the listing is over: a folder is not changed while
  // it is being listed.
  StrandedNames stranded{mapi_os::processId(), {}, 0};
  const word err = rescan(&stranded);
  removeStrandedTemporaries(stranded);
  return err;
}


void SdmDirectory::removeStrandedTemporaries(const StrandedNames& stranded) const {
  mapi_mem::Buffer path;
  for (std::size_t at = 0; at < stranded.used;) {
    const char* name = reinterpret_cast<const char*>(stranded.names.data() + at);
    const std::size_t length = std::strlen(name);
    at += length + 1;
    // Without room for the path, or where the file cannot be removed (a folder we may only
    // read), it stays: it is no message, and nothing reads it.
    if (!joinPath(name, length, path)) return;
    if (mapi_os::secondsSinceWritten(cstr(path)) >= kStrandedAfterSeconds) (void)mapi_os::removeFile(cstr(path));
  }
}

bool SdmDirectory::addEntry(dword uid, const char* name, std::size_t len, std::uint8_t rank,
                            mapi_mem::Buffer& entries, dword& count, mapi_mem::Buffer& names,
                            std::size_t& namesUsed) const {
  if (len > 0xFFFFu || namesUsed + len > 0xFFFFFFFFu) return true;  // no such names in practice
  if (!reserve(entries, (static_cast<std::size_t>(count) + 1) * sizeof(Entry))) return false;
  if (!reserve(names, namesUsed + len)) return false;
  std::memcpy(names.data() + namesUsed, name, len);
  Entry e{uid, static_cast<std::uint32_t>(namesUsed), static_cast<std::uint16_t>(len), rank};
  std::memcpy(entries.data() + static_cast<std::size_t>(count) * sizeof(Entry), &e, sizeof e);
  namesUsed += len;
  ++count;
  return true;
}

namespace {

// What the listing of a rescan collects, entry by entry.
struct Listing {
  const SdmDirectory* directory;
  mapi_mem::Buffer entries, names;
  dword count = 0;
  std::size_t namesUsed = 0;
  bool outOfMemory = false;
  StrandedNames* stranded = nullptr;  // also collects these, when given
};

}  // namespace

bool SdmDirectory::takeListed(void* context, const char* name, std::size_t length) {
  auto& listing = *static_cast<Listing*>(context);
  dword uid = 0;
  bool canonical = false;
  if (!parseMessageName(name, uid, canonical)) {
    if (listing.stranded) listing.stranded->note(name, length);
    return true;
  }
  const std::uint8_t rank = canonical ? 0 : (length >= 4 && std::memcmp(name + length - 4, ".msg", 4) == 0 ? 1 : 2);
  if (!listing.directory->addEntry(uid, name, length, rank, listing.entries, listing.count, listing.names,
                                   listing.namesUsed)) {
    listing.outOfMemory = true;
    return false;
  }
  return true;
}

bool SdmDirectory::entryPresent(dword n) const {
  mapi_mem::Buffer path;
  // Without memory for the name, keeping the entry is the safe answer.
  if (!pathOf(n, path)) return n != 0 && n <= count();
  return mapi_os::entryExists(reinterpret_cast<const char*>(path.data()));
}

word SdmDirectory::rescan(StrandedNames* stranded) {
  // The batch's messages have no names in the folder yet: published first, so that the
  // listing shows them.
  publishBeforeReading();
  Listing listing{this, {}, {}, 0, 0, false, stranded};
  if (!mapi_os::listDirectory(reinterpret_cast<const char*>(path_.data()), &SdmDirectory::takeListed, &listing)) {
    return listing.outOfMemory ? MERR_NOMEM : accessError(MERR_BADF);
  }
  mapi_mem::Buffer& entries = listing.entries;
  mapi_mem::Buffer& names = listing.names;
  const dword count = listing.count;
  const std::size_t namesUsed = listing.namesUsed;
  Entry* e = reinterpret_cast<Entry*>(entries.data());
  const unsigned char* pool = names.data();
  // Two names for one number (12.msg and 12.MSG, or 0012.msg): the name we would write wins.
  std::sort(e, e + count, [pool](const Entry& a, const Entry& b) {
    if (a.uid != b.uid) return a.uid < b.uid;
    if (a.rank != b.rank) return a.rank < b.rank;
    int c = std::memcmp(pool + a.nameOffset, pool + b.nameOffset, std::min(a.nameLength, b.nameLength));
    return c != 0 ? c < 0 : a.nameLength < b.nameLength;
  });
  dword kept = 0;
  for (dword i = 0; i < count; ++i) {
    if (kept > 0 && e[kept - 1].uid == e[i].uid) continue;
    if (batch_.kills() > 0 && batch_.isKilled(e[i].uid)) continue;  // answered as killed already
    e[kept++] = e[i];
  }
  entries_ = std::move(entries);
  names_ = std::move(names);
  count_ = kept;
  namesUsed_ = namesUsed;
  if (kept > 0) highest_ = std::max(highest_, e[kept - 1].uid);
  readHighWater(kept);
  return MERR_NONE;
}

void SdmDirectory::readHighWater(dword count) {
  hwmFile_ = false;
  highWater_ = 0;
  if (count == 0 || entries()[0].uid != 1) return;
  mapi_mem::Buffer path;
  unsigned char header[kHeaderSize];
  std::int64_t got = -1;
  if (pathOf(1, path)) {
    int fd = mapi_os::openFile(reinterpret_cast<const char*>(path.data()), mapi_os::kRead);
    if (fd >= 0) {
      got = mapi_os::readAt(fd, 0, header, sizeof header);
      (void)mapi_os::closeFile(fd);  // read-only: nothing to lose
    }
  }
  bool marked = got == static_cast<std::int64_t>(sizeof header) && isHighWaterHeader(header);
  if (!marked && !echo_) return;  // an ordinary message 1 of a netmail-type area
  hwmFile_ = true;
  hwmMarked_ = marked;
  if (got == static_cast<std::int64_t>(sizeof header)) highWater_ = le::get16(header + 184);
  if (path.size() == 0 || !hwmPath_.resize(path.size())) {
    hwmMarked_ = false;  // cannot rewrite it without its name
  } else {
    std::memcpy(hwmPath_.data(), path.data(), path.size());
  }
  forget(1);
}

dword SdmDirectory::uidAt(dword n) const {
  if (n == 0 || n > count_) return 0;
  return entries()[n - 1].uid;
}

dword SdmDirectory::countAtOrBelow(dword uid) const {
  const Entry* e = entries();
  const Entry* end = std::upper_bound(e, e + count_, uid, [](dword u, const Entry& x) { return u < x.uid; });
  return static_cast<dword>(end - e);
}

dword SdmDirectory::findUid(dword uid, word type) const {
  if (uid == 0) return 0;
  dword atOrBelow = countAtOrBelow(uid);
  bool exact = atOrBelow > 0 && entries()[atOrBelow - 1].uid == uid;
  if (exact) return atOrBelow;
  if (type == UID_NEXT) return atOrBelow < count_ ? atOrBelow + 1 : 0;
  if (type == UID_PREV) return atOrBelow;
  return 0;
}

bool SdmDirectory::joinPath(const char* name, std::size_t len, mapi_mem::Buffer& out) const {
  // A root ("/", "C:\\") or a bare drive ("C:") takes the name without another separator.
  const char* dir = reinterpret_cast<const char*>(path_.data());
  const bool bare = pathLen_ == mapi_os::rootLength(dir) && pathLen_ > 0;
  const std::size_t sep = bare ? 0 : 1;
  // A buffer that is large enough is used as it is: the batch's names are made in buffers
  // taken at the open, so that ending a batch needs no memory.
  const std::size_t need = pathLen_ + sep + len + 1;
  if (out.size() < need && !out.resize(need)) return false;
  std::memcpy(out.data(), path_.data(), pathLen_);
  if (sep) out.data()[pathLen_] = static_cast<unsigned char>(mapi_os::kPathSeparator);
  std::memcpy(out.data() + pathLen_ + sep, name, len);
  out.data()[pathLen_ + sep + len] = 0;
  return true;
}

bool SdmDirectory::pathOf(dword n, mapi_mem::Buffer& out) const {
  if (n == 0 || n > count_) return false;
  const Entry& e = entries()[n - 1];
  return joinPath(reinterpret_cast<const char*>(names_.data() + e.nameOffset), e.nameLength, out);
}

void SdmDirectory::forget(dword n) {
  if (n == 0 || n > count_) return;
  Entry* e = entries();
  std::memmove(e + n - 1, e + n, (count_ - n) * sizeof(Entry));
  --count_;
}

word SdmDirectory::remove(dword n, bool gather) {
  if (n == 0 || n > count_) return MERR_NOENT;
  dropInheritedBatch();
  if (const dword uid = uidAt(n); batch_.isCreated(uid)) {
    // A message of the open batch is published first: its name is known only then.
    word err = publishCreated();
    n = findUid(publishedUid(uid), UID_EXACT);
    if (n == 0) return err != MERR_NONE ? err : MERR_NOENT;
  }
  const Entry& e = entries()[n - 1];
  if (batch_.kills() == 0) killsQueuedAtLosses_ = mapi_durability::DurabilityBarrier::losses();
  if (!batch_.addKill(e.uid, reinterpret_cast<const char*>(names_.data() + e.nameOffset), e.nameLength)) {
    return MERR_NOMEM;
  }
  forget(n);
  // Kills that stand for copies made durable since the last batch of kills go out now: the
  // barrier costs nothing then, and an interrupted run leaves few messages in both areas.
  const std::uint64_t generation = mapi_durability::DurabilityBarrier::generation();
  const bool copiesDurable = generation != killsFlushedAt_ && !mapi_durability::DurabilityBarrier::pending();
  if (!gather || copiesDurable || batch_.kills() >= kKillBatchCount) return flushKills(!gather);
  return MERR_NONE;
}

word SdmDirectory::flushKills(bool reportGone) {
  dropInheritedBatch();
  if (batch_.kills() == 0) return MERR_NONE;
  // The copies this process made elsewhere reach the disk before any of their originals
  // leaves; a writer that dropped answered creates since the first of these kills was queued
  // may have dropped their copies, and none of them goes out.
  word err = mapi_durability::DurabilityBarrier::losses() != killsQueuedAtLosses_
                 ? MERR_NODS
                 : mapi_durability::DurabilityBarrier::settle();
  killsFlushedAt_ = mapi_durability::DurabilityBarrier::generation();
  if (err != MERR_NONE) {
    batch_.clearKills();
    (void)rescan();  // they stay messages, and the list shows them again
    return err;
  }
  bool kept = false;
  mapi_mem::Buffer& path = killPath_;
  for (std::size_t i = 0; i < batch_.kills(); ++i) {
    if (!joinPath(batch_.killName(i), batch_.kill(i).nameLength, path)) {
      kept = true;
      if (err == MERR_NONE) err = MERR_NOMEM;
      continue;
    }
    if (mapi_os::removeFile(reinterpret_cast<const char*>(path.data()))) continue;
    if (mapi_os::lastError() == mapi_os::Error::noEntry) {
      // Another program killed it first: what the kill wanted, told only to a kill of its own.
      if (reportGone && err == MERR_NONE) err = MERR_NOENT;
      continue;
    }
    kept = true;
    if (err == MERR_NONE) err = mapi_os::lastError() == mapi_os::Error::access ? MERR_EACCES : MERR_NOENT;
  }
  batch_.clearKills();
  // One sync for the whole batch: until then a power loss may bring some of them back, never
  // take a copy away.
  if (!mapi_os::syncDirectory(reinterpret_cast<const char*>(path_.data())) && err == MERR_NONE) err = MERR_NODS;
  if (kept) (void)rescan();  // the files that stay are messages again
  return err;
}

dword SdmDirectory::nextUid() const {
  // 1.msg belongs to the high-water mark of echomail readers: never a new message.
  return std::max<dword>(highest_, 1) + 1;
}

bool SdmDirectory::temporaryPath(unsigned serial, mapi_mem::Buffer& out) const {
  char name[kNameRoom - 8];
  std::snprintf(name, sizeof name, ".sdm-%lu-%u.tmp", mapi_os::processId(), serial);
  return joinPath(name, std::strlen(name), out);
}

word SdmDirectory::writeTemporary(const unsigned char* data, std::size_t len, mapi_mem::Buffer& tmpPath,
                                  bool sync, unsigned& serial) {
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    serial = tmpSerial_++;
    if (!temporaryPath(serial, tmpPath)) return MERR_NOMEM;
    fd = mapi_os::openFile(reinterpret_cast<const char*>(tmpPath.data()),
                           mapi_os::kWrite | mapi_os::kCreate | mapi_os::kExclusive);
    if (fd < 0 && mapi_os::lastError() != mapi_os::Error::exists) return accessError(MERR_BADF);
  }
  if (fd < 0) return MERR_BADF;
  bool ok = mapi_os::writeAt(fd, 0, data, len);
  if (ok && sync) ok = mapi_os::syncFile(fd);
  ok = mapi_os::closeFile(fd) && ok;
  if (!ok) {
    (void)mapi_os::removeFile(reinterpret_cast<const char*>(tmpPath.data()));  // never published
    return MERR_NODS;
  }
  return MERR_NONE;
}

mapi_os::Error SdmDirectory::copyUnder(const char* target, const char* tmp) {
  mapi_mem::Buffer bytes;
  int in = mapi_os::openFile(tmp, mapi_os::kRead);
  if (in < 0) return mapi_os::lastError();
  const std::int64_t size = mapi_os::fileSize(in);
  std::int64_t got = -1;
  if (size >= 0 && bytes.resize(static_cast<std::size_t>(size) + 1)) {
    got = mapi_os::readAt(in, 0, bytes.data(), static_cast<std::size_t>(size));
  }
  (void)mapi_os::closeFile(in);  // read-only: nothing to lose
  if (got != size) return mapi_os::Error::other;
  int fd = mapi_os::openFile(target, mapi_os::kWrite | mapi_os::kCreate | mapi_os::kExclusive);
  if (fd < 0) return mapi_os::lastError();
  bool ok = mapi_os::writeAt(fd, 0, bytes.data(), static_cast<std::size_t>(size)) && mapi_os::syncFile(fd);
  ok = mapi_os::closeFile(fd) && ok;
  if (ok) return mapi_os::Error::none;
  (void)mapi_os::removeFile(target);  // a partial message must not stay under its name
  return mapi_os::Error::noSpace;
}

word SdmDirectory::publishAs(const mapi_mem::Buffer& tmpPath, dword want, dword& uid, mapi_mem::Buffer& target) {
  const char* tmp = reinterpret_cast<const char*>(tmpPath.data());
  dword n = want;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    if (n == 0 || n > 0xFFFFFFFEu) return MERR_FULL;  // the numbers are used up
    char name[24];
    std::snprintf(name, sizeof name, "%lu.msg", static_cast<unsigned long>(n));
    if (!joinPath(name, std::strlen(name), target)) return MERR_NOMEM;
    const char* to = reinterpret_cast<const char*>(target.data());
    if (!noLinks_) {
      if (mapi_os::moveFileNoReplace(tmp, to)) {
        uid = n;
        return MERR_NONE;
      }
      mapi_os::Error e = mapi_os::lastError();
      if (e == mapi_os::Error::noSpace) return MERR_NODS;
      if (e == mapi_os::Error::noEntry) return MERR_NOENT;  // the temporary file went away
      if (e != mapi_os::Error::exists) noLinks_ = true;  // no hard links here: exclusive create from now on
    }
    if (noLinks_) {
      const mapi_os::Error e = copyUnder(to, tmp);
      if (e == mapi_os::Error::none) {
        (void)mapi_os::removeFile(tmp);  // the message has its own file now
        uid = n;
        return MERR_NONE;
      }
      if (e == mapi_os::Error::noEntry) return MERR_NOENT;
      if (e == mapi_os::Error::access) return MERR_EACCES;
      if (e != mapi_os::Error::exists) return MERR_NODS;
    }
    // Taken by another program: the next number above everything this area has handed out,
    // so that no other message of the batch loses its number.
    n = n == want ? std::max(highest_, want) + 1 : n + 1;
  }
  return MERR_BADF;
}

word SdmDirectory::insertCreated(dword uid) {
  char name[24];
  std::snprintf(name, sizeof name, "%lu.msg", static_cast<unsigned long>(uid));
  std::size_t len = std::strlen(name);
  if (!reserve(entries_, (static_cast<std::size_t>(count_) + 1) * sizeof(Entry)) ||
      !reserve(names_, namesUsed_ + len)) {
    return MERR_NOMEM;
  }
  std::memcpy(names_.data() + namesUsed_, name, len);
  Entry e{uid, static_cast<std::uint32_t>(namesUsed_), static_cast<std::uint16_t>(len), 0};
  namesUsed_ += len;
  dword at = countAtOrBelow(uid);
  Entry* all = entries();
  std::memmove(all + at + 1, all + at, (count_ - at) * sizeof(Entry));
  all[at] = e;
  ++count_;
  return MERR_NONE;
}

void SdmDirectory::forgetUid(dword uid) {
  if (dword n = findUid(uid, UID_EXACT)) forget(n);
}

word SdmDirectory::create(const unsigned char* data, std::size_t len, dword& uid) {
  if (noLinks_) return createUnbatched(data, len, uid);
  dropInheritedBatch();
  const dword n = nextUid();
  if (n > 0xFFFFFFFEu) return MERR_FULL;  // the numbers are used up
  // Every byte is written under the temporary name before the message is listed: whatever
  // fails up to the end of its batch leaves no file under a message name.
  // A batch's files are best made durable by one sync of their filesystem, whose handle must
  // be taken before the first of them is written.
  if (batch_.creates() == 0 && syncHandle_ < 0) syncHandle_ = mapi_os::openFileSystemSync(cstr(path_));
  mapi_mem::Buffer& tmp = tmpName_;
  unsigned serial = 0;
  word err = writeTemporary(data, len, tmp, false, serial);
  if (err != MERR_NONE) return err;
  if (insertCreated(n) != MERR_NONE) {
    (void)mapi_os::removeFile(reinterpret_cast<const char*>(tmp.data()));
    return MERR_NOMEM;
  }
  if (!batch_.addCreate(n, serial, len)) {
    forgetUid(n);
    (void)mapi_os::removeFile(reinterpret_cast<const char*>(tmp.data()));
    return MERR_NOMEM;
  }
  highest_ = n;
  mapi_durability::DurabilityBarrier::enlist(durable_);
  uid = n;
  const std::uint64_t limit = mapi_os::batchBytesOverride();
  if (!batch_.createsDue(limit ? limit : kBatchBytes, mapi_os::batchMicros(kBatchMicros))) return MERR_NONE;
  err = publishCreated();
  if (err != MERR_NONE) takeBack(n);
  return err;
}

void SdmDirectory::takeBack(dword uid) {
  const dword n = findUid(publishedUid(uid), UID_EXACT);
  mapi_mem::Buffer path;
  if (n == 0 || !pathOf(n, path)) return;
  // Reported as failed, so the caller keeps its original and may copy it again later: the
  // name is taken back, or the area would hold that message twice.
  (void)mapi_os::removeFile(reinterpret_cast<const char*>(path.data()));
  (void)mapi_os::syncDirectory(reinterpret_cast<const char*>(path_.data()));  // failing already
  forget(n);
}

word SdmDirectory::publishCreated() {
  dropInheritedBatch();
  if (batch_.creates() == 0) return MERR_NONE;
  word err = MERR_NONE;
  mapi_mem::Buffer& tmp = tmpName_;
  mapi_mem::Buffer& target = targetName_;
  // The files' bytes are on disk before any of their names can be: a name that a power loss
  // keeps must not show a file it cut short.  One sync of the filesystem does it for the whole
  // batch with one journal commit, where it reports write-back errors; elsewhere each file is
  // synced (and each sync may cost a commit of its own).
  const int wholeSync = syncHandle_;
  syncHandle_ = -1;
  const bool allSynced = wholeSync >= 0 && mapi_os::syncFileSystem(wholeSync);
  mapi_os::closeFileSystemSync(wholeSync);
  for (std::size_t i = 0; i < batch_.creates(); ++i) {
    const PendingCreate& p = batch_.create(i);
    if (!temporaryPath(p.serial, tmp)) {  // not reached: the buffer was sized at the open
      forgetUid(p.uid);
      if (err == MERR_NONE) err = MERR_NOMEM;
      continue;
    }
    const char* from = reinterpret_cast<const char*>(tmp.data());
    bool synced = allSynced;
    if (allSynced) {
      mapi_os::recordSynced(from);
    } else if (wholeSync < 0) {
      int fd = mapi_os::openFile(from, mapi_os::kWrite);
      synced = fd >= 0 && mapi_os::syncFile(fd);
      if (fd >= 0) synced = mapi_os::closeFile(fd) && synced;
    }
    word step = synced ? MERR_NONE : MERR_NODS;
    dword got = 0;
    if (step == MERR_NONE) step = publishAs(tmp, p.uid, got, target);
    if (step != MERR_NONE) {
      (void)mapi_os::removeFile(from);  // never published
      forgetUid(p.uid);
      if (err == MERR_NONE) err = step;
      continue;
    }
    highest_ = std::max(highest_, got);
    if (got != p.uid) {
      // Another program took the number: the message is listed and told by the one it got.
      forgetUid(p.uid);
      if (!reserve(renumbered_, (renumberings_ + 1) * 2 * sizeof(dword))) {
        // Its handle would go on naming the other program's message: it is not stored.
        (void)mapi_os::removeFile(reinterpret_cast<const char*>(target.data()));
        if (err == MERR_NONE) err = MERR_NOMEM;
        continue;
      }
      const dword pair[2] = {p.uid, got};
      std::memcpy(renumbered_.data() + renumberings_ * sizeof pair, pair, sizeof pair);
      ++renumberings_;
      if (insertCreated(got) != MERR_NONE && err == MERR_NONE) err = MERR_NOMEM;  // a rescan lists it
    }
  }
  batch_.clearCreates();
  // One sync of the folder makes the batch's names durable, and the removals of the
  // temporary ones.
  if (!mapi_os::syncDirectory(reinterpret_cast<const char*>(path_.data())) && err == MERR_NONE) err = MERR_NODS;
  if (err != MERR_NONE) durable_.markLost();  // stays enlisted: the barrier refuses kills
  mapi_durability::DurabilityBarrier::withdraw(durable_);
  return err;
}

void SdmDirectory::publishBeforeReading() {
  if (batch_.creates() == 0) return;
  word err = publishCreated();
  if (err != MERR_NONE && unreported_ == MERR_NONE) unreported_ = err;
}

word SdmDirectory::finish() {
  word err = publishCreated();
  word killed = flushKills(false);
  if (err == MERR_NONE) err = killed;
  if (err == MERR_NONE) err = unreported_;
  unreported_ = MERR_NONE;
  return err;
}

SdmDirectory::~SdmDirectory() {
  (void)finish();
  mapi_os::closeFileSystemSync(syncHandle_);  // taken for a batch whose creates all failed
}

word SdmDirectory::syncCreated(void* self) {
  auto* dir = static_cast<SdmDirectory*>(self);
  return dir->publishCreated();  // the barrier answers MERR_NODS for an area that lost a batch
}

void SdmDirectory::dropInheritedBatch() {
  if (batch_.ownedByThisProcess()) return;
  mapi_os::closeFileSystemSync(syncHandle_);  // this process's copy of the parent's descriptor
  syncHandle_ = -1;
  for (std::size_t i = 0; i < batch_.creates(); ++i) forgetUid(batch_.create(i).uid);
  batch_.clearCreates();
  batch_.clearKills();
}

dword SdmDirectory::publishedUid(dword uid) const {
  for (std::size_t i = 0; i < renumberings_; ++i) {
    dword pair[2];
    std::memcpy(pair, renumbered_.data() + i * sizeof pair, sizeof pair);
    if (pair[0] == uid) return pair[1];
  }
  return uid;
}

word SdmDirectory::createUnbatched(const unsigned char* data, std::size_t len, dword& uid) {
  mapi_mem::Buffer& tmp = tmpName_;
  unsigned serial = 0;
  word err = writeTemporary(data, len, tmp, true, serial);
  if (err != MERR_NONE) return err;
  mapi_mem::Buffer& target = targetName_;
  err = publishAs(tmp, nextUid(), uid, target);
  if (err != MERR_NONE) {
    (void)mapi_os::removeFile(reinterpret_cast<const char*>(tmp.data()));  // never published
    return err;
  }
  if (!mapi_os::syncDirectory(reinterpret_cast<const char*>(path_.data()))) {
    (void)mapi_os::removeFile(reinterpret_cast<const char*>(target.data()));  // as takeBack
    (void)mapi_os::syncDirectory(reinterpret_cast<const char*>(path_.data()));
    return MERR_NODS;
  }
  highest_ = std::max(highest_, uid);
  if (insertCreated(uid) != MERR_NONE) (void)rescan();  // the file is there; a scan finds it
  return MERR_NONE;
}

word SdmDirectory::replace(dword n, const unsigned char* data, std::size_t len) {
  mapi_mem::Buffer path, tmp;
  if (n == 0 || n > count_) return MERR_NOENT;
  if (!pathOf(n, path)) return MERR_NOMEM;
  unsigned serial = 0;
  word err = writeTemporary(data, len, tmp, true, serial);
  if (err != MERR_NONE) return err;
  if (!mapi_os::renameFile(reinterpret_cast<const char*>(tmp.data()), reinterpret_cast<const char*>(path.data()))) {
    err = accessError(MERR_BADF);
    (void)mapi_os::removeFile(reinterpret_cast<const char*>(tmp.data()));
    return err;
  }
  return mapi_os::syncDirectory(reinterpret_cast<const char*>(path_.data())) ? MERR_NONE : MERR_NODS;
}

word SdmDirectory::setHighWater(dword uid) {
  // Only our kind of file may be overwritten; a message 1 or an unmarked 1.msg stays.
  if ((hwmFile_ && !hwmMarked_) || (!hwmFile_ && count_ > 0 && entries()[0].uid == 1)) return MERR_BADA;
  static const char kBody[] = "NOECHO\rThis message only keeps the high-water mark of the area.\r";
  unsigned char file[kHeaderSize + sizeof kBody];
  XMSG x;
  std::memset(static_cast<void*>(&x), 0, sizeof x);
  std::memcpy(x.from, kHighWaterMarker, std::strlen(kHighWaterMarker));
  std::memcpy(x.to, kHighWaterMarker, std::strlen(kHighWaterMarker));
  static const char kSubject[] = "High wadda' mark";
  std::memcpy(x.subj, kSubject, sizeof kSubject);
  x.attr = MSGPRIVATE | MSGREAD | MSGLOCAL | MSGSENT;
  x.replyto = uid > 0xFFFFu ? 0xFFFFu : uid;  // the field has 16 bits
  encodeHeader(x, file);
  std::memcpy(file + kHeaderSize, kBody, sizeof kBody);  // with its NUL
  mapi_mem::Buffer tmp;
  unsigned serial = 0;
  word err = writeTemporary(file, sizeof file, tmp, true, serial);
  if (err != MERR_NONE) return err;
  const char* from = reinterpret_cast<const char*>(tmp.data());
  bool ok;
  if (hwmFile_) {
    ok = mapi_os::renameFile(from, reinterpret_cast<const char*>(hwmPath_.data()));
  } else {
    mapi_mem::Buffer target;
    if (!joinPath("1.msg", 5, target)) {
      (void)mapi_os::removeFile(from);
      return MERR_NOMEM;
    }
    ok = mapi_os::linkFile(from, reinterpret_cast<const char*>(target.data()));  // never over a message 1
    if (ok && !hwmPath_.resize(target.size())) ok = false;
    if (ok) std::memcpy(hwmPath_.data(), target.data(), target.size());
  }
  err = ok ? MERR_NONE : accessError(MERR_BADF);
  (void)mapi_os::removeFile(from);  // gone already after a rename; after link the other name keeps the data
  if (err != MERR_NONE) return err;
  hwmFile_ = true;
  hwmMarked_ = true;
  highWater_ = static_cast<dword>(x.replyto);
  highest_ = std::max<dword>(highest_, 1);
  return MERR_NONE;
}

}  // namespace sdm
