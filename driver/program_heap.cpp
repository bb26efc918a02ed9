// program_heap.cpp: the global operator new and delete of the programs quarix and quarx32p.
//
// Every allocation of the program goes through core/allocation.h: the classes that live on
// the heap have their own operator new over it, which answers null when memory runs out, and
// the containers are the core's own.  These replacements make sure that nothing reaches the
// heap another way: a global new that is still called is counted and refused by the same
// fault plan as every other allocation.  Since a throwing new cannot answer null and the
// program is built without exceptions, running out there ends the run with a message
// instead of carrying on with a null pointer; the tests that fail every allocation in turn
// would find such a call as a run that did not end by itself.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "core/allocation.h"
#include "core/platform_io.h"

namespace {

using quarix::coreAllocate;
using quarix::coreRelease;

[[noreturn]] void outOfMemory() {
  static constexpr char kText[] = "out of memory\n";
  (void)quarix::core_io::writeFile(2, kText, sizeof kText - 1);
  std::abort();
}

void* allocateOrStop(std::size_t size) {
  void* block = coreAllocate(size);
  if (block == nullptr) outOfMemory();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrStop(size); }
void* operator new[](std::size_t size) { return allocateOrStop(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return coreAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return coreAllocate(size); }
void operator delete(void* block) noexcept { coreRelease(block); }
void operator delete[](void* block) noexcept { coreRelease(block); }
void operator delete(void* block, std::size_t) noexcept { coreRelease(block); }
void operator delete[](void* block, std::size_t) noexcept { coreRelease(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { coreRelease(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { coreRelease(block); }
