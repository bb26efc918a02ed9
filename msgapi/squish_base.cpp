// squish_base.cpp: opening, locking, reloading and the crash-safe modifications of a base.
//
// Crash safety.  The message chain, walked forward from the on-disk begin_frame, is the
// truth that a repair rebuilds everything else from (index, counts, free chain, end_frame).
// So every modification keeps two rules at every single write:
//   1. every message that existed before the call stays reachable forward from the
//      begin_frame on disk, and a message being added becomes reachable in one 4-byte
//      write (or in the header write, for an empty chain);
//   2. before the first write of a locked session the header carries the dirty mark, and it
//      is cleared only by the last write of the session, after the index went out.
// A base found with the dirty mark by a process that holds the lock was left by a writer that
// died; it is repaired (squish_repair.cpp) before anything else happens, and so is a base
// whose structures disagree.  The repair frees only what such a writer's interrupted kill or
// append explains and links every other message frame back into the chain.  A base the repair
// refuses (frames that do not tile the file, UMSGIDs that run out: damage it cannot mend
// without guessing) is left byte for byte as it was found (the repair's own dirty mark is
// written back off) and refuses every write; its area tells
// the count the header claims, so that a walk stopping at the damage comes up short instead
// of looking complete (see claimedCount).  The orders are:
//   append:  frame header + XMSG + control + text in one write (at end_frame, or into a free
//            frame still on the free chain; a batch sets the space past end_frame aside
//            first, so that a full disk fails that append), a sync of the data file, then
//            the old tail's next_frame (the commit), then the free-chain unlink; into an empty
//            chain the header's begin_frame is the commit instead.  The sync comes first because a
//            power loss keeps no order among unsynced writes: a commit on disk before its frame
//            would link garbage into the chain.  The index entry is kept in memory until the
//            session ends, and the base enlists with the durability barrier until its commits
//            are synced.
//   batch:   appends without MsgLock join the session's batch: each frame links to the next
//            while all of them are still outside the chain; frames at the end of the data
//            are gathered in memory and written a megabyte at a time (each piece handed to the
//            disk at once, so the sync below has little left to wait for), one in a free frame
//            at once; then a sync, the one commit that links the first of them (or
//            begin_frame), and a sync again.
//   kill:    checked and answered at once (the index entry is dropped in memory), written
//            with the other kills of the session when the session ends, before anything else
//            is written to the base, or when a batch is full:
//              1. the durability barrier: every append of the process that is not yet synced
//                 is (the copies a move made before it kills the originals);
//              2. per run of killed chain neighbours, the live frame before the run gets
//                 next_frame = the live frame after it (the commit; for the first message the
//                 header's begin_frame), and that frame prev_frame = the one before; then a
//                 sync, so that no free mark below reaches the disk before its unlink;
//              3. the killed frames become free frames, neighbours in the file merged into
//                 one, each with its free header, then the old free tail's next_frame; the
//                 space that reaches the end of the data (with free frames before it that
//                 then do) goes on no free chain: end_frame moves back over it in a header
//                 write, and after a sync the data file is cut there.
//            The index is not written for a batch: the one on disk is the session's first
//            (with the counts on disk that describe it) until the session ends.  A crash or
//            power loss at any point leaves every killed message in the chain, or unlinked
//            and still marked as a message, which the repair links back (of the frames
//            outside the chain that the on-disk index lists it frees one only where it is
//            the only one and the free chain or the header names it, as the one kill under
//            way of a session without batches), or free: never lost, at worst kept besides
//            its copy.
//   unlock:  index tail from the first changed entry, truncation to num_msg entries, then
//            the header without the dirty mark.
// Inside a session the header is written only where it is the commit: while the dirty mark
// is on disk a repair rebuilds counts, last_frame, end_frame, uid and the free heads from the
// chain, so their new values can wait for the one header write that ends the session.
// Without MsgLock each modifying call is its own session: a self-locked append is the dirty
// mark, the frame, the commit, the index entry and the clean header (five writes).  Before the
// clean header of a session that wrote free marks, the data and index files are synced, so
// that a header without the dirty mark never vouches for a free chain or index still in
// flight; otherwise the files are synced when MsgUnlock or MsgCloseArea ends a session that
// wrote.
//
// After the lock is taken one read of the header tells whether another process changed the
// base: every writer changes it (counts, uid, links or the dirty mark) before the rest, so an
// unchanged header means that the index, the file sizes and the last frame are as we left
// them and nothing else is read or stat'ed.
//
// Which call moves the base from which session state to which is the table at the top of
// squish_base.h; enter() checks every move against it.
#include "squish_base.h"

#include <cstring>
#include <initializer_list>

#include "le_bytes.h"
#include "platform_file.h"
#include "squish_file_names.h"
#include "squish_repair.h"
#include "xmsg_codec.h"

