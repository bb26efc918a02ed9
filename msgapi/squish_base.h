// squish_base.h: one open Squish base: its two files, the base header, the index in memory,
// the free list, the byte-0 lock, and the modifying operations with their crash-safe orders.
//
// Session state.  A base is always in exactly one SessionState; every change of it goes
// through SquishBase::enter, which checks (in checked builds) that the move is one of these:
//
//   from       to         by
//   closed     idle       open: the data file is open (also when open fails later)
//   idle       locked     lock, beginChange (the byte-0 lock taken); open, to repair a base a
//                         writer died in
//   idle       closed     close
//   locked     idle       unlock / endChange letting the lock go, close; a failed lock
//   locked     marked     the first write of a session: the dirty mark (a kill, an append,
//                         a rewrite, a repair)
//   marked     locked     the session's end (index, then the clean header), or its dirty mark
//                         written back off by a repair that wrote nothing; a session taken up
//                         again that another writer's repair ended meanwhile (no mark on disk)
//   marked     appending  an append without MsgLock opens a batch
//   appending  marked     the batch committed (a kill, a rewrite, the high-water mark, lock,
//                         the session's end, the barrier), or dropped by a reload from disk
//   marked     killing    killMessage records the first kill
//   killing    marked     the kills written (the session's end, an append, a rewrite, the
//                         high-water mark, a full batch), or dropped by a reload or a repair
//   marked     stranded   the lock let go although the session could not end: its dirty mark
//                         stays on disk (what a batch or kills still deferred is dropped first:
//                         the kills stay messages, and no kill may rely on the appends)
//   stranded   marked     lock, beginChange: the session is taken up again under the lock
//   stranded   closed     close
//
// What each entry allows: open only closed; close every state; lock, unlock, beginChange,
// refresh, readMessage, readBody and findMessage every state but closed; endChange and the
// modifying calls (killMessage, appendMessage, rewriteMessage, setHighWater) only inside
// beginChange/endChange, so in a state that holds the lock.  The accessors of memory
// (header, index, count, ...) answer in every state.  The state also says what the data
// holds: kills are recorded only in killing, gathered frames of a batch only in appending, a
// batch only without MsgLock, and MsgLock or an open change only while the lock is held.
#ifndef QUARIX_MSGAPI_SQUISH_BASE_H
#define QUARIX_MSGAPI_SQUISH_BASE_H

#include <cstddef>
#include <cstdint>

#include "durability_barrier.h"
#include "library_invariant.h"
#include "library_memory.h"
#include "squish_format.h"
#include "squish_index.h"
#include "squish_kill_batch.h"
#include "squish_pod_array.h"
#include "squish_read_cache.h"

