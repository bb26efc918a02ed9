// read_config.h: readConfig, the program's keyword table over the run options' fields.
#ifndef QUARIX_CONFIG_READ_CONFIG_H
#define QUARIX_CONFIG_READ_CONFIG_H

#include "core/dyn_string.h"
#include "core/linked_list.h"

namespace quarix {

// The fields of the run options that the configuration writes (they outlive the reader).
struct ConfigTargets {
  DynString& badMessagesPath;  // "Quarix"
  DynString& junkPath;         // "Junk"
  DynString& outputPath;       // "Output"
  DynString& newAreaPath;      // "NewAreaPath"
  LinkedList& uplinks;         // "Uplink": OwnedNode<UplinkEntry>
  LinkedList& exclusions;      // "BadAreas", "BadArea": StringNode patterns
  LinkedList& knownAreas;      // "Squish": StringNode tags
  bool& longNames;             // "HPFS", cleared by "FAT"
  bool& delJunk;               // "DelJunk"
};

// Reads the configuration file at path with every keyword of the program; true when the
// whole file was accepted.  An empty or null path fails without a message; every other
// failure has been reported on the console.  A true "FAT" clears longNames, whatever "HPFS"
// said.
[[nodiscard]] bool readConfig(const char* path, const ConfigTargets& targets);

}  // namespace quarix

#endif
