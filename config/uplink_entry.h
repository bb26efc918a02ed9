// uplink_entry.h: UplinkEntry, one configured uplink (made from one "Uplink" line).
//
// Entries are owned by RunOptions' uplinks list, each in an OwnedNode<UplinkEntry>
// (core/linked_list.h), in configuration order; destroying the list destroys them.
#ifndef QUARIX_CONFIG_UPLINK_ENTRY_H
#define QUARIX_CONFIG_UPLINK_ENTRY_H

#include <cstddef>

#include "core/dyn_string.h"
#include "core/linked_list.h"
#include "ftn/ftn_address.h"

namespace quarix {

struct UplinkEntry {
  UplinkEntry() = default;
  UplinkEntry(const UplinkEntry&) = delete;
  UplinkEntry& operator=(const UplinkEntry&) = delete;

  // From the core allocation routines like every other record: null when memory runs out.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  FtnPattern address;       // the sender must match it
  LinkedList areaPatterns;  // StringNode items as written; "!" excludes, first match decides
  DynString areaDirectory;  // empty: the new-area path; used as a prefix, so it ends with "\"
  DynString echoAreaTail;   // copied after the path of every EchoArea line for this uplink
};

}  // namespace quarix

#endif