namespace squish {
namespace {

// Internal answer of the inner modifying steps: the on-disk structures disagree with what
// the step needs; the caller repairs the base and tries once more.
constexpr word kInconsistent = 0xFFFF;
// Bytes of a frame read in one go when a message is opened: header, XMSG, and typically the
// whole control block and text.
constexpr std::size_t kPrefixLimit = 4096;

bool copyString(mapi_mem::Buffer& out, const char* a, const char* b) {
  std::size_t la = std::strlen(a), lb = std::strlen(b);
  if (!out.resize(la + lb + 1)) return false;
  std::memcpy(out.data(), a, la);
  std::memcpy(out.data() + la, b, lb);
  out.data()[la + lb] = '\0';
  return true;
}

const char* cstr(const mapi_mem::Buffer& b) { return reinterpret_cast<const char*>(b.data()); }

word readFailure() {
  return mapi_os::lastError() == mapi_os::Error::access ? MERR_SHARE : MERR_BADF;
}

}  // namespace

SquishBase::~SquishBase() { (void)close(); }

word SquishBase::resolvePaths(const char* path) {
  mapi_mem::Buffer lowD, lowI, upD, upI;
  if (!copyString(lowD, path, baseFileSuffix(BaseFile::data, false)) ||
      !copyString(lowI, path, baseFileSuffix(BaseFile::index, false)) ||
      !copyString(upD, path, baseFileSuffix(BaseFile::data, true)) ||
      !copyString(upI, path, baseFileSuffix(BaseFile::index, true))) {
    return MERR_NOMEM;
  }
  const FileNameCase chosen = chooseFileNameCase([&](BaseFile file, bool upper) {
    const mapi_mem::Buffer& name =
        file == BaseFile::data ? (upper ? upD : lowD) : (upper ? upI : lowI);
    return mapi_os::pathExists(cstr(name));
  });
  sqdPath_ = static_cast<mapi_mem::Buffer&&>(chosen.upperData ? upD : lowD);
  sqiPath_ = static_cast<mapi_mem::Buffer&&>(chosen.upperIndex ? upI : lowI);
  return MERR_NONE;
}

word SquishBase::createBase(const char* path) {
  // The directory first, then an empty .sqd taken exclusively; the header goes in under the
  // lock (initEmptyData), so a racing creator finds a 0-byte file and waits for the lock.
  const std::size_t root = mapi_os::rootLength(path);
  std::size_t end = std::strlen(path);
  while (end > root && !mapi_os::isPathSeparator(path[end - 1])) --end;
  if (end > root) {  // a folder below the root: end is just past its separator
    mapi_mem::Buffer dir;
    std::size_t n = end - 1;
    if (!dir.resize(n + 1)) return MERR_NOMEM;
    std::memcpy(dir.data(), path, n);
    dir.data()[n] = '\0';
    if (!mapi_os::makeDirectories(cstr(dir))) return MERR_NOENT;
  }
  int fd = mapi_os::openFile(cstr(sqdPath_), mapi_os::kRead | mapi_os::kWrite | mapi_os::kCreate |
                                                  mapi_os::kExclusive);
  if (fd < 0) {
    return mapi_os::lastError() == mapi_os::Error::exists ? MERR_NONE : MERR_NOENT;
  }
  (void)mapi_os::closeFile(fd);  // reopened by open(); nothing was written to it
  return MERR_NONE;
}

bool SquishBase::indexAllowsNewBase() const {
  if (!mapi_os::entryExists(cstr(sqiPath_))) return true;
  const int fd = mapi_os::openFile(cstr(sqiPath_), mapi_os::kRead);
  if (fd < 0) return false;  // a link to nothing, or a file we may not read
  const std::int64_t size = mapi_os::fileSize(fd);
  (void)mapi_os::closeFile(fd);  // read-only: nothing to lose
  return size == 0;
}

bool SquishBase::dataStartsAsNewHeader(std::size_t length) {
  MSGAPI_ASSERT(length <= kBaseHeaderSize);
  unsigned char fresh[kBaseHeaderSize], found[kBaseHeaderSize];
  newBaseHeader().encode(fresh);
  return mapi_os::readAt(sqd_, 0, found, length) == static_cast<std::int64_t>(length) &&
         std::memcmp(found, fresh, length) == 0;
}

bool SquishBase::dataLooksLikeBase() {
  const std::int64_t data = mapi_os::fileSize(sqd_);
  if (data < 0) return false;
  if (data < static_cast<std::int64_t>(kBaseHeaderSize)) return dataStartsAsNewHeader(static_cast<std::size_t>(data));
  unsigned char raw[kBaseHeaderSize];
  if (mapi_os::readAt(sqd_, 0, raw, sizeof raw) != static_cast<std::int64_t>(sizeof raw)) return false;
  BaseHeader h;
  h.decode(raw);
  return h.sane();
}

bool SquishBase::neverHeldMessages() {
  // An empty data file is a base whose creator died before its header.  A data file shorter
  // than the base header whose bytes are the start of the header a creator writes, with an
  // empty index beside it, is that header's torn first write.  Any other short file is
  // somebody else's, whatever its name says, and is not written to.
  std::int64_t data = mapi_os::fileSize(sqd_);
  if (data == 0) return true;
  std::int64_t index = sqi_ >= 0 ? mapi_os::fileSize(sqi_) : -1;
  if (data < 0 || data >= static_cast<std::int64_t>(kBaseHeaderSize) || index != 0) return false;
  return dataStartsAsNewHeader(static_cast<std::size_t>(data));
}

word SquishBase::initEmptyData() {
  if (!mapi_os::lockRegion(sqd_, 0, 1, kLockTimeoutMs)) return MERR_SHARE;
  word err = MERR_NONE;
  // Checked again under the lock: another creator may have written the header meanwhile.
  if (neverHeldMessages()) {
    // No creator writes an index before the header: an index that holds anything is not this
    // base's (a base removed without it, a link to another file) and is neither read as
    // messages nor cut; the base stays unusable until somebody looks.
    std::int64_t index = sqi_ >= 0 ? mapi_os::fileSize(sqi_) : 0;
    if (index != 0) err = MERR_BADF;
    BaseHeader h = newBaseHeader();
    unsigned char raw[kBaseHeaderSize];
    h.encode(raw);
    if (err == MERR_NONE && !mapi_os::writeAt(sqd_, 0, raw, sizeof raw)) err = MERR_NODS;
    // The new base's files and their names are on disk before a message can be copied into
    // it: a move kills originals once their copies are synced, which is worth nothing when
    // a power loss takes the whole base.
    if (err == MERR_NONE) err = syncNewBase();
  }
  (void)mapi_os::unlockRegion(sqd_, 0, 1);  // nothing follows that could fail differently
  return err;
}

word SquishBase::syncNewBase() {
  if (!mapi_os::syncFile(sqd_) || (sqi_ >= 0 && !mapi_os::syncFile(sqi_))) return MERR_NODS;
  const char* data = cstr(sqdPath_);
  const char* slash = std::strrchr(data, '/');
  if (!slash) return mapi_os::syncDirectory(".") ? MERR_NONE : MERR_NODS;
  mapi_mem::Buffer dir;
  std::size_t n = slash == data ? 1 : static_cast<std::size_t>(slash - data);
  if (!dir.resize(n + 1)) return MERR_NOMEM;
  std::memcpy(dir.data(), data, n);
  dir.data()[n] = '\0';
  return mapi_os::syncDirectory(cstr(dir)) ? MERR_NONE : MERR_NODS;
}

word SquishBase::open(const char* path, word mode) {
  MSGAPI_ASSERT(state_ == SessionState::closed);
  word err = resolvePaths(path);
  if (err != MERR_NONE) return err;
  bool exists = mapi_os::pathExists(cstr(sqdPath_));
  if (!exists) {
    if (mode == MSGAREA_NORMAL) return MERR_NOENT;
    // An index with something in it and no data file is not ours to make a base beside.
    if (!indexAllowsNewBase()) return MERR_BADF;
    err = createBase(path);
    if (err != MERR_NONE) return err;
  }
  sqd_ = mapi_os::openFile(cstr(sqdPath_), mapi_os::kRead | mapi_os::kWrite);
  writable_ = sqd_ >= 0;
  if (sqd_ < 0) {
    if (mapi_os::lastError() != mapi_os::Error::access) return MERR_NOENT;
    sqd_ = mapi_os::openFile(cstr(sqdPath_), mapi_os::kRead);
    if (sqd_ < 0) return mapi_os::lastError() == mapi_os::Error::access ? MERR_EACCES : MERR_NOENT;
  }
  enter(SessionState::idle);
  if (writable_) {
    // A missing index is rebuilt from the chain rather than refused.  It is made only where
    // no entry of its name exists (a link to a missing file included) and only beside a data
    // file of ours, so that a refused file gets no index next to it; one made by a racing
    // opener meanwhile is taken as it is.
    const unsigned rw = mapi_os::kRead | mapi_os::kWrite;
    sqi_ = mapi_os::openFile(cstr(sqiPath_), rw);
    if (sqi_ < 0 && mapi_os::lastError() == mapi_os::Error::noEntry && dataLooksLikeBase()) {
      sqi_ = mapi_os::openFile(cstr(sqiPath_), rw | mapi_os::kCreate | mapi_os::kExclusive);
      if (sqi_ < 0 && mapi_os::lastError() == mapi_os::Error::exists) sqi_ = mapi_os::openFile(cstr(sqiPath_), rw);
    }
    if (sqi_ < 0) writable_ = false;
  }
  if (sqi_ < 0) sqi_ = mapi_os::openFile(cstr(sqiPath_), mapi_os::kRead);
  dataSize_ = mapi_os::fileSize(sqd_);
  if (mode != MSGAREA_NORMAL && writable_ && neverHeldMessages()) {
    // A fresh base, or one whose creator died before or while writing the header.
    err = initEmptyData();
    if (err != MERR_NONE) return err;
  }
  err = reload(true);
  if (err != MERR_NONE) return err;
  if (needsRepair_ && writable_ && !damaged_) {
    // Only when nobody holds the lock: a writer at work shows the same signs as a dead one.
    if (mapi_os::lockRegion(sqd_, 0, 1, 0)) {
      enter(SessionState::locked);
      cache_.drop();
      err = reload(true);
      if (err == MERR_NONE && needsRepair_ && !damaged_) err = repair();
      word rel = release(true);
      if (err == MERR_NONE) err = rel;
      if (err == MERR_NODS) return err;
    }
  }
  return MERR_NONE;
}

word SquishBase::close() {
  checkState();
  word err = MERR_NONE;
  if (lockHeld()) err = release(true);
  userLocks_ = 0;
  changeDepth_ = 0;
  if (unsynced_ && sqd_ >= 0) {
    if (!mapi_os::syncFile(sqd_)) err = MERR_NODS;
    if (sqi_ >= 0 && !mapi_os::syncFile(sqi_)) err = MERR_NODS;
    unsynced_ = false;
  }
  giveBackReservation();
  mapi_durability::DurabilityBarrier::leave(durable_);  // synced, or nothing more can be
  cache_.release();
  if (sqd_ >= 0) (void)mapi_os::closeFile(sqd_);  // nothing left to lose: all was written
  if (sqi_ >= 0) (void)mapi_os::closeFile(sqi_);
  sqd_ = sqi_ = -1;
  if (state_ != SessionState::closed) enter(SessionState::closed);
  return err;
}

// ---- loading ---------------------------------------------------------------------------

word SquishBase::reload(bool force) {
  if (state_ == SessionState::appending) dropAppends();  // appends answered, never committed: none stays
  unsigned char raw[kBaseHeaderSize];
  std::int64_t got = mapi_os::readAt(sqd_, 0, raw, sizeof raw);
  if (got < 0) return readFailure();
  if (got < static_cast<std::int64_t>(sizeof raw)) return MERR_BADF;
  if (!force && loaded_ && std::memcmp(raw, diskHeader_, sizeof raw) == 0) {
    // The header is byte for byte what we last read or wrote: every writer changes it (counts,
    // uid, links or the dirty mark) before anything else of the base, so the index and the
    // file sizes are still the ones we know.  Files are not replaced under a base's name.
    return MERR_NONE;
  }
  std::int64_t dsz = mapi_os::fileSize(sqd_);
  std::int64_t isz = sqi_ >= 0 ? mapi_os::fileSize(sqi_) : -1;
  BaseHeader h;
  h.decode(raw);
  if (!h.sane()) return MERR_BADF;
  hdr_ = h;
  std::memcpy(diskHeader_, raw, sizeof raw);
  dataSize_ = dsz;
  indexSize_ = isz;
  needsRepair_ = false;
  damaged_ = h.sz_sqhdr != kFrameHeaderSize;  // another format version: read with care only
  freeLoaded_ = false;
  free_.clear();
  verifiedTail_ = 0;
  verifiedFreeTail_ = 0;
  dropDeferred();
  reservedEnd_ = 0;  // another writer may have cut the file
  word err = loadIndex();
  if (err != MERR_NONE) return err;
  checkConsistency();
  loaded_ = true;
  ++generation_;
  return MERR_NONE;
}

word SquishBase::loadIndex() {
  std::size_t want = hdr_.num_msg;
  std::size_t onDisk = indexSize_ > 0 ? static_cast<std::size_t>(indexSize_) / kIndexEntrySize : 0;
  std::size_t count = onDisk < want ? onDisk : want;  // entries past num_msg are blanks or junk
  mapi_mem::Buffer bytes;
  if (count > 0) {
    if (!bytes.resize(count * kIndexEntrySize)) return MERR_NOMEM;
    std::int64_t got = mapi_os::readAt(sqi_, 0, bytes.data(), count * kIndexEntrySize);
    if (got < 0) return readFailure();
    count = static_cast<std::size_t>(got) / kIndexEntrySize;
  }
  if (!index_.load(bytes.data(), count)) return MERR_NOMEM;
  indexFromDisk_ = count == want;
  if (count < want) {
    // Short or missing index: the chain gives the rest (and a writer makes it permanent).
    needsRepair_ = true;
    return indexFromChain();
  }
  return MERR_NONE;
}

word SquishBase::indexFromChain() {
  PodArray<IndexEntry> entries;
  dword ofs = hdr_.begin_frame, prev = 0;
  UMSGID lastUid = 0;
  std::uint64_t maxSteps = static_cast<std::uint64_t>(dataSize_) / kFrameHeaderSize + 1;
  unsigned char buf[kFrameHeaderSize + XMSG_SIZE];
  for (std::uint64_t step = 0; ofs != 0 && step < maxSteps; ++step) {
    if (!frameFits(ofs)) break;
    std::int64_t got = readData(ofs, buf, sizeof buf);
    if (got < static_cast<std::int64_t>(sizeof buf)) break;
    FrameHeader fh;
    fh.decode(buf);
    // prev must name the frame we came from: this also stops every loop.
    if (fh.id != kFrameId || fh.frame_type != kFrameNormal || fh.prev_frame != prev) break;
    XMSG x;
    xmsg_codec::decode(buf + kFrameHeaderSize, x);
    IndexEntry e;
    e.ofs = ofs;
    dword attr = x.attr;
    UMSGID u = (attr & MSGUID) ? x.umsgid : 0;
    std::size_t pos = entries.size();
    if ((u == 0 || u <= lastUid) && pos < index_.size() && index_.at(static_cast<dword>(pos + 1)).ofs == ofs) {
      u = index_.at(static_cast<dword>(pos + 1)).umsgid;
    }
    if (u == 0 || u <= lastUid || u == kBlankUid) {
      // No rising number is left (the next would be the blank mark, then 0): the rest of the
      // chain cannot be indexed, and the repair refuses such a base.
      if (lastUid + 1 >= kBlankUid) break;
      u = lastUid + 1;
    }
    e.umsgid = u;
    e.hash = indexHash(x);
    if (!entries.push(e)) return MERR_NOMEM;
    lastUid = u;
    prev = ofs;
    ofs = fh.next_frame;
  }
  if (!index_.assign(entries)) return MERR_NOMEM;
  return MERR_NONE;
}

void SquishBase::checkConsistency() {
  // Cheap signs of an interrupted update; anything subtler carries the dirty mark.
  if (hdr_.rsvd1 == kDirtyMark) needsRepair_ = true;
  if (!index_.sorted()) needsRepair_ = true;
  if (static_cast<std::int64_t>(hdr_.end_frame) > dataSize_) needsRepair_ = true;
  dword n = index_.size();
  if (n != hdr_.num_msg) needsRepair_ = true;
  // Entries that cannot name a frame (offset 0 is a create in progress elsewhere).
  for (dword k = 1; k <= n && !needsRepair_; ++k) {
    dword ofs = index_.at(k).ofs;
    if (ofs != 0 && (ofs < hdr_.len || ofs >= hdr_.end_frame)) needsRepair_ = true;
  }
  if (n == 0 && hdr_.begin_frame != 0) needsRepair_ = true;
  // The chain's ends are frames or both 0; a begin_frame that names no frame would leave every
  // message outside the chain a repair rebuilds from.
  if ((hdr_.begin_frame == 0) != (hdr_.last_frame == 0) ||
      (hdr_.begin_frame != 0 && (hdr_.begin_frame < hdr_.len || hdr_.begin_frame >= hdr_.end_frame))) {
    needsRepair_ = true;
  }
  // The next UMSGID must be above every one handed out (a creator's placeholder holds uid-1),
  // or an append would break the index's order.
  if (n > 0) {
    UMSGID lastUid = index_.at(n).umsgid;
    if (lastUid != kBlankUid && lastUid >= hdr_.uid) needsRepair_ = true;
  }
  if (n > 0) {
    // An entry with offset 0 is a message another writer is creating: not damage.
    dword first = index_.at(1).ofs, last = index_.at(n).ofs;
    if ((first != 0 && first != hdr_.begin_frame) || (last != 0 && last != hdr_.last_frame)) {
      needsRepair_ = true;
    }
  }
  FrameHeader fh;
  if (hdr_.last_frame != 0) {
    if (readFrameHeader(hdr_.last_frame, fh) != MERR_NONE || fh.next_frame != 0 ||
        (fh.frame_type != kFrameNormal && fh.frame_type != kFrameUpdate)) {
      needsRepair_ = true;
    }
  }
  if (hdr_.last_free_frame != 0) {
    if (readFrameHeader(hdr_.last_free_frame, fh) != MERR_NONE || fh.next_frame != 0 ||
        fh.frame_type != kFrameFree) {
      needsRepair_ = true;
    }
  }
}

bool SquishBase::refresh() {
  MSGAPI_ASSERT(state_ != SessionState::closed);
  checkState();
  if (lockHeld() || sqd_ < 0) return false;  // while we hold the lock our copy is the truth
  std::uint64_t before = generation_;
  if (reload(false) != MERR_NONE) return false;  // keep what we had; the next try may succeed
  return generation_ != before;
}

// ---- locking and sessions ----------------------------------------------------------------

namespace {

// The moves of the table at the top of squish_base.h.
struct StateMove {
  SessionState from;
  SessionState to;
};
constexpr StateMove kStateMoves[] = {
    {SessionState::closed, SessionState::idle},       {SessionState::idle, SessionState::locked},
    {SessionState::idle, SessionState::closed},       {SessionState::locked, SessionState::idle},
    {SessionState::locked, SessionState::marked},     {SessionState::marked, SessionState::locked},
    {SessionState::marked, SessionState::appending},  {SessionState::appending, SessionState::marked},
    {SessionState::marked, SessionState::killing},    {SessionState::killing, SessionState::marked},
    {SessionState::marked, SessionState::stranded},   {SessionState::stranded, SessionState::marked},
    {SessionState::stranded, SessionState::closed},
};

[[maybe_unused]] constexpr bool moveAllowed(SessionState from, SessionState to) {
  for (const StateMove& m : kStateMoves) {
    if (m.from == from && m.to == to) return true;
  }
  return false;
}

}  // namespace

void SquishBase::enter(SessionState next) {
  MSGAPI_ASSERT(moveAllowed(state_, next));
  state_ = next;
}

#if MSGAPI_INVARIANTS_CHECKED
void SquishBase::checkState() const {
  MSGAPI_ASSERT(kills_.empty() == (state_ != SessionState::killing));
  MSGAPI_ASSERT(gatherUsed_ == 0 || state_ == SessionState::appending);
  MSGAPI_ASSERT(state_ != SessionState::appending || userLocks_ == 0);
  MSGAPI_ASSERT(userLocks_ >= 0 && changeDepth_ >= 0);
  MSGAPI_ASSERT((userLocks_ == 0 && changeDepth_ == 0) || lockHeld());
  MSGAPI_ASSERT((state_ == SessionState::closed) == (sqd_ < 0));
}
#endif

void SquishBase::clearKills() {
  kills_.clear();
  if (state_ == SessionState::killing) enter(SessionState::marked);
}

void SquishBase::dropDeferred() {
  clearKills();
  if (state_ == SessionState::appending) {
    durable_.markLost();  // appends answered but never committed: no kill may rely on them
    enter(SessionState::marked);
  }
  gatherUsed_ = 0;
}

#if MSGAPI_INVARIANTS_CHECKED
void SquishBase::checkIndexAgainstHeader(std::size_t from) const {
  // Only a base believed whole: damage found on the way is the repair's to mend.
  if (needsRepair_ || damaged_) return;
  MSGAPI_ASSERT(index_.size() + kills_.size() == hdr_.num_msg);
  for (dword n = static_cast<dword>(from) + 1; n <= index_.size(); ++n) {
    dword ofs = index_.at(n).ofs;  // 0: a message another writer is creating
    MSGAPI_ASSERT(ofs == 0 || (ofs >= hdr_.len && ofs < hdr_.end_frame));
  }
}
#endif

word SquishBase::acquire() {
  if (!writable_) return MERR_EACCES;
  if (handOffAt_ != 0) {
    std::uint64_t since = mapi_os::monotonicMicros() - handOffAt_;
    if (since < kLockHandOffMicros) mapi_os::pauseMicros(static_cast<unsigned>(kLockHandOffMicros - since));
    handOffAt_ = 0;
  }
  if (!mapi_os::lockRegion(sqd_, 0, 1, 0)) {
    // Another handle of this process may hold the lock for its batch of appends, which would
    // never end while we wait: the process's batches are committed first (a failure stays
    // with their writer and refuses later kills).
    (void)mapi_durability::DurabilityBarrier::settle();
    if (!mapi_os::lockRegion(sqd_, 0, 1, kLockTimeoutMs)) return MERR_SHARE;
  }
  const bool heldOver = state_ == SessionState::stranded;
  enter(heldOver ? SessionState::marked : SessionState::locked);
  cache_.drop();  // read before the lock: another process may have written since
  // Another process may have appended or killed since we last looked.
  word err = reload(false);
  if (err == MERR_NONE && heldOver && le::get16(diskHeader_ + 2) != kDirtyMark) {
    // Another writer found our mark meanwhile, repaired and ended the session: taking it up
    // would let the next change write without a mark on disk.
    enter(SessionState::locked);
  }
  if (err == MERR_NONE && needsRepair_ && !damaged_) err = repair();
  if (err != MERR_NONE) {
    (void)release(false);  // the error at hand is the one to report
    return err;
  }
  return MERR_NONE;
}

word SquishBase::release(bool sync) {
  word err = MERR_NONE;
  if (sessionOpen() && needsRepair_) {
    // A call of this session failed half-way: what memory holds is not what is on disk.
    // Rebuild from the disk first; if that fails the dirty mark stays for the next writer.
    err = recover();
  }
  if (err == MERR_NONE) {
    err = flushSession();
  }
  if (sync && unsynced_) {
    // One sync per MsgUnlock/MsgCloseArea, never per message.
    if (!mapi_os::syncFile(sqd_) || (sqi_ >= 0 && !mapi_os::syncFile(sqi_))) {
      if (err == MERR_NONE) err = MERR_NODS;
    } else {
      mapi_durability::DurabilityBarrier::withdraw(durable_);
    }
    unsynced_ = false;
  }
  (void)mapi_os::unlockRegion(sqd_, 0, 1);  // fails only for a descriptor we no longer hold
  if (state_ == SessionState::locked) {
    enter(SessionState::idle);
  } else {
    // Without the lock nothing of the session may be written: its mark waits for the next
    // lock.  A batch or kills still deferred (the reload that would have dropped them failed)
    // are dropped now, and since memory then holds changes the disk never saw, the next lock
    // reads the base again.
    if (state_ != SessionState::marked) loaded_ = false;
    dropDeferred();
    enter(SessionState::stranded);
  }
  cache_.drop();
  return err;
}

word SquishBase::recover() {
  word err = reload(true);
  if (err != MERR_NONE) return err;
  if (damaged_) return MERR_BADF;
  return repair();
}

word SquishBase::settleSession() {
  // Everything this session did so far was checked and written in order, so memory is what
  // the disk will be: the index and the clean header go out before a repair reloads from the
  // disk, and a base the repair then refuses keeps every earlier kill and append complete.
  if (!sessionOpen() || needsRepair_) return MERR_NONE;
  return flushSession();
}

word SquishBase::lock() {
  MSGAPI_ASSERT(state_ != SessionState::closed);
  checkState();
  if (userLocks_ > 0) {
    ++userLocks_;
    return MERR_NONE;
  }
  if (!lockHeld()) {
    word err = acquire();
    if (err != MERR_NONE) return err;
  } else {
    word err = commitAppends();  // what the caller does under its lock sees them committed
    if (err != MERR_NONE) return err;
  }
  userLocks_ = 1;
  return MERR_NONE;
}

word SquishBase::unlock() {
  MSGAPI_ASSERT(state_ != SessionState::closed);
  checkState();
  if (userLocks_ == 0) return MERR_NOLOCK;
  if (--userLocks_ > 0 || changeDepth_ > 0) return MERR_NONE;
  return release(true);
}

word SquishBase::beginChange() {
  MSGAPI_ASSERT(state_ != SessionState::closed);
  checkState();
  if (!writable_) return MERR_EACCES;
  if (damaged_) return MERR_BADF;
  if (!lockHeld()) {
    word err = acquire();
    if (err != MERR_NONE) return err;
  } else if (needsRepair_) {
    // An earlier call of this session failed half-way: start again from what is on disk.
    word err = recover();
    if (err != MERR_NONE) return err;
  }
  // Only a batch still small enough to end at a pause of its caller needs to know when the
  // call began (see appendBatchDue): the clock is read once per append otherwise.
  if (state_ == SessionState::appending && changeDepth_ == 0 && batchBytes_ < kAppendBatchIdleBytes) {
    batchResumedAt_ = mapi_os::monotonicMicros();
  }
  ++changeDepth_;
  if (damaged_) {
    (void)endChange();
    return MERR_BADF;
  }
  return MERR_NONE;
}

word SquishBase::endChange() {
  MSGAPI_ASSERT(changeDepth_ > 0 && lockHeld());
  checkState();
  if (changeDepth_ > 0) --changeDepth_;
  if (changeDepth_ == 0 && userLocks_ == 0 && lockHeld()) {
    // An open batch of appends keeps the lock until it is due: other writers wait at most
    // one batch.
    const bool batchEnds = state_ == SessionState::appending;
    const std::uint64_t now = batchEnds ? mapi_os::monotonicMicros() : 0;
    if (batchEnds && !needsRepair_ && !appendBatchDue(now)) {
      batchPausedAt_ = now;
      return MERR_NONE;
    }
    word err = release(false);
    if (batchEnds) {
      handOffAt_ = mapi_os::monotonicMicros();  // after the commit's syncs
      // Once the batch's frames and its commit are synced its messages are in the base,
      // whatever became of the index and the header after them: those the next writer's
      // repair rebuilds from the chain (the dirty mark stays).  Telling the caller that the
      // message was not written would leave it in the area it was to leave, and a second
      // copy would follow.
      if (err != MERR_NONE && batchCommitted_) err = MERR_NONE;
    }
    return err;
  }
  return MERR_NONE;
}

bool SquishBase::gatherRoom(std::uint64_t at, std::size_t length, unsigned char*& room) {
  room = nullptr;
  if (gatherUsed_ > 0 && at != gatherStart_ + gatherUsed_ && !writeGathered()) return false;
  // What is gathered goes to the file once the buffer is full; the disk writes it while the
  // batch goes on, so the sync before the commit has little left to wait for.
  if (gatherUsed_ + length > kGatherBytes && !writeGathered()) return false;
  if (length > kGatherBytes) return true;  // larger than the buffer
  if (gather_.size() < kGatherBytes && !gather_.resize(kGatherBytes)) return true;  // one write per frame
  if (gatherUsed_ == 0) gatherStart_ = at;
  room = gather_.data() + gatherUsed_;
  gatherUsed_ += length;
  if (sessionOpen()) sessionWrote_ = true;
  unsynced_ = true;
  return true;
}

bool SquishBase::gather(std::uint64_t at, const unsigned char* frame, std::size_t length) {
  unsigned char* room = nullptr;
  if (!gatherRoom(at, length, room)) return false;
  if (!room) return writeData(at, frame, length);
  std::memcpy(room, frame, length);
  return true;
}

bool SquishBase::gatherPieces(std::uint64_t at, unsigned char* frame, std::size_t headLength,
                              const unsigned char* text, std::size_t length) {
  unsigned char* room = nullptr;
  if (!gatherRoom(at, length, room)) return false;
  if (!room) {
    std::memcpy(frame + headLength, text, length - headLength);
    return writeData(at, frame, length);
  }
  // The text's one copy: from the caller's buffer into the batch.
  std::memcpy(room, frame, headLength);
  std::memcpy(room + headLength, text, length - headLength);
  return true;
}

bool SquishBase::writeGathered() {
  if (gatherUsed_ == 0) return true;
  std::size_t length = gatherUsed_;
  gatherUsed_ = 0;  // before the write: writeData must not take it for a patch of the buffer
  if (!writeData(gatherStart_, gather_.data(), length)) return false;
  mapi_os::startWriteback(sqd_, gatherStart_, length);
  return true;
}

bool SquishBase::appendBatchDue(std::uint64_t now) const {
  std::uint64_t limit = mapi_os::batchBytesOverride();
  return batchBytes_ >= (limit ? limit : kAppendBatchBytes) ||
         now - batchStartUs_ >= mapi_os::batchMicros(kAppendBatchMicros) ||
         (batchBytes_ < kAppendBatchIdleBytes && batchPausedAt_ != 0 && batchResumedAt_ >= batchPausedAt_ &&
          batchResumedAt_ - batchPausedAt_ >= mapi_os::batchIdleMicros(kAppendBatchIdleMicros));
}

word SquishBase::commitAppends() {
  if (state_ != SessionState::appending) return MERR_NONE;
  enter(SessionState::marked);
  // The frames and the links among them first, then the one link that makes them part of
  // the base (or begin_frame, for a base that was empty), then a sync again: the clean
  // header that ends the session must not reach the disk before the commit it counts.
  word err = MERR_NONE;
  if (!writeGathered() || !mapi_os::syncFile(sqd_)) {
    err = MERR_NODS;
  } else {
    batchCommitTried_ = true;
    err = batchTail_ != 0 ? writeLink(batchTail_, kNextFieldOffset, batchFirst_) : writeHeader();
    if (err == MERR_NONE && !mapi_os::syncFile(sqd_)) err = MERR_NODS;
  }
  if (err != MERR_NONE) {
    // The caller is told that the message at hand was not written, and the kills of the
    // others must not rely on them: none of them stays (marked lost, this base stays
    // enlisted, so that the barrier refuses kills).
    dropAppends();
    return err;
  }
  batchCommitted_ = true;
  // A base that lost a batch earlier stays enlisted: the barrier refuses every kill.
  mapi_durability::DurabilityBarrier::withdraw(durable_);
  return MERR_NONE;
}

void SquishBase::dropAppends() {
  // The batch's frames lie past the end that the header on disk names, where a repair frees
  // every frame that the index on disk does not list, or in free frames the batch took: those
  // are marked free again here, and the repair puts them back on the free chain (a message
  // frame outside the chain there would be linked back, several of them always are).  A
  // commit that may have gone out is taken back first.  Nothing of the base in memory is
  // trusted after this: the next look reloads it all from the disk (whose index does not
  // list the batch) and repairs.  Only a write failing here too leaves a frame for the repair
  // to keep, and a copy kept besides its original is never a loss.
  if (state_ == SessionState::appending) enter(SessionState::marked);
  gatherUsed_ = 0;
  if (batchCommitTried_) {
    if (batchTail_ != 0) {
      (void)writeLink(batchTail_, kNextFieldOffset, 0);
    } else if (writeData(0, batchHeader_, sizeof batchHeader_)) {
      std::memcpy(diskHeader_, batchHeader_, sizeof batchHeader_);
    }
  }
  for (std::size_t i = 0; i < batchReused_.size(); ++i) {
    unsigned char raw[kFrameHeaderSize];
    freeHeader(batchReused_[i].length, 0, 0).encode(raw);
    (void)writeData(batchReused_[i].ofs, raw, sizeof raw);
  }
  batchReused_.clear();
  batchCommitTried_ = false;
  durable_.markLost();
  needsRepair_ = true;
  loaded_ = false;
}

word SquishBase::reserveMoreSpace(std::uint64_t at, std::uint64_t length) {
  // A batch's worth at once, which costs one call per batch; where the disk has less, just
  // this frame, so that a message that fits is still written.
  const std::uint64_t limit = mapi_os::batchBytesOverride();
  const std::uint64_t ahead = limit ? limit : kAppendBatchBytes;
  const std::uint64_t from = at > reservedEnd_ ? at : reservedEnd_;
  for (std::uint64_t until : {at + (length > ahead ? length : ahead), at + length}) {
    switch (mapi_os::reserveSpace(sqd_, from, until - from)) {
      case mapi_os::Reservation::made:
        reservedEnd_ = until;
        spacePastEnd_ = true;
        return MERR_NONE;
      case mapi_os::Reservation::notSupported:
        reserveUnsupported_ = true;  // the writes tell a full disk, as before
        return MERR_NONE;
      case mapi_os::Reservation::failed:
        if (mapi_os::lastError() != mapi_os::Error::noSpace) return MERR_NODS;
        break;
    }
  }
  return MERR_NODS;
}

void SquishBase::giveBackReservation() {
  // Left in place, the space set aside for the last batch would stay with the file for good
  // (a base of a few messages would hold a batch's worth of blocks), so it goes at close,
  // and so does what a writer that died in its session left.  The file keeps its size:
  // cutting it to the size it has now frees only the blocks past its end.  That size is read
  // under the lock, so no other writer's frame is past it; when another writer holds the
  // lock the close does not wait for it, and the space stays with the file.
  if (!spacePastEnd_ || sqd_ < 0) return;
  spacePastEnd_ = false;
  reservedEnd_ = 0;
  if (!mapi_os::lockRegion(sqd_, 0, 1, 0)) return;
  const std::int64_t size = mapi_os::fileSize(sqd_);
  // Only the space is at stake, and everything written is synced: a failure costs nothing more.
  if (size >= 0) (void)mapi_os::truncateFile(sqd_, static_cast<std::uint64_t>(size));
  (void)mapi_os::unlockRegion(sqd_, 0, 1);
}

word SquishBase::beginSession() {
  if (sessionOpen()) return MERR_NONE;
  std::memcpy(sessionStart_, diskHeader_, sizeof sessionStart_);
  hdr_.rsvd1 = kDirtyMark;
  word err = writeHeader();
  if (err != MERR_NONE) {
    hdr_.rsvd1 = 0;
    return err;
  }
  enter(SessionState::marked);
  sessionWrote_ = false;
  markSynced_ = false;
  return MERR_NONE;
}

void SquishBase::undoSessionMark() {
  if (!sessionOpen() || sessionWrote_) return;
  if (!writeData(0, sessionStart_, sizeof sessionStart_)) return;  // the mark stays: harmless
  std::memcpy(diskHeader_, sessionStart_, sizeof sessionStart_);
  hdr_.decode(sessionStart_);
  enter(SessionState::locked);
}

word SquishBase::flushSession() {
  if (!sessionOpen()) return MERR_NONE;
  word err = commitAppends();
  if (err != MERR_NONE) return err;
  err = flushKills();
  if (err != MERR_NONE) return err;
  err = writeIndex();
  if (err != MERR_NONE) return err;
  if (unsyncedFree_) {
    // The clean header vouches for the free chain and the index: both are on disk first.
    if (!mapi_os::syncFile(sqd_) || (sqi_ >= 0 && !mapi_os::syncFile(sqi_))) {
      needsRepair_ = true;
      return MERR_NODS;
    }
    unsyncedFree_ = false;
  }
  hdr_.rsvd1 = 0;
  err = writeHeader();
  if (err != MERR_NONE) return err;
  enter(SessionState::locked);
  return MERR_NONE;
}

word SquishBase::writeIndex() {
  if (!index_.changed() && indexSize_ == static_cast<std::int64_t>(index_.size()) * 12) return MERR_NONE;
  if (sqi_ < 0) return MERR_NODS;
  sessionWrote_ = true;
  if (!index_.compact()) return MERR_NOMEM;
  std::size_t from = index_.changed() ? index_.firstChanged() : index_.size();
  std::size_t n = index_.size();
  if (from > n) from = n;
  checkIndexAgainstHeader(from);
  if (from < n) {
    mapi_mem::Buffer bytes;
    if (!bytes.resize((n - from) * kIndexEntrySize)) return MERR_NOMEM;
    const IndexEntry* entries = index_.dense();
    for (std::size_t i = from; i < n; ++i) entries[i].encode(bytes.data() + (i - from) * kIndexEntrySize);
    if (!mapi_os::writeAt(sqi_, from * kIndexEntrySize, bytes.data(), bytes.size())) {
      needsRepair_ = true;
      indexSize_ = -1;  // part of it may have gone out
      return MERR_NODS;
    }
  }
  std::int64_t want = static_cast<std::int64_t>(n * kIndexEntrySize);
  // Our own record of the size: under the lock nobody else changes the file.
  std::int64_t have = indexSize_ >= 0 ? indexSize_ : mapi_os::fileSize(sqi_);
  if (have > want && !mapi_os::truncateFile(sqi_, static_cast<std::uint64_t>(want))) {
    needsRepair_ = true;
    return MERR_NODS;
  }
  indexSize_ = want;
  index_.markClean();
  unsynced_ = true;
  return MERR_NONE;
}

word SquishBase::writeHeader() {
  hdr_.high_msg = hdr_.num_msg;
  unsigned char raw[kBaseHeaderSize];
  hdr_.encode(raw);
  if (sessionOpen() && hdr_.rsvd1 == kDirtyMark) {
    // A commit inside a session: the index on disk is still the one the counts on disk
    // describe, so they stay until the session's last write brings both.  A base that a
    // repair cannot rebuild after a crash here is read by that index and those counts, and
    // a smaller num_msg would cut its last messages off.
    std::memcpy(raw + 4, diskHeader_ + 4, 8);
  }
  if (!writeData(0, raw, sizeof raw)) {
    needsRepair_ = true;
    return MERR_NODS;
  }
  std::memcpy(diskHeader_, raw, sizeof raw);
  std::memcpy(hdr_.raw, raw, sizeof raw);
  unsynced_ = true;
  return MERR_NONE;
}

// ---- frames ------------------------------------------------------------------------------

std::int64_t SquishBase::readData(std::uint64_t ofs, void* out, std::size_t length) {
  if (gathered(ofs, length) && !writeGathered()) return -1;
  // The window is only ever trusted while we hold the lock: outside it, any process may write.
  return lockHeld() ? cache_.read(sqd_, ofs, out, length) : mapi_os::readAt(sqd_, ofs, out, length);
}

bool SquishBase::writeData(std::uint64_t ofs, const void* bytes, std::size_t length) {
  if (sessionOpen()) sessionWrote_ = true;  // before the write: a failed one may be half on disk
  if (gathered(ofs, length)) {
    if (ofs >= gatherStart_ && ofs + length <= gatherStart_ + gatherUsed_) {
      std::memcpy(gather_.data() + (ofs - gatherStart_), bytes, length);  // a link inside the batch
      return true;
    }
    if (!writeGathered()) return false;
  }
  if (!mapi_os::writeAt(sqd_, ofs, bytes, length)) {
    cache_.drop();  // some of it may be on disk
    return false;
  }
  cache_.wrote(ofs, bytes, length);
  unsynced_ = true;
  return true;
}

bool SquishBase::frameTiles(dword ofs, dword frameLength) {
  std::uint64_t end = static_cast<std::uint64_t>(ofs) + kFrameHeaderSize + frameLength;
  if (end > hdr_.end_frame) return false;
  if (end == hdr_.end_frame) return true;
  unsigned char id[4];
  const unsigned char* at = inWindow(end, sizeof id);
  if (!at) {
    if (readData(end, id, sizeof id) != static_cast<std::int64_t>(sizeof id)) return false;
    at = id;
  }
  return le::get32(at) == kFrameId;
}

word SquishBase::readFrameHeader(dword ofs, FrameHeader& fh) {
  if (ofs < kBaseHeaderSize) return MERR_BADA;
  if (!frameFits(ofs)) return MERR_BADF;
  unsigned char buf[kFrameHeaderSize];
  const unsigned char* raw = inWindow(ofs, sizeof buf);
  if (!raw) {
    std::int64_t got = readData(ofs, buf, sizeof buf);
    if (got < 0) return readFailure();
    if (got < static_cast<std::int64_t>(sizeof buf)) return MERR_BADF;
    raw = buf;
  }
  fh.decode(raw);
  if (fh.id != kFrameId) return MERR_BADF;
  return MERR_NONE;
}

FrameHeader SquishBase::freeHeader(dword length, dword prev, dword next) {
  FrameHeader freed;
  freed.prev_frame = prev;
  freed.next_frame = next;
  freed.frame_length = length;
  freed.frame_type = kFrameFree;  // msg_length and clen zeroed: nothing of it is a message now
  return freed;
}

word SquishBase::writeKills() {
  // Whatever goes wrong below, the kills not written stay messages: a repair (or the reload
  // of the next session) finds them in the chain again.
  auto giveUp = [this](word err) {
    clearKills();
    needsRepair_ = true;
    return err;
  };
  // 1. The copies this process made are on disk before any of their originals leaves.  A
  // writer that dropped answered appends since the first of these kills was queued may have
  // dropped their copies, and may have withdrawn since: none of them goes out.
  if (mapi_durability::DurabilityBarrier::losses() != killsQueuedAtLosses_) return giveUp(MERR_NODS);
  word err = mapi_durability::DurabilityBarrier::settle();
  if (err != MERR_NONE) return giveUp(err);
  PodArray<KilledRun> runs;
  bool damaged = false;
  if (!kills_.chainRuns(runs, damaged)) return giveUp(damaged ? MERR_BADF : MERR_NOMEM);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const KilledRun& r = runs[i];
    FrameHeader lh, rh;
    // The live ends of every run still link to it on disk.
    bool ok = r.left != 0 ? readFrameHeader(r.left, lh) == MERR_NONE && lh.next_frame == r.first
                          : hdr_.begin_frame == r.first;
    if (ok) {
      ok = r.right != 0 ? readFrameHeader(r.right, rh) == MERR_NONE && rh.prev_frame == r.last
                        : hdr_.last_frame == r.last;
    }
    if (!ok) return giveUp(MERR_BADF);
  }
  // 2. The unlinks, one commit per run.  The index on disk stays the session's first until
  //    the session ends: it and the counts on disk describe each other until then, so the
  //    dirty mark alone tells a later open that the chain changed, and it is made durable
  //    before the first unlink.
  if (!markSynced_) {
    if (!mapi_os::syncFile(sqd_)) return giveUp(MERR_NODS);
    markSynced_ = true;
  }
  bool headerCommit = false;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const KilledRun& r = runs[i];
    if (r.left != 0) {
      if ((err = writeLink(r.left, kNextFieldOffset, r.right)) != MERR_NONE) return giveUp(err);
    } else {
      hdr_.begin_frame = r.right;
      headerCommit = true;
    }
    if (r.right != 0) {
      if ((err = writeLink(r.right, kPrevFieldOffset, r.left)) != MERR_NONE) return giveUp(err);
    } else {
      hdr_.last_frame = r.left;
    }
  }
  hdr_.num_msg -= static_cast<dword>(kills_.size());
  if (headerCommit && (err = writeHeader()) != MERR_NONE) return giveUp(err);
  if (!mapi_os::syncFile(sqd_)) return giveUp(MERR_NODS);
  if (kills_.contains(verifiedTail_)) verifiedTail_ = 0;
  // 3. The free frames, then the old free tail's link to them.  Space that reaches the end of
  //    the data goes on no free chain: end_frame moves back to its start instead.
  PodArray<FreedSpan> spans;
  if (!kills_.freedSpans(spans, static_cast<dword>(kFrameHeaderSize))) return giveUp(MERR_NOMEM);
  clearKills();  // unlinked for good: from here on a failure leaves frames a repair frees
  const FreedSpan& lastSpan = spans[spans.size() - 1];
  const bool atEnd = static_cast<std::uint64_t>(lastSpan.ofs) + kFrameHeaderSize + lastSpan.length == hdr_.end_frame;
  const std::size_t chained = spans.size() - (atEnd ? 1 : 0);
  // Free frames of earlier batches that the cut makes the last ones are given back too; the
  // free chain is read while end_frame still reaches them (a damaged one stays as it is).
  const bool absorb = atEnd && loadFreeList() == MERR_NONE;
  dword lastFree = hdr_.last_free_frame;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    unsigned char raw[kFrameHeaderSize];
    // The space at the end is marked free as well, on no chain: past the end the header will
    // name, a frame that still said "message" would be taken for one that a repair links back.
    dword prev = i >= chained ? 0 : i > 0 ? spans[i - 1].ofs : lastFree;
    dword next = i + 1 < chained ? spans[i + 1].ofs : 0;
    freeHeader(spans[i].length, prev, next).encode(raw);
    if (!writeData(spans[i].ofs, raw, sizeof raw)) {
      needsRepair_ = true;
      return MERR_NODS;
    }
  }
  unsyncedFree_ = true;
  bool headerNow = false;
  if (chained > 0) {
    hdr_.last_free_frame = spans[chained - 1].ofs;
    if (lastFree != 0) {
      if ((err = writeLink(lastFree, kNextFieldOffset, spans[0].ofs)) != MERR_NONE) return err;
    } else {
      // Without a free chain before, the header names the new one on disk at once: a repair
      // frees a frame outside the chain only where the free chain names it, and an append
      // cut short in one of these frames must not be taken for a message.
      hdr_.free_frame = spans[0].ofs;
      headerNow = true;
    }
    verifiedFreeTail_ = hdr_.last_free_frame;  // written just now with next_frame 0
  }
  if (freeLoaded_) {
    for (std::size_t i = 0; i < chained; ++i) {
      if (!free_.push(FreeFrame{spans[i].ofs, spans[i].length})) {
        freeLoaded_ = false;  // read again from the disk when needed
        break;
      }
    }
  }
  if (atEnd) {
    hdr_.end_frame = lastSpan.ofs;
    if (absorb && freeLoaded_ && (err = unlinkFreeTail()) != MERR_NONE) return err;
    headerNow = true;
  }
  if (headerNow && (err = writeHeader()) != MERR_NONE) return err;
  if (atEnd) cutData();
  return MERR_NONE;
}

