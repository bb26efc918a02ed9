// read_config.cpp: the keyword table of the program's configuration file.
#include "config/read_config.h"

#include "config/area_exclusions.h"
#include "config/config_file.h"
#include "config/config_keyword.h"
#include "config/squish_config.h"
#include "config/uplink_keyword.h"

namespace quarix {

// Registers the program's keywords with a reader on the stack and runs it over the file. The
// keywords hold references to the targets, so values land there while lines are being read, and a
// failed read leaves the earlier ones in place.
bool readConfig(const char* path, const ConfigTargets& targets) {
  if (!path || !*path) return false;
  ConfigFile reader(path, true);
  bool fat = false;
  // Registration order is the search order of the table.
  bool made = new StringKeyword(reader, "Quarix", targets.badMessagesPath) &&
              new StringKeyword(reader, "Junk", targets.junkPath) &&
              new ListFileKeyword(reader, "BadAreas", targets.exclusions) &&
              new PatternKeyword(reader, "BadArea", targets.exclusions) &&
              new StringKeyword(reader, "Output", targets.outputPath) &&
              new StringKeyword(reader, "NewAreaPath", targets.newAreaPath) &&
              new FlagKeyword(reader, "HPFS", targets.longNames) &&
              new FlagKeyword(reader, "FAT", fat) &&
              new UplinkKeyword(reader, "Uplink", targets.uplinks) &&
              new FlagKeyword(reader, "DelJunk", targets.delJunk) &&
              new SquishConfigKeyword(reader, "Squish", targets.knownAreas);
  // The && chain stops at the first null; keywords made before it are already in the table, so the
  // reader's destructor frees them.
  if (!made) {
    (void)reader.report(0, "out of memory", path);  // always 1
    return false;
  }
  if (reader.read() != kReadOk) return false;
  // Done after the whole read, so an "HPFS" line following "FAT" cannot turn longNames back on.
  if (fat) targets.longNames = false;
  return true;
}

}  // namespace quarix
