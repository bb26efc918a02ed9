// config_reader_fuzz.cpp: readConfig on a hostile configuration file.  The scratch folder also
// holds a Squish configuration (sq.cfg) and an exclusion list (bad.lst) that the input may name;
// inputs that name anything outside the folder are skipped, so a run never reads devices.
#include <cstring>
#include <string>
#include <unistd.h>

#include "config/read_config.h"
#include "core/dyn_string.h"
#include "core/linked_list.h"
#include "fuzz/fuzz_target.h"

using namespace quarix;

namespace {

const char kSquishConfig[] =
    "EchoArea FIDONEWS msgs/fidonews -$ 2:5020/52\nEchoArea  RU.LINUX\tmsgs/rl\n"
    "NetArea NETMAIL msgs/netmail\nEchoArea\n";
const char kListFile[] = "*.SPAM\nJUNK.*\n\n[a-\n\\\n";

}  // namespace

QUARIX_FUZZ_TARGET(config_reader) {
  if (std::memchr(data, '/', size) || size > 65536) return 0;
  quarix_fuzz::clearScratch();
  if (!quarix_fuzz::writeScratchFile("Quarix.Cfg", data, size) ||
      !quarix_fuzz::writeScratchFile("sq.cfg", kSquishConfig, sizeof kSquishConfig - 1) ||
      !quarix_fuzz::writeScratchFile("bad.lst", kListFile, sizeof kListFile - 1)) {
    return 0;
  }
  char previous[4096];
  if (!::getcwd(previous, sizeof previous)) return 0;
  if (::chdir(quarix_fuzz::scratchDir()) != 0) return 0;

  DynString bad, junk, output, newAreas;
  LinkedList uplinks, exclusions, known;
  bool longNames = false;
  bool delJunk = false;
  ConfigTargets targets{bad, junk, output, newAreas, uplinks, exclusions, known, longNames, delJunk};
  (void)readConfig("Quarix.Cfg", targets);  // a rejected file is a fine answer
  // What was read must be usable: every text readable to its end.
  (void)std::strlen(bad.text());
  (void)std::strlen(junk.text());
  for (ListNode* n = exclusions.head(); n; n = n->next()) (void)std::strlen(static_cast<StringNode*>(n)->value.text());
  for (ListNode* n = known.head(); n; n = n->next()) (void)std::strlen(static_cast<StringNode*>(n)->value.text());

  if (::chdir(previous) != 0) quarix_fuzz::fuzzFailure("config_reader", "cannot return to the working folder");
  return 0;
}
