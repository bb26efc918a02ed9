// rel_scenario.h: one node set-up for a quarix run (configuration, BAD_MSGS, Junk, Output file)
// with generated mail, its snapshot, and the invariants checked after a run however it ended.
#ifndef QUARIX_TESTS_RELIABILITY_REL_SCENARIO_H
#define QUARIX_TESTS_RELIABILITY_REL_SCENARIO_H

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/reliability/rel_area.h"
#include "tests/reliability/rel_child.h"

namespace rel {

struct Layout {
  bool badSquish = true;
  bool junkSquish = true;
  bool haveJunk = true;
  bool junkPreexists = false;
  bool delJunk = false;
  bool outputIsSquishConfig = false;  // the usual set-up: new areas go to the tosser's file
  int count = 20;
  int bigTextEvery = 0;               // every Nth message gets a text of some 20 KB (0: none)
  int areaSpread = 7;                 // tags per kind; a large spread makes a long report
  int outputPadding = 0;              // bytes of old comment lines in the Output file
  unsigned seed = 1;
};

// Mail of every kind the scan tells apart; serials are unique within a campaign.
std::vector<MessageImage> makeMail(int count, long firstSerial, std::mt19937& rng, int bigTextEvery,
                                   std::set<long>& disposable, int areaSpread = 7);

struct Prepared {
  Layout layout;
  std::string dir;                // the template folder
  std::string badArea, junkArea;  // as the configuration names them (relative)
  std::vector<MessageImage> bad0, junk0;
  std::string output0;            // the Output file before the run
  std::string outputName;
  std::set<long> disposable;      // serials of the messages the scan disposes of
};

[[nodiscard]] bool prepare(const Layout& layout, const std::string& dir, Prepared& p, std::string& error);

// The tools the checks run.
struct Tools {
  std::string quarix;
  std::string quarixMsg;
  std::string msgrefDir;  // empty: the reference checks are skipped
};

struct OpenFinding {
  const char* id;
  const char* description;
  const char* marker;  // a failure text holding this belongs to the finding
};
[[nodiscard]] const OpenFinding* openFindingTable(std::size_t& count);

// Counters of one worker, added up at the end.
struct Figures {
  static bool strict;  // open findings fail the campaign too
  long openFindings = 0, openLosses = 0;
  std::set<std::string> openIds;
  std::vector<std::string> openTexts;
  long killPoints = 0, killLibrary = 0, killTorn = 0, killOutput = 0, killRandom = 0;
  long powerCuts = 0, powerCutPending = 0;
  long faults = 0, faultWrite = 0, faultSync = 0, faultSeek = 0, faultOutput = 0, faultDiskFull = 0,
       faultAlloc = 0;
  long concurrentRuns = 0, tosserWritten = 0, tosserRefused = 0;
  long appenderRuns = 0, appenderLines = 0, appenderAmongReport = 0, outputShared = 0, blankedParts = 0;
  long corruptAreas = 0;
  long casesPassed = 0, casesFailed = 0;
  long silentSkips = 0;  // faulted runs that left disposable mail behind without a console error
  long runs = 0, messagesChecked = 0, losses = 0, failures = 0, referenceChecks = 0;
  // After a kill -9 of a move: the most messages found in both BAD_MSGS and the Junk area (a
  // largest, not a sum), per format of the Junk area, and the runs that were looked at.
  long inBothMaxSquish = 0, inBothBoundAtMax = 0, inBothMaxSdm = 0, inBothRuns = 0;
  long inBothShare = 0;  // the largest number in both as a share of its bound, in per mille
  std::vector<std::string> failureTexts;
  void fail(const std::string& what, bool loss = false);
};

// Messages another process added during the run, which must not be lost either.
struct Extra {
  std::vector<MessageImage> toBad;   // written into BAD_MSGS with success
  std::vector<MessageImage> toJunk;  // written into the Junk area with success
  // Lines another program appended to the Output file, one write each: kAppendedLine and its
  // number, from 1 to appendedLines.
  long appendedLines = 0;
  std::string earlierConsole;  // of the earlier runs on the same files, whose words still hold
};

// The text of the lines the campaign's appender adds to the Output file (then its number).
inline constexpr const char* kAppendedLine = "; appended by another program, line ";
// The console's word that a failed report could not be taken back because another program
// wrote after it.
inline constexpr const char* kOutputShared = "another program wrote to it meanwhile";

class Checker {
 public:
  explicit Checker(const Tools& tools);
  ~Checker();
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  // The reference checker's verdict on an area ("sound" or "damaged: ..."); "skipped" without it.
  [[nodiscard]] std::string reference(const std::string& area);
  [[nodiscard]] bool haveReference() const { return toChild_ >= 0; }

  // The invariants over a run folder.  converged: the run was a normal one after the faults, so
  // nothing disposable may be left.  faulted: the run had an injected fault (not a kill), so a
  // message left behind needs an error on the console.  Failures go to figures; answers true
  // when all held.  silentOutOfMemory: allocations fail from the first on, so the program may end
  // with exit code 2 before even its console has a buffer to print with.
  bool check(const Prepared& p, const std::string& runDir, const ChildResult& run, const std::string& label,
             bool converged, bool faulted, Figures& figures, const Extra* extra = nullptr,
             bool silentOutOfMemory = false);

  const Tools& tools() const { return tools_; }
  // The messages of BAD_MSGS that the last check found both still there and copied into the
  // Junk area.
  long lastInBoth() const { return lastInBoth_; }

 private:
  long lastInBoth_ = 0;
  Tools tools_;
  int toChild_ = -1;
  int fromChild_ = -1;
  int pid_ = -1;
  std::string pending_;
};

// Runs quarix in a run folder with the given faults.
[[nodiscard]] ChildResult runQuarix(const Tools& tools, const std::string& runDir,
                                    const std::vector<std::pair<std::string, std::string>>& env,
                                    std::int64_t fileSizeLimit = -1, std::int64_t killAfterMicros = -1);

}  // namespace rel

#endif