word SquishBase::unlinkFreeTail() {
  // Under the dirty mark, like every free-chain change of a session: a repair rebuilds the
  // chain from the frames inside end_frame, and frames past it are nobody's.
  for (;;) {
    std::size_t k = 0;
    while (k < free_.size() && static_cast<std::uint64_t>(free_[k].ofs) + kFrameHeaderSize + free_[k].length != hdr_.end_frame) ++k;
    if (k == free_.size()) return MERR_NONE;
    dword fp = k > 0 ? free_[k - 1].ofs : 0;
    dword fn = k + 1 < free_.size() ? free_[k + 1].ofs : 0;
    word err;
    if (fp != 0 && (err = writeLink(fp, kNextFieldOffset, fn)) != MERR_NONE) return err;
    if (fn != 0 && (err = writeLink(fn, kPrevFieldOffset, fp)) != MERR_NONE) return err;
    if (fp == 0) hdr_.free_frame = fn;
    if (fn == 0) {
      hdr_.last_free_frame = fp;
      verifiedFreeTail_ = 0;
    }
    hdr_.end_frame = free_[k].ofs;
    free_.erase(k);
  }
}

void SquishBase::cutData() {
  // The file is cut only once the header that moved end_frame back is on disk: a data file
  // shorter than the end its header names looks like one that lost frames.  The bytes are
  // worth giving back (a Junk or BAD_MSGS area emptied by a move shrinks to its header), and
  // what is past the end is a free frame on no chain, so a failure of either call costs only
  // the space: nothing a reader or a repair sees depends on it.
  if (!mapi_os::syncFile(sqd_)) return;
  if (!mapi_os::truncateFile(sqd_, hdr_.end_frame)) return;
  dataSize_ = hdr_.end_frame;
  reservedEnd_ = 0;  // the space set aside past the end went with the cut
  cache_.drop();
}

