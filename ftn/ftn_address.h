// ftn_address.h: FidoNet addresses zone:net/node.point@domain, address patterns and their texts.
#ifndef QUARIX_FTN_FTN_ADDRESS_H
#define QUARIX_FTN_FTN_ADDRESS_H

#include <cstddef>
#include <cstdint>

namespace quarix {

class DynString;

// Zone 0 means no zone (it matches and equals every zone); a net of 0xFFFF marks an invalid
// address; a node of 0xFFFF is unset. The domain is an entry of the DomainTable or null, and
// null matches and equals every domain.
struct FtnAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  const char* domain = nullptr;
};

inline constexpr std::uint16_t kInvalidNet = 0xFFFF;
inline constexpr std::uint16_t kUnsetNode = 0xFFFF;

// An address in which parts may be open. Bits 0-4 mark the point, node, net, zone and domain
// as wildcards, bit 5 records a leading "!", and bits 6-15 hold one of the keyword forms.
struct FtnPattern : FtnAddress {
  std::uint16_t flags = 0;
};

namespace pattern_flags {
inline constexpr std::uint16_t kPointWild = 0x0001;
inline constexpr std::uint16_t kNodeWild = 0x0002;
inline constexpr std::uint16_t kNetWild = 0x0004;
inline constexpr std::uint16_t kZoneWild = 0x0008;
inline constexpr std::uint16_t kDomainWild = 0x0010;
inline constexpr std::uint16_t kNegated = 0x0020;
inline constexpr std::uint16_t kKeywordMask = 0xFFC0;
}  // namespace pattern_flags

// Parses an address pattern: numbers with ":", "/", "." and "*", an optional "@domain", or one of
// the keywords MYPOINTS, MYBOSS, MYAKA, MYHUB, MYNET, MYREGION, MYZONE, MYDOMAIN, UNLISTED,
// LISTED; a leading "!" is recorded. With openPoint a dot followed by nothing or "*" leaves the
// point open. Answers false, with the net set to 0xFFFF, for an invalid text.
[[nodiscard]] bool parsePattern(const char* text, bool openPoint, FtnPattern& pattern);

// Decides a keyword pattern for an address: 1 matches, 0 does not, -1 undecided.
using PatternResolver = int (*)(void* context, const FtnAddress& address, std::uint16_t flags);

// 1 when the address matches the pattern, 0 when not; keyword patterns are left to the
// resolver, -1 without one. The "!" mark is not consulted.
[[nodiscard]] int matchPattern(const FtnPattern& pattern, const FtnAddress& address,
                               void* context = nullptr, PatternResolver resolver = nullptr);

// Fills the missing domain, zone 0, net 0 and node 0xFFFF of address from source (each only
// where the parts before it now agree); nothing when the source is invalid. The point stays.
void fillDefaults(FtnAddress& address, const FtnAddress& source);

// -1, 0 or 1; a missing domain and zone 0 compare equal to anything in their place.
[[nodiscard]] int compareAddress(const FtnAddress& a, const FtnAddress& b);

// Room for the longest address text: 65535:65535/65535.65535@ and a 64-character domain.
inline constexpr std::size_t kAddressTextSize = 96;

struct AddressText {
  char text[kAddressTextSize];
  std::size_t length;
  [[nodiscard]] const char* c_str() const { return text; }
};

// zone:net/node.point, leaving out what is 0 in front and a point of 0; empty when invalid.
[[nodiscard]] AddressText formatAddress(const FtnAddress& address);
// As formatAddress, followed by "@" and the domain when there is one.
[[nodiscard]] AddressText formatAddressWithDomain(const FtnAddress& address);
// Appends the text of formatAddressWithDomain; false when the string cannot grow.
[[nodiscard]] bool appendAddress(DynString& out, const FtnAddress& address);

}  // namespace quarix

#endif
