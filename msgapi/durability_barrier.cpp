// durability_barrier.cpp: the process's list of writers with appends not yet synced.
#include "durability_barrier.h"

namespace mapi_durability {
namespace {

DurableWriter* g_first = nullptr;
std::uint64_t g_generation = 0;

}  // namespace

DurableWriter::~DurableWriter() { DurabilityBarrier::withdraw(*this); }

void DurabilityBarrier::enlist(DurableWriter& writer) {
  if (writer.enlisted_) return;
  writer.enlisted_ = true;
  writer.nextEnlisted_ = g_first;
  g_first = &writer;
}

void DurabilityBarrier::withdraw(DurableWriter& writer) {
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
  while (g_first) {
    DurableWriter* w = g_first;
    word err = w->sync_(w->owner_);
    if (err != MERR_NONE) return err;
    withdraw(*w);  // the routine may have withdrawn it already
  }
  return MERR_NONE;
}

bool DurabilityBarrier::pending() { return g_first != nullptr; }

std::uint64_t DurabilityBarrier::generation() { return g_generation; }

}  // namespace mapi_durability