word SquishBase::syncAppends(void* self) {
  auto* base = static_cast<SquishBase*>(self);
  if (base->durable_.lost()) return MERR_NODS;
  if (base->sqd_ < 0) return MERR_NONE;
  if (base->state_ == SessionState::appending) {
    // Called between two calls of this base (the library is single-threaded): the batch is
    // committed and its session ended, which lets other writers in as well.
    word err = base->release(false);
    base->handOffAt_ = mapi_os::monotonicMicros();
    if (err != MERR_NONE) {
      base->durable_.markLost();
      return err;
    }
    return MERR_NONE;  // the barrier answers MERR_NODS for a base that lost appends
  }
  if (!mapi_os::syncFile(base->sqd_)) {
    base->durable_.markLost();  // a failed sync is not reported twice: never trust a retry
    return MERR_NODS;
  }
  return MERR_NONE;
}

word SquishBase::writeLink(dword frame, std::size_t field, dword value) {
  // A link inside the batch's gathered frames (every append of a batch but its first writes
  // one) is patched there by writeData.
  unsigned char b[4];
  le::put32(b, value);
  if (!writeData(static_cast<std::uint64_t>(frame) + field, b, sizeof b)) {
    needsRepair_ = true;
    return MERR_NODS;
  }
  unsynced_ = true;
  return MERR_NONE;
}

