// durability_barrier.cpp: the process's list of writers with appends not yet synced.
#include "durability_barrier.h"

#include "platform_file.h"

namespace mapi_durability {
namespace {

DurableWriter* g_first = nullptr;
std::uint64_t g_generation = 0;
std::uint64_t g_losses = 0;
unsigned long g_owner = 0;  // the process the list belongs to

}  // namespace

// A child forked while writers were enlisted inherits copies of them, whose batches belong to
// the parent: the child must never write them.
void DurabilityBarrier::forgetInheritedList() {
  unsigned long self = mapi_os::processId();
  if (g_owner == self) return;
  g_owner = self;
  while (DurableWriter* w = g_first) {
    g_first = w->nextEnlisted_;
    w->nextEnlisted_ = nullptr;
    w->enlisted_ = false;
  }
}

DurableWriter::~DurableWriter() { DurabilityBarrier::leave(*this); }

void DurableWriter::markLost() {
  lost_ = true;
  ++g_losses;
}

void DurabilityBarrier::enlist(DurableWriter& writer) {
  forgetInheritedList();
  if (writer.enlisted_) return;
  writer.enlisted_ = true;
  writer.nextEnlisted_ = g_first;
  g_first = &writer;
}

void DurabilityBarrier::withdraw(DurableWriter& writer) {
  if (!writer.lost_) leave(writer);
}

void DurabilityBarrier::leave(DurableWriter& writer) {
  if (!writer.enlisted_) return;
  for (DurableWriter** at = &g_first; *at; at = &(*at)->nextEnlisted_) {
    if (*at == &writer) {
      *at = writer.nextEnlisted_;
      break;
    }
  }
  writer.enlisted_ = false;
  writer.nextEnlisted_ = nullptr;
  ++g_generation;
}

word DurabilityBarrier::settle() {
  forgetInheritedList();
  while (g_first) {
    DurableWriter* w = g_first;
    word err = w->sync_(w->owner_);
    if (err == MERR_NONE && w->lost_) err = MERR_NODS;
    if (err != MERR_NONE) return err;
    withdraw(*w);  // the routine may have withdrawn it already
  }
  return MERR_NONE;
}

bool DurabilityBarrier::pending() { return g_first != nullptr; }

std::uint64_t DurabilityBarrier::generation() { return g_generation; }

std::uint64_t DurabilityBarrier::losses() { return g_losses; }

}  // namespace mapi_durability
