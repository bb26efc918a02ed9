// domain_table.cpp: interning of domain names, so that domains compare by reference.
#include "ftn/domain_table.h"

#include <cstring>

#include "core/allocation.h"
#include "core/ascii_case.h"

namespace quarix {

namespace {

bool isDomainChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte >= 0x80) return false;
  return std::strchr(kAddressSpecials, c) == nullptr;
}

}  // namespace

DomainTable& DomainTable::instance() {
  static DomainTable table;
  return table;
}

DomainTable::~DomainTable() {
  while (head_) {
    Entry* next = head_->next;
    coreRelease(head_);
    head_ = next;
  }
}

const char* DomainTable::intern(const char* name, std::size_t length) {
  char folded[kMaxDomainLength + 1];
  if (length > kMaxDomainLength) length = kMaxDomainLength;
  for (std::size_t i = 0; i < length; ++i) folded[i] = asciiLower(name[i]);
  folded[length] = 0;

  for (Entry* e = head_; e; e = e->next) {
    // Entries are stored folded, so a plain comparison ignores case.
    if (std::strcmp(e->name, folded) == 0) return e->name;
  }
  // One block holds the link and the name, so an entry is never half made.
  void* block = coreAllocate(sizeof(Entry) + length + 1);
  if (!block) return nullptr;
  auto* entry = static_cast<Entry*>(block);
  entry->name = static_cast<char*>(block) + sizeof(Entry);
  std::memcpy(entry->name, folded, length + 1);
  entry->next = head_;
  head_ = entry;
  ++count_;
  return entry->name;
}

const char* internDomain(const char* text, long length) {
  if (!text) return nullptr;
  std::size_t limit = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
  if (limit > DomainTable::kMaxDomainLength) limit = DomainTable::kMaxDomainLength;
  std::size_t n = 0;
  while (n < limit && text[n] != 0 && isDomainChar(text[n])) ++n;
  if (n == 0) return nullptr;
  return DomainTable::instance().intern(text, n);
}

}  // namespace quarix
