// domain_table.h: the process-wide table of interned FidoNet domain names.
#ifndef QUARIX_FTN_DOMAIN_TABLE_H
#define QUARIX_FTN_DOMAIN_TABLE_H

#include <cstddef>

namespace quarix {

// Domain names are interned once, folded to lower case, and live until the process ends, so two
// addresses have the same domain exactly when their domain pointers are equal.
class DomainTable {
 public:
  static constexpr std::size_t kMaxDomainLength = 64;

  // The one table of the process.
  static DomainTable& instance();

  DomainTable() = default;
  ~DomainTable();
  DomainTable(const DomainTable&) = delete;
  DomainTable& operator=(const DomainTable&) = delete;

  // The entry equal to name (compared without regard to case), added at the head when new;
  // null when the entry cannot be allocated.
  [[nodiscard]] const char* intern(const char* name, std::size_t length);

  [[nodiscard]] std::size_t size() const { return count_; }

 private:
  struct Entry {
    Entry* next;
    char* name;  // points just behind the entry, into the same block
  };

  Entry* head_ = nullptr;
  std::size_t count_ = 0;
};

// The special characters of FidoNet address texts; a domain name ends at the first of them.
inline constexpr char kAddressSpecials[] = ".*!@#$%^~?::,<>'[]{}/\\|+=";

// The leading domain-name characters of text, within length (negative: the whole text; cut to
// 64), interned; null when there are none. Such a name ends at a special character or at a byte
// at most 0x20 or at least 0x80.
[[nodiscard]] const char* internDomain(const char* text, long length = -1);

}  // namespace quarix

#endif