namespace squish {

struct FreeFrame {
  dword ofs;
  dword length;  // frame_length
};

// A message a repair gave another UMSGID (its old one clashed).
struct Renumbering {
  dword ofs;
  UMSGID before;
  UMSGID after;
};

// What a read of a message frame found: the validated header and where its parts lie.
struct FrameView {
  dword ofs = 0;
  FrameHeader frame;
  dword msgLength = 0;  // clamped to the frame and the file
  dword clen = 0;       // clamped to msgLength - 238
  dword textLength = 0;
  std::size_t prefixBytes = 0;  // bytes of the frame read into the prefix buffer
};

// See the table at the top of this file.
enum class SessionState : unsigned char {
  closed,     // no file open
  idle,       // open; the lock not held, no dirty mark of ours on disk
  locked,     // the lock held, the header on disk clean
  marked,     // the lock held, the session's dirty mark on disk, nothing deferred
  appending,  // marked, with a batch of appends written past the chain, not yet committed
  killing,    // marked, with kills answered but not yet written
  stranded,   // the lock let go while the session's dirty mark stays on disk
};

constexpr unsigned stateBit(SessionState s) { return 1u << static_cast<unsigned>(s); }
// The states that hold the lock, and those with the session's dirty mark on disk.
constexpr unsigned kLockHeldStates = stateBit(SessionState::locked) | stateBit(SessionState::marked) |
                                     stateBit(SessionState::appending) | stateBit(SessionState::killing);
constexpr unsigned kSessionStates = stateBit(SessionState::marked) | stateBit(SessionState::appending) |
                                    stateBit(SessionState::killing) | stateBit(SessionState::stranded);

class SquishBase {
 public:
  static constexpr int kLockTimeoutMs = 5000;
  // A session's kills are written together right after copies made elsewhere became durable
  // (a batch of appends committed), when this many are waiting, or frames of this many
  // bytes, and at the latest when the session ends.
  static constexpr std::size_t kKillBatchCount = 4096;
  static constexpr std::uint64_t kKillBatchBytes = 4u << 20;
  // Appends made without MsgLock are committed together when this many bytes of frames are
  // waiting or the first of them is this old, and before anything else is done to the base.
  static constexpr std::uint64_t kAppendBatchBytes = 4u << 20;
  static constexpr std::uint64_t kAppendBatchMicros = 50000;
  // A batch's frames are gathered in memory up to this many bytes, then written to the file
  // (outside the chain until the commit) and handed to the disk while the batch goes on.
  static constexpr std::size_t kGatherBytes = 1u << 20;
  // A batch of less than kAppendBatchIdleBytes whose caller was away this long between two of
  // its appends (a tosser between packets) ends with the second: its lock is worth more to
  // others than the batch to it.  A larger batch is a bulk writer's, whose pauses (reading the
  // next window of the area it moves from) are no reason to commit early.
  static constexpr std::uint64_t kAppendBatchIdleMicros = 1000;
  static constexpr std::uint64_t kAppendBatchIdleBytes = 32768;
  // After a batch let the lock go, the next one takes it no sooner than this: a waiter polls
  // at least every half millisecond and gets its turn.
  static constexpr std::uint64_t kLockHandOffMicros = 600;

  SquishBase() = default;
  SquishBase(const SquishBase&) = delete;
  SquishBase& operator=(const SquishBase&) = delete;
  ~SquishBase();

  // Opens the base at path (without extension); MSGAREA_CRIFNEC and MSGAREA_CREATE create a
  // missing base and its directory.  Answers MERR_*.
  [[nodiscard]] word open(const char* path, word mode);
  // Writes whatever a held lock still defers, releases it and closes the files.
  [[nodiscard]] word close();

  // MsgLock / MsgUnlock (nested).
  [[nodiscard]] word lock();
  [[nodiscard]] word unlock();
  bool userLocked() const { return userLocks_ > 0; }

  // Brackets every modifying call: takes the lock unless MsgLock holds it, brings the base up
  // to date and repaired; the closing call writes the deferred index when the lock is let go.
  [[nodiscard]] word beginChange();
  [[nodiscard]] word endChange();

  // Outside a lock: re-reads the header and, when another process changed the base, the
  // index.  True when something was reloaded.
  [[nodiscard]] bool refresh();
  // Counts reloads; the driver re-maps its cursor by UMSGID when it moves.
  std::uint64_t generation() const { return generation_; }

  const BaseHeader& header() const { return hdr_; }
  const SquishIndex& index() const { return index_; }
  dword count() const { return index_.size(); }
  // The count readers are told.  It is count(), except on a base whose damage the repair
  // refused: there the index may have been rebuilt from a chain that stops at the damage, and
  // telling its length would pass a short walk off as the whole base, so the larger of the
  // header's num_msg and the index is told and the numbers past count() answer MERR_BADF.
  dword claimedCount() const {
    if (!damaged_) return index_.size();
    return hdr_.num_msg > index_.size() ? hdr_.num_msg : index_.size();
  }
  // True for a number that the area counts but no index entry names (see claimedCount).
  bool unreachable(dword n) const { return n > count() && n <= claimedCount(); }

  // Reads the frame of index entry e: header, XMSG and control information in one read of
  // at most prefixLimit bytes (a second read only when the control block is longer).
  [[nodiscard]] word readMessage(const IndexEntry& e, mapi_mem::Buffer& prefix, FrameView& view);
  // Reads length bytes of a message frame's body at offset `at` past the frame header.
  [[nodiscard]] word readBody(const FrameView& view, std::size_t at, void* out, std::size_t length);
  std::size_t frameHeaderSize() const { return hdr_.sz_sqhdr; }

  // The message that had UMSGID uid in frame ofs when the caller last saw the index: its
  // number now, after a reload and a repair that may have renumbered it; 0 when it is gone.
  [[nodiscard]] dword findMessage(UMSGID uid, dword ofs) const;