word SquishBase::readMessage(const IndexEntry& e, mapi_mem::Buffer& prefix, FrameView& view) {
  MSGAPI_ASSERT(state_ != SessionState::closed);
  checkState();
  if (e.ofs == 0 || e.umsgid == kBlankUid) return MERR_NOENT;  // being created elsewhere
  if (e.ofs < kBaseHeaderSize) return MERR_BADA;
  std::size_t hs = frameHeaderSize();
  std::int64_t limit = dataSize_ < static_cast<std::int64_t>(hdr_.end_frame) ? dataSize_ : hdr_.end_frame;
  std::int64_t room = limit - static_cast<std::int64_t>(e.ofs);
  if (room < static_cast<std::int64_t>(hs + XMSG_SIZE)) return MERR_BADF;
  std::size_t want = room < static_cast<std::int64_t>(kPrefixLimit) ? static_cast<std::size_t>(room) : kPrefixLimit;
  // Under the lock the frame comes from the read-ahead window: header and XMSG first, then
  // just the control information; the text is copied from the window only when a caller
  // asks for it (readBody).  A frame the window already holds is decoded where it stands and
  // copied out once.  Outside the lock one read of the file takes the whole prefix.
  bool windowed = lockHeld();
  std::size_t first = windowed ? hs + XMSG_SIZE : want;
  const unsigned char* held = windowed ? inWindow(e.ofs, first) : nullptr;
  if (prefix.size() < first && !prefix.resize(first)) return MERR_NOMEM;
  std::int64_t got = static_cast<std::int64_t>(first);
  if (!held) got = readData(e.ofs, prefix.data(), first);
  if (got < 0) return readFailure();
  if (got < static_cast<std::int64_t>(hs + XMSG_SIZE)) return MERR_BADF;
  FrameHeader fh;
  fh.decode(held ? held : prefix.data());
  if (fh.id != kFrameId) return MERR_BADF;
  if (fh.frame_type == kFrameFree) return MERR_BADMSG;
  if (fh.frame_type == kFrameUpdate) return MERR_SHARE;
  if (fh.frame_type != kFrameNormal) return MERR_BADF;
  if (fh.next_frame > hdr_.end_frame || fh.prev_frame > hdr_.end_frame ||
      (fh.next_frame != 0 && fh.next_frame < hdr_.len) || (fh.prev_frame != 0 && fh.prev_frame < hdr_.len)) {
    return MERR_BADF;
  }
  // Lengths are clamped to the frame and to the file, never trusted.
  std::int64_t body = room - static_cast<std::int64_t>(hs);
  dword avail = fh.frame_length < body ? fh.frame_length : static_cast<dword>(body);
  dword mlen = fh.msg_length < avail ? fh.msg_length : avail;
  if (mlen < XMSG_SIZE) return MERR_BADF;
  dword clen = fh.clen < mlen - XMSG_SIZE ? fh.clen : static_cast<dword>(mlen - XMSG_SIZE);
  std::size_t need = hs + XMSG_SIZE + clen;
  std::size_t have = static_cast<std::size_t>(got);
  if (held) {
    // The control information too, when the window holds it; else the part it holds, and the
    // rest is read below like any other.  need lies within the file (clen is clamped to it).
    const unsigned char* whole = need > have ? inWindow(e.ofs, need) : nullptr;
    if (whole) have = need;
    if (prefix.size() < have && !prefix.resize(have)) return MERR_NOMEM;
    std::memcpy(prefix.data(), held, have);
  }
  if (have < need) {
    if (prefix.size() < need && !prefix.resize(need)) return MERR_NOMEM;
    std::int64_t more = readData(e.ofs + have, prefix.data() + have, need - have);
    if (more < 0) return readFailure();
    if (static_cast<std::size_t>(more) != need - have) return MERR_BADF;
    have = need;
  }
  view.ofs = e.ofs;
  view.frame = fh;
  view.msgLength = mlen;
  view.clen = clen;
  view.textLength = static_cast<dword>(mlen - XMSG_SIZE - clen);
  view.prefixBytes = have < hs + mlen ? have : hs + mlen;
  return MERR_NONE;
}

