// fuzz_target.h: one hostile-input entry point per fuzz/*_fuzz.cpp file, built two ways.
//
// In the libFuzzer build (QUARIX_FUZZ_LIBFUZZER) QUARIX_FUZZ_TARGET(name) opens the body of
// LLVMFuzzerTestOneInput; everywhere else it opens a plain function registered under its name,
// so the replay test runs the seed corpora and every committed crash case through the same code
// with the ordinary compiler and sanitizers.
#ifndef QUARIX_FUZZ_FUZZ_TARGET_H
#define QUARIX_FUZZ_FUZZ_TARGET_H

#include <cstddef>
#include <cstdint>

namespace quarix_fuzz {

using FuzzBody = int (*)(const std::uint8_t* data, std::size_t size);

struct FuzzRegistration {
  const char* name;
  FuzzBody body;
  FuzzRegistration* next;
  FuzzRegistration(const char* targetName, FuzzBody targetBody);
};

// Every registered target, newest first (replay builds only).
[[nodiscard]] FuzzRegistration* registeredTargets();

// A private scratch directory for targets that need files, made on first use and removed at
// exit; emptied by clearScratch.  Under /dev/shm when it exists, so iterations stay fast.
[[nodiscard]] const char* scratchDir();
void clearScratch();
// Writes bytes to a file in the scratch directory; false when it cannot.
bool writeScratchFile(const char* name, const void* data, std::size_t size);

// A failed check of a target's own invariant: prints what and aborts, which libFuzzer and the
// replay test both see as a crash.
[[noreturn]] void fuzzFailure(const char* target, const char* what);

}  // namespace quarix_fuzz

#if defined(QUARIX_FUZZ_LIBFUZZER)
#define QUARIX_FUZZ_TARGET(name) \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#else
#define QUARIX_FUZZ_TARGET(name)                                                        \
  static int quarixFuzzBody_##name(const std::uint8_t* data, std::size_t size);         \
  static ::quarix_fuzz::FuzzRegistration quarixFuzzRegistration_##name(#name,           \
                                                                      quarixFuzzBody_##name); \
  static int quarixFuzzBody_##name(const std::uint8_t* data, std::size_t size)
#endif

#endif
