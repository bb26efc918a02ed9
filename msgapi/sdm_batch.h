// sdm_batch.h: what a *.MSG area has answered but not yet put on disk for good: the messages
// created since the last batch ended (each written in full under a temporary name, waiting to
// be synced and given its message name) and the messages killed (each still under its name).
// The directory (sdm_directory.cpp) writes both out; this class only keeps the lists.
#ifndef QUARIX_MSGAPI_SDM_BATCH_H
#define QUARIX_MSGAPI_SDM_BATCH_H

#include <cstddef>
#include <cstdint>

#include "library_memory.h"
#include "quarix/msgapi.h"
#include "squish_pod_array.h"

namespace sdm {

// A message written to its temporary file ".sdm-<process>-<serial>.tmp" and told to the
// caller by the number it is to be published under.
struct PendingCreate {
  dword uid;
  unsigned serial;
};

// A killed message whose name is still in the folder.
struct PendingKill {
  dword uid;
  std::uint32_t nameOffset;  // in the batch's own name pool: a rescan replaces the directory's
  std::uint16_t nameLength;
};

class SdmBatch {
 public:
  // Both lists belong to the process that filled them: a process forked meanwhile must not
  // publish or remove its parent's files.
  [[nodiscard]] bool ownedByThisProcess() const;

  [[nodiscard]] bool addCreate(dword uid, unsigned serial, std::size_t bytes);
  std::size_t creates() const { return creates_.size(); }
  const PendingCreate& create(std::size_t i) const { return creates_[i]; }
  [[nodiscard]] bool isCreated(dword uid) const;
  // True when the created messages hold limitBytes or the first of them is limitMicros old.
  [[nodiscard]] bool createsDue(std::uint64_t limitBytes, std::uint64_t limitMicros) const;
  void clearCreates();

  [[nodiscard]] bool addKill(dword uid, const char* name, std::size_t length);
  std::size_t kills() const { return kills_.size(); }
  const PendingKill& kill(std::size_t i) const { return kills_[i]; }
  const char* killName(std::size_t i) const {
    return reinterpret_cast<const char*>(killNames_.data()) + kills_[i].nameOffset;
  }
  // Kept in uid order: a rescan leaves out the killed files it lists.
  [[nodiscard]] bool isKilled(dword uid) const;
  void clearKills();

 private:
  void claimForThisProcess();

  squish::PodArray<PendingCreate> creates_;
  std::uint64_t createBytes_ = 0;
  std::uint64_t firstCreateMicros_ = 0;
  squish::PodArray<PendingKill> kills_;  // sorted by uid
  mapi_mem::Buffer killNames_;
  std::size_t killNamesUsed_ = 0;
  unsigned long owner_ = 0;  // the process that filled the lists
};

}  // namespace sdm

#endif