word SquishBase::readBody(const FrameView& view, std::size_t at, void* out, std::size_t length) {
  MSGAPI_ASSERT(state_ != SessionState::closed);
  checkState();
  if (at + length > view.msgLength) return MERR_BADF;
  std::int64_t got = readData(static_cast<std::uint64_t>(view.ofs) + frameHeaderSize() + at, out, length);
  if (got < 0) return readFailure();
  return static_cast<std::size_t>(got) == length ? MERR_NONE : MERR_BADF;
}

word SquishBase::readFreeList() {
  free_.clear();
  dword ofs = hdr_.free_frame, prev = 0;
  std::uint64_t maxSteps = static_cast<std::uint64_t>(dataSize_) / kFrameHeaderSize + 1;
  for (std::uint64_t step = 0; ofs != 0; ++step) {
    FrameHeader fh;
    if (step >= maxSteps || readFrameHeader(ofs, fh) != MERR_NONE || fh.frame_type != kFrameFree ||
        fh.prev_frame != prev || fh.next_frame == ofs) {
      return kInconsistent;
    }
    if (!free_.push(FreeFrame{ofs, fh.frame_length})) return MERR_NOMEM;
    prev = ofs;
    ofs = fh.next_frame;
  }
  if (prev != hdr_.last_free_frame) {
    return kInconsistent;
  }
  freeLoaded_ = true;
  return MERR_NONE;
}