  // Inside beginChange/endChange.
  [[nodiscard]] word killMessage(dword n);
  // Appends a message: frame = room for the frame header, then XMSG (238) + control + text,
  // msgLength bytes; frameLength >= msgLength is the size reserved.  Stamps the UMSGID into
  // the XMSG and answers it.  With text, the frame holds only the XMSG and the control
  // information and the rest of the message comes from text (frameLength is then msgLength):
  // a batch gathers it from there, and a frame written by itself has it copied into frame,
  // which has room for it.
  [[nodiscard]] word appendMessage(unsigned char* frame, dword msgLength, dword frameLength,
                                   dword clen, UMSGID& assigned, const unsigned char* text = nullptr);
  // Rewrites bytes of message uid's frame body in place (the caller checked the sizes), and
  // its index hash when newHash is not null.
  [[nodiscard]] word rewriteMessage(UMSGID uid, dword ofs, std::size_t at, const void* bytes,
                                    std::size_t length, const dword* newHash);
  [[nodiscard]] word setHighWater(dword umsgid);

  bool writable() const { return writable_; }
  SessionState state() const { return state_; }

 private:
  // Tests drive moves the table does not have through it, to see them stopped.
  friend struct SquishStateSeam;
  // The one way the state changes: checks the move against the table.
  void enter(SessionState next);
  // What the state says of the data and the lock holders, checked at every entry (nothing
  // at all in a release build, where every call of the library would pay for the call).
#if MSGAPI_INVARIANTS_CHECKED
  void checkState() const;
#else
  void checkState() const {}
#endif
  bool stateIn(unsigned states) const { return (1u << static_cast<unsigned>(state_)) & states; }
  // Asked several times for every read and write: inline.
  bool lockHeld() const { return stateIn(kLockHeldStates); }
  bool sessionOpen() const { return stateIn(kSessionStates); }
  // Kills no longer waiting (written, or left as messages): killing ends.
  void clearKills();
  // The disk is the truth again: kills not written stay messages, a batch not committed is
  // dropped (no kill may rely on its appends).
  void dropDeferred();
  // In checked builds: the index entries from `from` on name frames inside the base, and the
  // index and the kills waiting add up to the header's count.
#if MSGAPI_INVARIANTS_CHECKED
  void checkIndexAgainstHeader(std::size_t from) const;
#else
  void checkIndexAgainstHeader(std::size_t) const {}
#endif
  [[nodiscard]] word resolvePaths(const char* path);
  [[nodiscard]] word createBase(const char* path);
  // Whether a base may be made where no .sqd is: no index under its name either, or an empty
  // one (its creator died before the data file).
  [[nodiscard]] bool indexAllowsNewBase() const;
  // Whether an index may be made beside the open .sqd: it is empty, the torn start of a new
  // base's header, or begins with a sound base header.
  [[nodiscard]] bool dataLooksLikeBase();
  // Whether the .sqd's first length bytes (at most a base header's) are the start of the
  // header a creator writes.
  [[nodiscard]] bool dataStartsAsNewHeader(std::size_t length);
  // True when the .sqd is empty, or shorter than a base header with an empty .sqi.
  [[nodiscard]] bool neverHeldMessages();
  // Under the lock: gives a base that never held a message a new header and an empty index.
  [[nodiscard]] word initEmptyData();
  // Syncs both files of a base just made and the folder that names them.
  [[nodiscard]] word syncNewBase();
  [[nodiscard]] word acquire();
  [[nodiscard]] word release(bool sync);
  // Re-reads the header; reloads the index when it or the index size changed (or force).
  [[nodiscard]] word reload(bool force);
  [[nodiscard]] word loadIndex();
  [[nodiscard]] word indexFromChain();
  void checkConsistency();
  [[nodiscard]] word repair();
  [[nodiscard]] word recover();  // reload from disk, then repair
  // Ends the open session with its index and clean header before damage found on disk is
  // handed to a repair (which reloads everything from the disk).
  [[nodiscard]] word settleSession();
  [[nodiscard]] word beginSession();
  // Ends a session that wrote nothing but its dirty mark by writing back the header it began
  // with.
  void undoSessionMark();
  [[nodiscard]] word flushSession();
  [[nodiscard]] word writeHeader();
  // The free chain in memory, read from the disk when it is not (every append asks).
  [[nodiscard]] word loadFreeList() { return freeLoaded_ ? MERR_NONE : readFreeList(); }
  [[nodiscard]] word readFreeList();
  // Reads and writes of the .sqd: through the read-ahead window while we hold the lock.
  [[nodiscard]] std::int64_t readData(std::uint64_t ofs, void* out, std::size_t length);
  // The bytes where they stand in the read-ahead window, or null where readData must read
  // them (outside the lock, not in the window, or gathered and not written yet).
  [[nodiscard]] const unsigned char* inWindow(std::uint64_t ofs, std::size_t length) const {
    return lockHeld() && !gathered(ofs, length) ? cache_.peek(ofs, length) : nullptr;
  }
  [[nodiscard]] bool writeData(std::uint64_t ofs, const void* bytes, std::size_t length);
  [[nodiscard]] word readFrameHeader(dword ofs, FrameHeader& fh);
  [[nodiscard]] word writeLink(dword frame, std::size_t field, dword value);
  [[nodiscard]] static FrameHeader freeHeader(dword length, dword prev, dword next);
  // Writes the kills of the session (see the kill order in squish_base.cpp); every append
  // and change asks, mostly with none waiting.
  [[nodiscard]] word flushKills() { return kills_.empty() ? MERR_NONE : writeKills(); }
  [[nodiscard]] word writeKills();
  // Takes the free frames that end where the data now ends off the free chain and moves
  // end_frame back over them.
  [[nodiscard]] word unlinkFreeTail();
  // Cuts the data file at end_frame after a kill moved it back.
  void cutData();
  // Commits the appends of an open batch (see the append order in squish_base.cpp); the
  // session and the lock stay.
  [[nodiscard]] word commitAppends();
  [[nodiscard]] bool appendBatchDue(std::uint64_t now) const;  // now: monotonicMicros()
  // Sets the disk space aside for a frame of the open batch at the end of the data (and for
  // the rest of a batch with it), so that a full disk fails this message's own append and
  // never the commit of messages already answered.
  [[nodiscard]] word reserveBatchSpace(std::uint64_t at, std::uint64_t length) {
    if (reserveUnsupported_ || at + length <= reservedEnd_) return MERR_NONE;  // most appends
    return reserveMoreSpace(at, length);
  }
  [[nodiscard]] word reserveMoreSpace(std::uint64_t at, std::uint64_t length);
  // Gives back the space set aside past the last frame, at close (see squish_base.cpp).
  void giveBackReservation();
  // Takes an open batch back after a failure: a message the caller was told was not written
  // must not become part of the base (see dropAppends in squish_base.cpp).
  void dropAppends();
  // Frames of the open batch that lie one after the other at the end of the data are
  // gathered in memory and written in a few large writes: when kGatherBytes are gathered, at
  // the commit, when the next frame lies elsewhere, and before any read of their bytes.
  [[nodiscard]] bool gather(std::uint64_t at, const unsigned char* frame, std::size_t length);
  // gather for a frame whose first headLength bytes are in frame and the rest in text: copied
  // into the batch from both; when the batch cannot take it, the text is copied into frame
  // (which has room) and the frame written by itself.
  [[nodiscard]] bool gatherPieces(std::uint64_t at, unsigned char* frame, std::size_t headLength,
                                  const unsigned char* text, std::size_t length);
  // Room for length bytes at `at`, behind what is gathered and counted with it: the caller fills
  // it at once.  room is null when the batch cannot take the frame (larger than the buffer, or
  // no memory for it): the caller writes it itself.  False when writing out what was gathered
  // before failed.
  [[nodiscard]] bool gatherRoom(std::uint64_t at, std::size_t length, unsigned char*& room);
  [[nodiscard]] bool writeGathered();
  bool gathered(std::uint64_t ofs, std::size_t length) const {
    return gatherUsed_ > 0 && ofs < gatherStart_ + gatherUsed_ && ofs + length > gatherStart_;
  }
  // Writes the index from its first changed entry and cuts it to the count.
  [[nodiscard]] word writeIndex();
  // The durability barrier's routine: syncs the appends of this base.
  static word syncAppends(void* self);
  [[nodiscard]] bool frameFits(dword ofs) const {
    std::int64_t limit = dataSize_ < static_cast<std::int64_t>(hdr_.end_frame) ? dataSize_ : hdr_.end_frame;
    return ofs >= hdr_.len && static_cast<std::int64_t>(ofs) + static_cast<std::int64_t>(frameHeaderSize()) <= limit;
  }
  // True when a frame of frameLength bytes at ofs ends at end_frame or where another frame's
  // id is: frames tile the base, so any other length is damage.
  [[nodiscard]] bool frameTiles(dword ofs, dword frameLength);

