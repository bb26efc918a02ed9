// durability_barrier.h: the order between areas that a power loss must not break.
//
// A move copies a message into one area and then kills it in another; the kill may reach the
// disk only after the copy did.  Writers whose appends are written but not yet synced enlist
// here; before any area of the process writes a kill, settle() has every enlisted writer sync
// its appends (each its data, then its commit).  The library is single-threaded, so the list
// is plain.
#ifndef QUARIX_MSGAPI_DURABILITY_BARRIER_H
#define QUARIX_MSGAPI_DURABILITY_BARRIER_H

#include <cstdint>

#include "quarix/msgapi.h"

namespace mapi_durability {

// One writer's place on the barrier's list: a member of the writer, with the routine that
// syncs what it appended since it enlisted (MERR_NONE, or the error, e.g. MERR_NODS).
class DurableWriter {
 public:
  using SyncRoutine = word (*)(void* owner);
  DurableWriter(SyncRoutine sync, void* owner) : sync_(sync), owner_(owner) {}
  DurableWriter(const DurableWriter&) = delete;
  DurableWriter& operator=(const DurableWriter&) = delete;
  ~DurableWriter();

  // Appends this writer had answered as written are not on disk (a commit or sync failed, or
  // a batch was dropped unwritten): from now on the writer stays enlisted and settle() fails,
  // so every kill of the process is refused until the writer's area is closed, and kills
  // queued before this loss are refused even after that.  Said for every loss: a kill queued
  // after one may stand for a copy of the next.
  void markLost();
  [[nodiscard]] bool lost() const { return lost_; }

 private:
  friend class DurabilityBarrier;
  SyncRoutine sync_;
  void* owner_;
  DurableWriter* nextEnlisted_ = nullptr;
  bool enlisted_ = false;
  bool lost_ = false;
};

class DurabilityBarrier {
 public:
  // Idempotent; a writer stays enlisted until settle() made it durable or it withdraws.  A
  // process forked from one with enlisted writers starts with an empty list.
  static void enlist(DurableWriter& writer);
  // For a writer whose appends are durable; one that lost appends stays enlisted.
  static void withdraw(DurableWriter& writer);
  // Takes the writer off the list whatever it lost: its area is closed.
  static void leave(DurableWriter& writer);
  // Makes every enlisted writer durable.  On an error (a lost writer answers MERR_NODS) the
  // writers not yet durable stay enlisted, and the caller must not write its kill.
  [[nodiscard]] static word settle();
  [[nodiscard]] static bool pending();
  // Counts the writers that left the list (their appends durable, or their base closed):
  // a kill batch goes out best right after copies were made durable, when it costs no sync
  // of other areas.
  [[nodiscard]] static std::uint64_t generation();
  // The losses writers marked so far (DurableWriter::markLost).  Kills queued before a loss
  // may stand for the copies lost, whichever writer leaves later: a kill batch whose first
  // kill was queued at an older count is refused whole.
  [[nodiscard]] static std::uint64_t losses();

 private:
  static void forgetInheritedList();
};

}  // namespace mapi_durability

#endif