word SquishBase::repair() {
  if (!writable_ || damaged_) return MERR_BADF;
  verifiedTail_ = 0;
  verifiedFreeTail_ = 0;
  clearKills();  // the repair makes every frame outside the chain free
  // The header as found: its dirty mark, not the one this repair's session writes, tells
  // whether a writer died in a session.
  bool interrupted = le::get16(diskHeader_ + 2) == kDirtyMark;
  if (interrupted) spacePastEnd_ = true;  // the space its batch had set aside
  word err = beginSession();
  if (err != MERR_NONE) return err;
  BaseHeader h = hdr_;
  PodArray<IndexEntry> entries;
  PodArray<FreeFrame> frees;
  bool wrote = false;
  err = repairFrames(sqd_, dataSize_, h, index_, interrupted, indexFromDisk_, entries, frees, renumbered_, wrote);
  cache_.drop();  // the repair wrote to the file directly
  if (err != MERR_NONE) {
    // MERR_BADF is damage, not an interrupted update: writes are refused from now on.
    if (err == MERR_BADF) damaged_ = true;
    // When neither the repair nor the session wrote anything but the dirty mark, the base is
    // left exactly as it was found: a refused base is not the place for a mark that nothing
    // will ever clear, and a repair that ran out of memory is tried again by the next call
    // (needsRepair_ stays).  A session that did write keeps its mark: the base on disk is
    // not what its header and index say until a repair has run.
    if (!wrote && !sessionWrote_) undoSessionMark();
    return err;
  }
  h.rsvd1 = hdr_.rsvd1;
  hdr_ = h;
  if (!index_.assign(entries)) return MERR_NOMEM;
  index_.markAllChanged();
  free_.swap(frees);
  freeLoaded_ = true;
  std::int64_t dsz = mapi_os::fileSize(sqd_);
  if (dsz >= 0) dataSize_ = dsz;
  err = writeHeader();
  if (err != MERR_NONE) return err;
  needsRepair_ = false;
  checkIndexAgainstHeader(0);
  ++generation_;
  return MERR_NONE;
}

// ---- modifications -----------------------------------------------------------------------

word SquishBase::killMessage(dword n) {
  MSGAPI_ASSERT(changeDepth_ > 0 && lockHeld());
  checkState();
  if (n == 0 || n > index_.size()) return MERR_NOENT;
  word committed = commitAppends();
  if (committed != MERR_NONE) return committed;
  // The message is its UMSGID and its frame: a repair may renumber it (a clash in a damaged
  // index, where the old UMSGID names another message), and a frame another writer freed may
  // hold another message now.
  UMSGID uid = index_.at(n).umsgid;
  dword frame = index_.at(n).ofs;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) {
      word err = recover();
      if (err != MERR_NONE) return err;
      n = findMessage(uid, frame);
      if (n == 0) return MERR_NOENT;
    }
    IndexEntry e = index_.at(n);
    if (e.ofs == 0) return MERR_NOENT;  // a message another writer is still creating
    dword f = e.ofs;
    FrameHeader fh;
    word err = readFrameHeader(f, fh);
    if (err != MERR_NONE) return err;
    if (fh.frame_type == kFrameFree) return MERR_BADMSG;
    if (fh.frame_type == kFrameUpdate) return MERR_SHARE;
    if (fh.frame_type != kFrameNormal) return MERR_BADF;
    dword p = fh.prev_frame, nx = fh.next_frame;
    dword wantP = n > 1 ? index_.at(n - 1).ofs : 0;
    dword wantN = n < index_.size() ? index_.at(n + 1).ofs : 0;
    // On disk the frame's neighbours are its live neighbours in the index, or kills of this
    // session not written yet (whose runs are checked whole when they are written).  The
    // frame must also end where the next one begins: freed, it is handed out again with its
    // frame_length, and a length that reaches into the next frame would put a new message
    // over it.
    // A killed neighbour must link back to this frame: a link to a kill elsewhere is a loop.
    const PendingKill* pk = kills_.lookup(p);
    const PendingKill* nk = kills_.lookup(nx);
    const bool pKilled = pk && pk->next == f, nKilled = nk && nk->prev == f;
    // Where the next message of the index begins right where this frame ends (a base written
    // in order), reading its header below finds the frame id there, and nothing else need be
    // read for the tiling.
    const bool nextAtEnd = wantN != 0 && static_cast<std::uint64_t>(f) + kFrameHeaderSize + fh.frame_length == wantN;
    bool ok = (p == wantP || pKilled) && (nx == wantN || nKilled) && (nextAtEnd || frameTiles(f, fh.frame_length));
    if (ok && !pKilled) ok = (p == 0) == (hdr_.begin_frame == f);
    if (ok && !nKilled) ok = (nx == 0) == (hdr_.last_frame == f);
    FrameHeader ph, nh;
    if (ok && wantP != 0) {
      ok = readFrameHeader(wantP, ph) == MERR_NONE && (ph.next_frame == f || kills_.contains(ph.next_frame));
    }
    if (ok && wantN != 0) {
      ok = readFrameHeader(wantN, nh) == MERR_NONE && (nh.prev_frame == f || kills_.contains(nh.prev_frame));
    }
    dword lastFree = hdr_.last_free_frame;
    if (ok && lastFree != 0 && lastFree != verifiedFreeTail_) {
      if (freeLoaded_) {
        ok = !free_.empty() && free_.back().ofs == lastFree;
      } else {
        FrameHeader lf;
        ok = readFrameHeader(lastFree, lf) == MERR_NONE && lf.frame_type == kFrameFree && lf.next_frame == 0;
      }
    }
    if (!ok) {
      if ((err = settleSession()) != MERR_NONE) return err;
      needsRepair_ = true;
      continue;  // repair, then once more
    }
    err = beginSession();
    if (err != MERR_NONE) return err;
    if (kills_.empty()) killsQueuedAtLosses_ = mapi_durability::DurabilityBarrier::losses();
    if (!kills_.add(PendingKill{f, fh.frame_length, p, nx})) return MERR_NOMEM;
    if (state_ == SessionState::marked) enter(SessionState::killing);
    index_.remove(n);
    checkIndexAgainstHeader(index_.size());
    // Kills that stand for copies made durable since the last batch of kills go out now: the
    // barrier costs nothing then, and an interrupted run leaves few messages in both areas.
    const std::uint64_t generation = mapi_durability::DurabilityBarrier::generation();
    const bool copiesDurable = generation != killsFlushedAt_ && !mapi_durability::DurabilityBarrier::pending();
    std::uint64_t limit = mapi_os::batchBytesOverride();
    if (copiesDurable || kills_.size() >= kKillBatchCount || kills_.frameBytes() >= (limit ? limit : kKillBatchBytes)) {
      killsFlushedAt_ = generation;
      return flushKills();
    }
    return MERR_NONE;
  }
  return MERR_BADF;
}

dword SquishBase::findMessage(UMSGID uid, dword ofs) const {
  MSGAPI_ASSERT(state_ != SessionState::closed);
  checkState();
  for (std::size_t k = 0; k < renumbered_.size(); ++k) {
    if (renumbered_[k].ofs == ofs && renumbered_[k].before == uid) {
      uid = renumbered_[k].after;
      break;
    }
  }
  return index_.findEntry(uid, ofs);
}

