// api.cpp: start-up and shut-down of the library, and the area opener that picks a driver.
#include <cstdlib>

#include "drivers.h"
#include "durability_barrier.h"
#include "library_memory.h"

word msgapierr = MERR_NONE;

namespace {

MINF g_minf{};
bool g_started = false;

}  // namespace

namespace mapi_mem {

void* allocate(std::size_t size) {
  if (size == 0) size = 1;
  return g_minf.palloc ? g_minf.palloc(size) : std::malloc(size);
}

void release(void* ptr) {
  if (!ptr) return;
  if (g_minf.pfree) {
    g_minf.pfree(ptr);
  } else {
    std::free(ptr);
  }
}

void* reallocate(void* ptr, std::size_t size) {
  if (size == 0) size = 1;
  return g_minf.repalloc ? g_minf.repalloc(ptr, size) : std::realloc(ptr, size);
}

std::uint16_t defaultZone() { return g_minf.def_zone; }

}  // namespace mapi_mem

sword MsgOpenApi(MINF* minf) {
  if (!minf) return mapiFail(MERR_BADA);
  g_minf = *minf;
  // The near and far routines are the same heap here; a caller may give only one set.
  if (!g_minf.palloc) g_minf.palloc = g_minf.farpalloc;
  if (!g_minf.pfree) g_minf.pfree = g_minf.farpfree;
  if (!g_minf.repalloc) g_minf.repalloc = g_minf.farrepalloc;
  // All three or none: a mixed set would free with a routine that did not allocate.
  if (!g_minf.palloc || !g_minf.pfree || !g_minf.repalloc) {
    g_minf.palloc = nullptr;
    g_minf.pfree = nullptr;
    g_minf.repalloc = nullptr;
  }
  g_started = true;
  msgapierr = MERR_NONE;
  return 0;
}

sword MsgCloseApi(void) {
  // Batches still open in areas the caller has not closed end here: what was answered as
  // written is on disk under its name when this returns.
  const word err = mapi_durability::DurabilityBarrier::settle();
  g_started = false;
  msgapierr = err;
  return err == MERR_NONE ? 0 : -1;
}

HAREA MsgOpenArea(const char* name, word mode, word type) {
  if (!name || !*name || mode > MSGAREA_CRIFNEC) {
    msgapierr = MERR_BADA;
    return nullptr;
  }
  switch (type & ~MSGTYPE_ECHO) {
    case MSGTYPE_SQUISH: return squishOpenArea(name, mode, type);
    case MSGTYPE_SDM: return sdmOpenArea(name, mode, type);
    default: msgapierr = MERR_BADA; return nullptr;
  }
}
