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

// Grows a buffer to at least need bytes, doubling; false when memory runs out.
bool reserve(mapi_mem::Buffer& b, std::size_t need) {
  if (b.size() >= need) return true;
  std::size_t size = b.size() ? b.size() : 256;
  while (size < need) size *= 2;
  return b.resize(size);
}

// After this many clashes in a row our idea of the highest number is out of date.
constexpr int kClashesBeforeRescan = 16;
constexpr int kCreateAttempts = 100000;

}  // namespace

word SdmDirectory::open(const char* path, word mode, bool echoArea) {
  std::size_t len = std::strlen(path);
  const std::size_t root = mapi_os::rootLength(path);
  while (len > root && len > 1 && mapi_os::isPathSeparator(path[len - 1])) --len;
  if (!path_.resize(len + 1)) return MERR_NOMEM;
  std::memcpy(path_.data(), path, len);
  path_.data()[len] = 0;
  pathLen_ = len;
  echo_ = echoArea;
  const char* dir = reinterpret_cast<const char*>(path_.data());
  if (!mapi_os::isDirectory(dir)) {
    if (mapi_os::pathExists(dir)) return MERR_BADF;  // a file where the area should be
    if (mode == MSGAREA_NORMAL) return MERR_NOENT;
    if (!mapi_os::makeDirectories(dir)) return MERR_NOENT;
  }
  return rescan();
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
};

}  // namespace

bool SdmDirectory::takeListed(void* context, const char* name, std::size_t length) {
  auto& listing = *static_cast<Listing*>(context);
  dword uid = 0;
  bool canonical = false;
  if (!parseMessageName(name, uid, canonical)) return true;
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

word SdmDirectory::rescan() {
  Listing listing{this, {}, {}, 0, 0, false};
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
  if (!out.resize(pathLen_ + sep + len + 1)) return false;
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

word SdmDirectory::remove(dword n) {
  mapi_mem::Buffer path;
  if (n == 0 || n > count_) return MERR_NOENT;
  if (!pathOf(n, path)) return MERR_NOMEM;
  // A copy this process made elsewhere reaches the disk before its original leaves.
  word settled = mapi_durability::DurabilityBarrier::settle();
  if (settled != MERR_NONE) return settled;
  if (mapi_os::removeFile(reinterpret_cast<const char*>(path.data()))) {
    forget(n);
    return MERR_NONE;
  }
  if (mapi_os::lastError() == mapi_os::Error::noEntry) {
    forget(n);  // another program killed it first
    return MERR_NOENT;
  }
  return mapi_os::lastError() == mapi_os::Error::access ? MERR_EACCES : MERR_NOENT;
}

dword SdmDirectory::nextUid() const {
  // 1.msg belongs to the high-water mark of echomail readers: never a new message.
  return std::max<dword>(highest_, 1) + 1;
}

word SdmDirectory::writeTemporary(const unsigned char* data, std::size_t len, mapi_mem::Buffer& tmpPath) {
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".sdm-%lu-%u.tmp", mapi_os::processId(), tmpSerial_++);
    if (!joinPath(name, std::strlen(name), tmpPath)) return MERR_NOMEM;
    fd = mapi_os::openFile(reinterpret_cast<const char*>(tmpPath.data()),
                           mapi_os::kWrite | mapi_os::kCreate | mapi_os::kExclusive);
    if (fd < 0 && mapi_os::lastError() != mapi_os::Error::exists) return accessError(MERR_BADF);
  }
  if (fd < 0) return MERR_BADF;
  bool ok = mapi_os::writeAt(fd, 0, data, len) && mapi_os::syncFile(fd);
  ok = mapi_os::closeFile(fd) && ok;
  if (!ok) {
    (void)mapi_os::removeFile(reinterpret_cast<const char*>(tmpPath.data()));  // never published
    return MERR_NODS;
  }
  return MERR_NONE;
}

word SdmDirectory::publishAs(const mapi_mem::Buffer& tmpPath, const unsigned char* data,
                             std::size_t len, dword& uid, mapi_mem::Buffer& target) {
  const char* tmp = reinterpret_cast<const char*>(tmpPath.data());
  dword n = nextUid();
  int clashes = 0;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    if (n == 0 || n > 0xFFFFFFFEu) return MERR_FULL;  // the numbers are used up
    if (clashes == kClashesBeforeRescan) {
      clashes = 0;
      if (rescan() == MERR_NONE) n = std::max(n, nextUid());
    }
    char name[24];
    std::snprintf(name, sizeof name, "%lu.msg", static_cast<unsigned long>(n));
    if (!joinPath(name, std::strlen(name), target)) return MERR_NOMEM;
    const char* to = reinterpret_cast<const char*>(target.data());
    if (!noLinks_) {
      if (mapi_os::linkFile(tmp, to)) {
        uid = n;
        return MERR_NONE;
      }
      mapi_os::Error e = mapi_os::lastError();
      if (e == mapi_os::Error::exists) {
        ++n;
        ++clashes;
        continue;
      }
      if (e == mapi_os::Error::noSpace) return MERR_NODS;
      noLinks_ = true;  // no hard links here: exclusive create from now on
    }
    int fd = mapi_os::openFile(to, mapi_os::kWrite | mapi_os::kCreate | mapi_os::kExclusive);
    if (fd < 0) {
      if (mapi_os::lastError() != mapi_os::Error::exists) return accessError(MERR_BADF);
      ++n;
      ++clashes;
      continue;
    }
    bool ok = mapi_os::writeAt(fd, 0, data, len) && mapi_os::syncFile(fd);
    ok = mapi_os::closeFile(fd) && ok;
    if (!ok) {
      (void)mapi_os::removeFile(to);  // a partial message must not stay under its name
      return MERR_NODS;
    }
    uid = n;
    return MERR_NONE;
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

word SdmDirectory::create(const unsigned char* data, std::size_t len, dword& uid) {
  // Every byte is written and synced under the temporary name before the message gets a
  // name of its own: whatever fails up to the link leaves no file under a message name.
  mapi_mem::Buffer tmp;
  word err = writeTemporary(data, len, tmp);
  if (err != MERR_NONE) return err;
  mapi_mem::Buffer target;
  err = publishAs(tmp, data, len, uid, target);
  // The message (if published) has its own name now; the temporary one goes either way.
  (void)mapi_os::removeFile(reinterpret_cast<const char*>(tmp.data()));
  if (err != MERR_NONE) return err;
  // The caller may kill the original next: the new name must be on disk first.
  if (!mapi_os::syncDirectory(reinterpret_cast<const char*>(path_.data()))) {
    // Reported as failed, so the caller keeps its original and may copy it again later: the
    // name is taken back, or the area would hold that message twice.
    (void)mapi_os::removeFile(reinterpret_cast<const char*>(target.data()));
    (void)mapi_os::syncDirectory(reinterpret_cast<const char*>(path_.data()));  // failing already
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
  word err = writeTemporary(data, len, tmp);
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
  word err = writeTemporary(file, sizeof file, tmp);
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
