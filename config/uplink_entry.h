// uplink_entry.h: UplinkEntry, one configured uplink (made from one "Uplink" line).
//
// Entries are owned by RunOptions' uplinks list, each in an OwnedNode<UplinkEntry>
// (core/linked_list.h), in configuration order; destroying the list destroys them.
#ifndef QUARIX_CONFIG_UPLINK_ENTRY_H
#define QUARIX_CONFIG_UPLINK_ENTRY_H

#include <cstdint>

#include "core/dyn_string.h"
#include "core/linked_list.h"

// Stands in for the sender's address pattern until the address library provides it.
struct UplinkAddressPlaceholder {
  std::uint8_t bytes[16] = {};
};

struct UplinkEntry {
  UplinkEntry() = default;
  UplinkEntry(const UplinkEntry&) = delete;
  UplinkEntry& operator=(const UplinkEntry&) = delete;
  virtual ~UplinkEntry() = default;

  UplinkAddressPlaceholder address;
  LinkedList areaPatterns;  // StringNode items, as written on the line
  DynString areaDirectory;  // empty: the new-area path
  DynString echoAreaTail;
};

#endif
