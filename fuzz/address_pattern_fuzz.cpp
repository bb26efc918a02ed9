// address_pattern_fuzz.cpp: parsePattern and the address operations on hostile address texts.
// Input: one flag byte (bit 0: open point), then up to two address texts separated by a NUL.
#include <cstring>
#include <string>

#include "core/dyn_string.h"
#include "ftn/ftn_address.h"
#include "fuzz/fuzz_target.h"

using namespace quarix;

// Splits the input into two address texts, parses them under opposite open-point settings, then
// runs matching, default filling, comparison and formatting on the results. Failed parses are
// carried on rather than skipped, so the invalid net also reaches those operations.
QUARIX_FUZZ_TARGET(address_pattern) {
  if (size == 0) return 0;
  const bool openPoint = (data[0] & 1) != 0;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t split = input.find('\0');
  std::string first = split == std::string::npos ? input : input.substr(0, split);
  // Input without a NUL still gets a well-formed second address, which differs from the 2:5020/52
  // probe only in point and domain.
  std::string second = split == std::string::npos ? std::string("2:5020/52.1@fidonet") : input.substr(split + 1);

  FtnPattern a;
  FtnPattern b;
  bool okA = parsePattern(first.c_str(), openPoint, a);
  bool okB = parsePattern(second.c_str(), !openPoint, b);
  if (!okA && a.net != kInvalidNet) quarix_fuzz::fuzzFailure("address_pattern", "failed parse left a valid net");
  // Net 65534 is the highest that is not kInvalidNet, while node 65535 equals kUnsetNode, so
  // fillDefaults may replace it. Copying b here drops its flags.
  const FtnAddress probes[] = {{0, 0, 0, 0, nullptr}, {2, 5020, 52, 0, nullptr}, {65535, 65534, 65535, 65535, nullptr}, b};
  for (const FtnAddress& probe : probes) {
    // No resolver is passed, so a keyword pattern such as MYAKA answers -1.
    int m = matchPattern(a, probe);
    if (m < -1 || m > 1) quarix_fuzz::fuzzFailure("address_pattern", "match answer out of range");
    FtnAddress filled = probe;
    fillDefaults(filled, a);
    int c1 = compareAddress(filled, a);
    int c2 = compareAddress(a, filled);
    if (c1 < -1 || c1 > 1 || c2 < -1 || c2 > 1) quarix_fuzz::fuzzFailure("address_pattern", "compare out of range");
  }
  AddressText t1 = formatAddress(a);
  AddressText t2 = formatAddressWithDomain(okB ? b : a);
  if (t1.length >= kAddressTextSize || std::strlen(t1.text) != t1.length ||
      t2.length >= kAddressTextSize || std::strlen(t2.text) != t2.length)
    quarix_fuzz::fuzzFailure("address_pattern", "address text length wrong");
  DynString out;
  (void)appendAddress(out, a);  // out of memory is no concern here
  return 0;
}