word SquishBase::appendMessage(unsigned char* frame, dword msgLength, dword frameLength, dword clen,
                               UMSGID& assigned, const unsigned char* text) {
  MSGAPI_ASSERT(changeDepth_ > 0 && lockHeld());
  MSGAPI_ASSERT(!text || (frameLength == msgLength && msgLength >= XMSG_SIZE + clen));
  checkState();
  // The bytes of the frame that frame itself holds when the text is lent.
  const std::size_t headLength = kFrameHeaderSize + XMSG_SIZE + static_cast<std::size_t>(clen);
  // The session's kills go out first: the free list and the tail must be on disk as the
  // append finds them in memory.
  word pending = flushKills();
  if (pending != MERR_NONE) return pending;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) {
      word err = recover();
      if (err != MERR_NONE) return err;
    }
    dword tail = hdr_.last_frame;
    bool ok = true;
    if (tail != 0 && tail != verifiedTail_) {
      FrameHeader th;
      // The tail must also be where the chain from begin_frame can end: a head of its own
      // (prev 0) that begin_frame does not name would take the new message out of the chain.
      ok = readFrameHeader(tail, th) == MERR_NONE && th.next_frame == 0 &&
           (th.frame_type == kFrameNormal || th.frame_type == kFrameUpdate) &&
           (th.prev_frame == 0) == (hdr_.begin_frame == tail);
    }
    word err = ok ? loadFreeList() : kInconsistent;
    if (err == MERR_NOMEM) return err;
    if (err != MERR_NONE) {
      if ((err = settleSession()) != MERR_NONE) return err;
      needsRepair_ = true;
      continue;
    }
    if (hdr_.uid == 0) {
      // 0 is never a UMSGID: a header whose counter wrapped is damage for the repair to judge.
      if ((err = settleSession()) != MERR_NONE) return err;
      needsRepair_ = true;
      continue;
    }
    // Out of unique ids or at the count other readers accept: the base takes no more.
    if (hdr_.uid == kBlankUid || hdr_.num_msg >= kMaxMessages) return MERR_FULL;
    UMSGID uid = hdr_.uid;
    unsigned char* body = frame + kFrameHeaderSize;
    le::put32(body + xmsg_codec::kAttrOffset, le::get32(body + xmsg_codec::kAttrOffset) | MSGUID);
    le::put32(body + xmsg_codec::kUmsgidOffset, uid);
    // The index's hash from the record as it stands, without decoding the whole header.
    const dword hash = indexHash(reinterpret_cast<const char*>(body + xmsg_codec::kToOffset), xmsg_codec::kToLength,
                                 le::get32(body + xmsg_codec::kAttrOffset));
#if MSGAPI_INVARIANTS_CHECKED
    XMSG x;
    xmsg_codec::decode(body, x);
    MSGAPI_ASSERT(hash == indexHash(x));
#endif

    // Without MsgLock the append joins the batch of the session: its frames stay outside the
    // chain until one link commits them all.
    const bool batch = userLocks_ == 0;
    // First fit, as the format's other writers do; the frame keeps its (larger) length.
    std::size_t pick = free_.size();
    for (std::size_t i = 0; i < free_.size(); ++i) {
      if (free_[i].length >= frameLength) {
        pick = i;
        break;
      }
    }
    if (pick < free_.size() && !frameTiles(free_[pick].ofs, free_[pick].length)) {
      // A free frame whose length runs past the next frame or the end of the base: writing
      // the message there would overwrite another frame, or leave the message's end outside
      // the base where no reader looks.
      if ((err = settleSession()) != MERR_NONE) return err;
      needsRepair_ = true;
      continue;
    }
    FrameHeader fh;
    fh.prev_frame = tail;
    fh.msg_length = msgLength;
    fh.clen = clen;
    dword at;
    std::size_t writeLength;
    if (pick < free_.size()) {
      at = free_[pick].ofs;
      fh.frame_length = free_[pick].length;
      writeLength = kFrameHeaderSize + msgLength;  // the slack of a reused frame is meaningless
    } else {
      std::uint64_t end = static_cast<std::uint64_t>(hdr_.end_frame) + kFrameHeaderSize + frameLength;
      if (end > kMaxFileSize) return MERR_FULL;  // the format's offsets reach no further
      at = hdr_.end_frame;
      fh.frame_length = frameLength;
      writeLength = kFrameHeaderSize + frameLength;
    }
    // A full disk is told by this message's own append, before anything of it is written.
    if (batch && pick == free_.size() && (err = reserveBatchSpace(at, writeLength)) != MERR_NONE) return err;
    err = beginSession();
    if (err != MERR_NONE) return err;
    fh.encode(frame);
    if (batch && state_ != SessionState::appending) {
      std::memcpy(batchHeader_, diskHeader_, sizeof batchHeader_);
      batchReused_.clear();
      batchCommitTried_ = false;
      batchCommitted_ = false;
    }
    if (batch && pick < free_.size() && !batchReused_.push(free_[pick])) return MERR_NOMEM;
    // A frame that goes out by itself is written in one piece: a lent text joins it first.
    const bool gathers = batch && pick == free_.size();
    if (text && !gathers) std::memcpy(frame + headLength, text, writeLength - headLength);
    if (batch) {
      bool written = !gathers ? writeData(at, frame, writeLength)
                     : text   ? gatherPieces(at, frame, headLength, text, writeLength)
                              : gather(at, frame, writeLength);
      if (!written) {
        needsRepair_ = true;
        return MERR_NODS;
      }
      if (state_ != SessionState::appending) {
        enter(SessionState::appending);
        batchTail_ = tail;
        batchFirst_ = at;
        batchBytes_ = 0;
        batchStartUs_ = mapi_os::monotonicMicros();
        batchPausedAt_ = batchResumedAt_ = 0;
        mapi_durability::DurabilityBarrier::enlist(durable_);
      } else if ((err = writeLink(tail, kNextFieldOffset, at)) != MERR_NONE) {
        return err;  // a link inside the batch: nothing reaches it before the commit
      }
      batchBytes_ += writeLength;
    } else {
      if (!writeData(at, frame, writeLength) || !mapi_os::syncFile(sqd_)) {
        needsRepair_ = true;
        return MERR_NODS;
      }
      mapi_durability::DurabilityBarrier::enlist(durable_);  // the commit below is not synced
      // The old tail's next_frame makes the message part of the base: the commit.
      if (tail != 0 && (err = writeLink(tail, kNextFieldOffset, at)) != MERR_NONE) return err;
    }
    unsynced_ = true;
    if (pick < free_.size()) {
      dword fp = pick > 0 ? free_[pick - 1].ofs : 0;
      dword fn = pick + 1 < free_.size() ? free_[pick + 1].ofs : 0;
      if (fp != 0 && (err = writeLink(fp, kNextFieldOffset, fn)) != MERR_NONE) return err;
      if (fn != 0 && (err = writeLink(fn, kPrevFieldOffset, fp)) != MERR_NONE) return err;
      if (fp == 0) hdr_.free_frame = fn;
      if (fn == 0) hdr_.last_free_frame = fp;
      verifiedFreeTail_ = 0;
      free_.erase(pick);
    } else {
      hdr_.end_frame = at + static_cast<dword>(kFrameHeaderSize) + frameLength;
      std::int64_t end = static_cast<std::int64_t>(hdr_.end_frame);
      if (end > dataSize_) dataSize_ = end;
    }
    bool firstMessage = hdr_.begin_frame == 0;
    if (firstMessage) hdr_.begin_frame = at;
    hdr_.last_frame = at;
    ++hdr_.num_msg;
    ++hdr_.uid;
    verifiedTail_ = at;  // written just now with next_frame 0
    // Into an empty chain the header's begin_frame is the commit and goes out now; otherwise
    // the header waits for the end of the session (the dirty mark covers the gap).
    if (firstMessage && !batch && (err = writeHeader()) != MERR_NONE) return err;
    IndexEntry e;
    e.ofs = at;
    e.umsgid = uid;
    e.hash = hash;
    if (!index_.append(e)) {
      needsRepair_ = true;  // on disk it is there; the repair of the next call indexes it
      return MERR_NOMEM;
    }
    checkIndexAgainstHeader(index_.size() - 1);
    assigned = uid;
    return MERR_NONE;
  }
  return MERR_BADF;
}

word SquishBase::rewriteMessage(UMSGID uid, dword ofs, std::size_t at, const void* bytes,
                                std::size_t length, const dword* newHash) {
  MSGAPI_ASSERT(changeDepth_ > 0 && lockHeld());
  checkState();
  word pending = commitAppends();
  if (pending == MERR_NONE) pending = flushKills();
  if (pending != MERR_NONE) return pending;
  dword n = index_.findUid(uid, UID_EXACT);
  if (n == 0 || index_.at(n).ofs != ofs) return MERR_NOENT;
  FrameHeader fh;
  word err = readFrameHeader(ofs, fh);
  if (err != MERR_NONE) return err;
  if (fh.frame_type == kFrameUpdate) return MERR_SHARE;
  if (fh.frame_type != kFrameNormal) return MERR_BADMSG;
  if (at + length > fh.msg_length) return MERR_TOOBIG;
  err = beginSession();
  if (err != MERR_NONE) return err;
  if (length > 0 && !writeData(static_cast<std::uint64_t>(ofs) + frameHeaderSize() + at, bytes, length)) {
    return MERR_NODS;
  }
  unsynced_ = true;
  if (newHash) {
    IndexEntry e = index_.at(n);
    if (e.hash != *newHash) {
      e.hash = *newHash;
      index_.set(n, e);
    }
  }
  return MERR_NONE;
}

word SquishBase::setHighWater(dword umsgid) {
  MSGAPI_ASSERT(changeDepth_ > 0 && lockHeld());
  checkState();
  word pending = commitAppends();
  if (pending == MERR_NONE) pending = flushKills();
  if (pending != MERR_NONE) return pending;
  hdr_.high_water = umsgid;
  return writeHeader();
}

}  // namespace squish