  mapi_mem::Buffer sqdPath_;
  mapi_mem::Buffer sqiPath_;
  int sqd_ = -1;
  int sqi_ = -1;
  bool writable_ = false;
  BaseHeader hdr_;
  unsigned char diskHeader_[kBaseHeaderSize] = {};  // the header as last read or written
  std::int64_t dataSize_ = 0;   // .sqd size as last seen
  std::int64_t indexSize_ = -1; // .sqi size as last seen
  dword verifiedTail_ = 0;      // a last frame whose next_frame 0 we wrote ourselves
  dword verifiedFreeTail_ = 0;  // the same for the last free frame
  SquishIndex index_;
  PodArray<FreeFrame> free_;
  SquishReadCache cache_;
  SquishKillBatch kills_;          // kills answered, not yet written
  std::uint64_t killsFlushedAt_ = 0;  // the barrier's generation when kills were last written
  std::uint64_t killsQueuedAtLosses_ = 0;  // the barrier's loss count when the first was queued
  bool unsyncedFree_ = false;      // free marks written since the last sync
  SessionState state_ = SessionState::closed;
  // The open batch of appends (appending): frames written past the committed chain (the first
  // at batchFirst_, linked after batchTail_ when committed), with the lock held meanwhile.
  dword batchTail_ = 0;
  dword batchFirst_ = 0;
  std::uint64_t batchBytes_ = 0;
  std::uint64_t batchStartUs_ = 0;
  std::uint64_t batchPausedAt_ = 0;   // when the last call left the batch open
  std::uint64_t batchResumedAt_ = 0;  // when the call at hand began
  std::uint64_t handOffAt_ = 0;  // when a batch let the lock go (0: not since the last lock)
  unsigned char batchHeader_[kBaseHeaderSize] = {};  // the header on disk when the batch began
  PodArray<FreeFrame> batchReused_;  // free frames the batch took
  bool batchCommitTried_ = false;  // the commit's write was attempted: it may be on disk
  bool batchCommitted_ = false;    // the last batch's frames and commit are synced
  std::uint64_t reservedEnd_ = 0;  // space of the .sqd set aside up to here
  bool spacePastEnd_ = false;      // blocks past the .sqd's end may be set aside: give back at close
  bool reserveUnsupported_ = false;
  mapi_mem::Buffer gather_;
  std::uint64_t gatherStart_ = 0;
  std::size_t gatherUsed_ = 0;
  // Marked lost when a commit or sync of appends fails, or a batch is dropped unwritten: no
  // original may leave for a copy that may not be on disk.
  mapi_durability::DurableWriter durable_{&SquishBase::syncAppends, this};
  bool freeLoaded_ = false;
  // Who holds the lock, nested: MsgLock and the changes under way.
  int userLocks_ = 0;
  int changeDepth_ = 0;
  // The header as it was before the session's dirty mark, and whether the session wrote
  // anything else since: a repair that fails having written nothing puts it back, so that a
  // base it refuses stays byte for byte as it was found.
  unsigned char sessionStart_[kBaseHeaderSize] = {};
  bool sessionWrote_ = false;
  bool markSynced_ = false;  // the session's dirty mark is durable
  bool unsynced_ = false;
  bool needsRepair_ = false;
  bool damaged_ = false;      // not repairable: writes are refused
  bool loaded_ = false;
  // What the last repair renumbered (a handful at most, from UMSGID clashes): a caller's
  // message number from before it still finds its message.
  PodArray<Renumbering> renumbered_;
  // The index in memory is the .sqi as found, an entry for every message the header counts
  // (not one rebuilt from the chain): the repair's witness of which frames held messages.
  bool indexFromDisk_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace squish

#endif
