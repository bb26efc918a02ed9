// rel_scenario.cpp: generated node set-ups and the invariants a run must keep.
#include "tests/reliability/rel_scenario.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace rel {
namespace {

// Stores the low 16 bits of v with the low byte first, whatever the host's byte order: 5020 is
// 0x139C and goes in as 9C 13. The string is not grown here, so at + 1 must already lie inside h.
void putWord(std::string& h, std::size_t at, unsigned v) {
  h[at] = static_cast<char>(v & 0xFF);
  h[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Copies at most size - 1 characters and writes no terminator of its own. The field ends in a zero
// only because makeMessage fills the header with zeros first; a longer text is cut.
void putText(std::string& h, std::size_t at, std::size_t size, const std::string& s) {
  for (std::size_t i = 0; i + 1 < size && i < s.size(); ++i) h[at + i] = s[i];
}

// The serial goes into the subject, the MSGID and the start of the text, so two messages of
// different serials never have equal contents. Only the filler letters draw from rng, so the same
// generator state gives the same message again.
MessageImage makeMessage(long serial, const std::string& areaItem, bool fromUplink, std::size_t textLength,
                         std::mt19937& rng) {
  MessageImage m;
  m.header.assign(238, '\0');
  putWord(m.header, 0, (serial % 3 == 0) ? 0x0100u : 0u);  // some local, some not
  putText(m.header, 4, 36, "Sender " + std::to_string(serial % 97));
  putText(m.header, 40, 36, serial % 5 == 0 ? "Sysop" : "All");
  putText(m.header, 76, 72, "subject of message " + std::to_string(serial));
  // The origin decides how the run may treat an unknown area: 2:5020/52 is the address on the
  // Uplink line that prepare writes, while 1:2/3 stands on no line of that configuration.
  const unsigned zone = fromUplink ? 2 : 1;
  putWord(m.header, 148, zone);
  putWord(m.header, 150, fromUplink ? 5020 : 2);
  putWord(m.header, 152, fromUplink ? 52 : 3);
  putWord(m.header, 156, zone);
  putWord(m.header, 158, 5020);
  putWord(m.header, 160, 9999);
  putWord(m.header, 164, 0x5996);  // 22 Dec 2024
  putWord(m.header, 166, 0x7000);  // 14:00:00
  putWord(m.header, 168, 0x5996);
  putWord(m.header, 170, 0x7020);
  putText(m.header, 218, 20, "22 Dec 24  14:00:00");
  m.control = areaItem + "\x01MSGID: 2:5020/52 " + std::to_string(10000000 + serial);
  m.text = "serial " + std::to_string(serial) + ";\r";
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ.,";
  // sizeof counts the terminating zero as well, so the last letter sits at sizeof - 2; a bound one
  // higher would now and then put a zero byte into the text.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kLetters) - 2);
  // textLength is a lower bound: the tail is added after the loop, and a length shorter than the
  // serial line leaves the loop unentered. A carriage return follows whenever the size reaches a
  // multiple of 70, so from the second line on there are 69 letters to a line.
  while (m.text.size() < textLength) {
    m.text += kLetters[pick(rng)];
    if (m.text.size() % 70 == 0) m.text += '\r';
  }
  m.text += "\r--- generated\r * Origin: reliability (2:5020/52)\r";
  return m;
}

bool contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

// Figures::fail knows the open finding by this text alone. The failure message and the table of
// findings must both take it from here, or the finding would count as an ordinary failure.
constexpr const char* kCutInTheInstant = "cut with the report's lines in the instant of its cut-back";

// One match anywhere in the console text is enough, and case matters. check asks this for exit
// code 2 and for disposable mail left behind after a fault.
bool consoleExplains(const std::string& err) {
  return contains(err, "! error") || contains(err, "Unable to open") || contains(err, "out of memory") ||
         contains(err, "error writing output file") || contains(err, "can't create output file") ||
         contains(err, "MSGAPI:") || contains(err, "memory");
}

// The Output file without the lines another program appended to it during the runs, each of
// which must be there whole, in order, and a line of its own.  A report line whose write
// failed in part while the other program wrote after it cannot be cut back without the other
// program's lines; the run makes that part a blank line, and the console says so.
template <typename Fail>
std::string withoutAppendedLines(const std::string& out, std::size_t oldLength, const Extra& extra,
                                 const ChildResult& run, Fail& fail, Figures& f) {
  if (out.size() < oldLength) return out;  // the caller's check of the old contents says it
  std::string kept = out.substr(0, oldLength);
  // A part blanked by an earlier run is still in the file when this run is checked, so the earlier
  // console output has to count as an explanation too.
  const std::string consoles = extra.earlierConsole + run.err;
  // expected is the number the other program's next line should carry. sinceOurs holds its lines
  // back until another report line follows, so lines after the report's end are not counted as
  // lying among it.
  long expected = 1, sinceOurs = 0;
  bool ours = false;
  const std::string marker = kAppendedLine;
  std::size_t pos = oldLength;
  while (pos < out.size()) {
    std::size_t nl = out.find('\n', pos);
    const bool whole = nl != std::string::npos;
    if (!whole) nl = out.size();
    const std::string line = out.substr(pos, nl - pos);
    pos = nl + 1;
    const std::size_t at = line.find(marker);
    const bool shared = contains(consoles, kOutputShared);
    // Only a whole line of one or more spaces is dropped, and only when a console admitted the
    // sharing. An empty line is kept as part of the report.
    if (at == std::string::npos && whole && shared && !line.empty() &&
        line.find_first_not_of(' ') == std::string::npos) {
      if (contains(run.err, kOutputShared)) ++f.blankedParts;  // counted by the run that made it
      continue;  // the part of a report line whose write failed, blanked
    }
    if (at == std::string::npos) {
      // The missing line feed of an unfinished last line is kept missing, so that the caller's
      // test for a partial line still sees it.
      kept += line + (whole ? "\n" : "");
      ours = true;
      f.appenderAmongReport += sinceOurs;  // lines of the other program's between two of ours
      sinceOurs = 0;
      continue;
    }
    if (at != 0) fail("a line of the other program's lies behind a part of a report line: \"" + line + "\"");
    const long number = std::strtol(line.c_str() + at + marker.size(), nullptr, 10);
    if (whole && number > expected && line.substr(at) == marker + std::to_string(number) &&
        contains(consoles, "error writing output file")) {
      // The run cut its lines back: lines the other program appended between the run's look
      // at the file's end and its cut went with them.
      fail("line " + std::to_string(expected) + " of the other program's was " + kCutInTheInstant);
      expected = number;
    } else if (!whole || line.substr(at) != marker + std::to_string(expected)) {
      // A damaged line still uses up its number, so one bad line does not make each line after it
      // fail too.
      fail("line " + std::to_string(expected) + " of the other program's is damaged or missing: \"" + line + "\"");
    }
    ++expected;
    if (ours) ++sinceOurs;
  }
  // expected - 1 is the last number reached, not a count of lines found. A gap already reported
  // above therefore does not fail again here, while lines missing from the end do.
  if (expected - 1 != extra.appendedLines) {
    fail("the Output file holds " + std::to_string(expected - 1) + " of the other program's " +
         std::to_string(extra.appendedLines) + " lines");
  }
  return kept;
}

std::string firstLine(const std::string& s) {
  std::size_t n = s.find('\n');
  return n == std::string::npos ? s : s.substr(0, n);
}

}  // namespace

// Faults found by this campaign in code it does not own, reported to its owners and not yet
// mended: a failure whose text holds one of these is counted as an open finding, printed, and
// fails the campaign only with --strict.  Losses are counted all the same.
const std::vector<OpenFinding> kOpenFindings = {
    {"output-cut-race",
     "a line another program appends to the Output file in the instant between a failed report's look at the "
     "file's end and its cut-back is cut with the report's lines: no lock is shared with the other writers of the "
     "file, and no system call cuts a file only while it has a given length",
     kCutInTheInstant},
};

bool Figures::strict = false;

// The first table entry whose marker occurs in the text takes the failure. An open finding leaves
// failures untouched unless strict is set, so Checker::check can still return true. The stored
// texts are capped at 20 and 300; the counters go on.
void Figures::fail(const std::string& what, bool loss) {
  for (const OpenFinding& known : kOpenFindings) {
    const bool matches = what.find(known.marker) != std::string::npos;
    if (matches && !strict) {
      if (loss) ++openLosses;
      ++openFindings;
      openIds.insert(known.id);
      if (openTexts.size() < 20) openTexts.push_back(what);
      return;
    }
  }
  if (loss) ++losses;
  ++failures;
  if (failureTexts.size() < 300) failureTexts.push_back(what);
}

const OpenFinding* openFindingTable(std::size_t& count) {
  count = kOpenFindings.size();
  return kOpenFindings.data();
}

// Serials run on from firstSerial without gaps, and those the run may dispose of are added to
// disposable, which is not cleared first. areaSpread must be at least 1. The order of the draws is
// part of the result: moving one changes all the mail a seed produces.
std::vector<MessageImage> makeMail(int count, long firstSerial, std::mt19937& rng, int bigTextEvery,
                                   std::set<long>& disposable, int areaSpread) {
  std::vector<MessageImage> mail;
  std::uniform_int_distribution<int> kind(0, 99);
  std::uniform_int_distribution<int> length(10, 1500);
  std::uniform_int_distribution<int> area(0, areaSpread - 1);
  for (int i = 0; i < count; ++i) {
    const long serial = firstSerial + i;
    const int k = kind(rng);
    std::string item;
    bool uplink = true;
    bool disposed = false;
    const std::string n = std::to_string(area(rng));
    if (k < 20) {
      // The literal is split because a hex escape takes in all the hex digits that follow:
      // unsplit, the A of AREA would join it and give the byte 0x1A.
      item = (k % 2) ? "\x01" "AREA:JUNK." + n : "\x01" "AREA:X" + n + ".SPAM";  // excluded
      disposed = true;
    } else if (k < 30) {
      // Three ways to have no tag: k = 21 gives an AREA: with no name, k = 22 no control line
      // ahead of the MSGID, and k = 20 a control line of another kind.
      item = (k % 3 == 0) ? "\x01" "AREA:" : (k % 3 == 1) ? "" : "\x01" "PID: none";  // no tag
      disposed = true;
    } else if (k < 50) {
      item = (k % 2) ? "\x01" "AREA:FIDONEWS" : "\x01" "AREA:KNOWN." + n;  // existing
    } else if (k < 75) {
      item = "\x01" "AREA:RU.NEW." + n;  // offered by the uplink
    } else {
      item = "\x01" "AREA:ALT.UNKNOWN." + n;  // unknown sender
      uplink = false;
    }
    std::size_t textLength = static_cast<std::size_t>(length(rng));
    // With bigTextEvery 10 the messages at i = 9, 19, 29 are the long ones; zero or less turns
    // this off.
    if (bigTextEvery > 0 && i % bigTextEvery == bigTextEvery - 1) textLength = 20000;
    mail.push_back(makeMessage(serial, item, uplink, textLength, rng));
    if (disposed) disposable.insert(serial);
  }
  return mail;
}

// Deletes dir with all it holds before building the node anew. The snapshots bad0 and junk0 are
// taken last, after all appends, and are what check later compares against. On failure p is left
// partly filled and must not be used.
bool prepare(const Layout& layout, const std::string& dir, Prepared& p, std::string& error) {
  p = Prepared{};
  p.layout = layout;
  p.dir = dir;
  removeTree(dir);
  if (!makeDirs(dir + "/bad") || !makeDirs(dir + "/junk")) {
    error = "cannot make " + dir;
    return false;
  }
  // A leading $ marks a Squish base. The names are relative because runQuarix starts the program
  // inside the run's folder, so the same configuration also serves a copy of this tree.
  p.badArea = layout.badSquish ? "$bad/bad" : "bad/bad";
  p.junkArea = layout.haveJunk ? (layout.junkSquish ? "$junk/junk" : "junk/junk") : "";
  std::string squishCfg = "; Squish.Cfg of the reliability node\nAddress 2:5020/9999\nEchoArea FIDONEWS msgs/fidonews -$\n";
  for (int i = 0; i < 7; ++i) squishCfg += "EchoArea KNOWN." + std::to_string(i) + " msgs/known" + std::to_string(i) + " -$\n";
  p.outputName = layout.outputIsSquishConfig ? "sq.cfg" : "out.txt";
  std::string cfg = "Quarix " + p.badArea + "\n";
  if (layout.haveJunk) cfg += "Junk " + p.junkArea + "\n";
  // These patterns pair with the names from makeMail: *.SPAM and JUNK.* catch the excluded areas,
  // and RU.* covers RU.NEW.n from the uplink. ALT.UNKNOWN.n matches none of them.
  cfg += "Output " + p.outputName + "\nSquish sq.cfg\nNewAreaPath msgs/\nBadArea *.SPAM JUNK.*\nUplink 2:5020/52 RU.* . -$\n";
  if (layout.delJunk) cfg += "DelJunk\n";
  std::mt19937 rng(layout.seed);
  std::string out = layout.outputIsSquishConfig ? squishCfg : std::string("; report of an earlier run\n");
  while (static_cast<int>(out.size()) < layout.outputPadding) out += "; an old line of the report, kept as it is\n";
  // One seed in four, such as 5, starts from a report whose last line is unfinished, which the run
  // must append to without changing the old bytes.
  if (!layout.outputIsSquishConfig && layout.seed % 4 == 1) out += "a last line without its line feed";
  if (!writeFile(dir + "/Quarix.Cfg", cfg) || !writeFile(dir + "/sq.cfg", squishCfg) ||
      (!layout.outputIsSquishConfig && !writeFile(dir + "/out.txt", out))) {
    error = "cannot write the configuration in " + dir;
    return false;
  }
  p.output0 = out;
  // Keeps serials of different seeds apart: seed 1234 gives base 23400000. The old Junk mail
  // starts 90000 above it, clear of the new mail as long as count is no more than 90000.
  const long base = static_cast<long>(layout.seed % 1000) * 100000;
  std::vector<MessageImage> mail = makeMail(layout.count, base, rng, layout.bigTextEvery, p.disposable, layout.areaSpread);
  const std::string badPath = (layout.badSquish ? "$" : "") + dir + "/bad/bad";
  if (appendMessages(badPath, mail, false, error) != mail.size()) return false;
  if (layout.haveJunk && layout.junkPreexists) {
    // The old Junk mail gets a set of its own, since p.disposable must name BAD_MSGS serials only.
    std::set<long> unused;
    std::vector<MessageImage> old = makeMail(5, base + 90000, rng, 0, unused);
    const std::string junkPath = (layout.junkSquish ? "$" : "") + dir + "/junk/junk";
    if (appendMessages(junkPath, old, false, error) != old.size()) return false;
  }
  // The snapshot is what the library reads back, so a conversion on the way in is no finding.
  if (!readArea(badPath, p.bad0, error)) return false;
  if (layout.haveJunk && !readArea((layout.junkSquish ? "$" : "") + dir + "/junk/junk", p.junk0, error)) return false;
  // A message lost while the area was being built has to stop here, or check would later blame the
  // run for it.
  if (static_cast<int>(p.bad0.size()) != layout.count) {
    error = "generated BAD_MSGS reads back " + std::to_string(p.bad0.size()) + " of " + std::to_string(layout.count);
    return false;
  }
  return true;
}

ChildResult runQuarix(const Tools& tools, const std::string& runDir,
                      const std::vector<std::pair<std::string, std::string>>& env, std::int64_t fileSizeLimit,
                      std::int64_t killAfterMicros) {
  ChildSpec spec;
  spec.argv = {tools.quarix};
  spec.workDir = runDir;
  spec.env = env;
  spec.fileSizeLimit = fileSizeLimit;
  spec.killAfterMicros = killAfterMicros;
  // A hung run is ended after this time and reaches check as timedOut, so one hang does not stop
  // the campaign.
  spec.timeoutSeconds = 120;
  return runChild(spec);
}

// One child process serves all the reference checks, a line in and a line out for each area.
// toChild_ is set only once the fork has succeeded; while it is below zero, reference answers
// "skipped".
Checker::Checker(const Tools& tools) : tools_(tools) {
  if (tools_.msgrefDir.empty()) return;
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return;
  pid_t pid = ::fork();
  if (pid < 0) return;
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    const std::string script = std::string(QUARIX_RELIABILITY_DIR) + "/msgref_batch.py";
    ::execlp("python3", "python3", script.c_str(), tools_.msgrefDir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The child's pipe ends are closed in this process by now. If it kept the write end of the
  // answers open, a dead child would leave reference waiting forever instead of reading an end of
  // file.
  toChild_ = in[1];
  fromChild_ = out[0];
  pid_ = pid;
}

Checker::~Checker() {
  // The pipe is closed before the wait: a child that reads to the end of its input ends only then,
  // and waiting first could block for good.
  if (toChild_ >= 0) ::close(toChild_);
  if (fromChild_ >= 0) ::close(fromChild_);
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

// Waits until a whole answer line has come. Bytes read beyond its line feed stay in pending_ for
// the next call, so questions and answers must pair one to one, and an area name may not hold a
// line feed.
std::string Checker::reference(const std::string& area) {
  if (toChild_ < 0) return "skipped";
  const std::string line = area + "\n";
  if (::write(toChild_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "damaged: checker gone";
  for (;;) {
    std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string answer = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return answer;
    }
    char buf[4096];
    ssize_t n = ::read(fromChild_, buf, sizeof buf);
    if (n <= 0) return "damaged: checker gone";
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

// Opens the areas first, which repairs them, then has both checkers look at the result and
// compares the mail with the snapshots. Failures are collected rather than returned at once, so
// one run can report several.
bool Checker::check(const Prepared& p, const std::string& runDir, const ChildResult& run, const std::string& label,
                    bool converged, bool faulted, Figures& f, const Extra* extra, bool silentOutOfMemory) {
  const long failuresBefore = f.failures;
  auto fail = [&](const std::string& what, bool loss = false) { f.fail(label + ": " + what, loss); };
  ++f.runs;
  if (run.timedOut) fail("quarix hung");
  if (!run.killedByUs && !(run.signal == SIGKILL) && !run.exited) fail("quarix crashed: " + describe(run));
  // 3: the scan ran, but memory running out left something undone, which the console names.
  if (run.exited && run.exitCode != 0 && run.exitCode != 2 && run.exitCode != 3) fail("unexpected " + describe(run));
  if (run.exited && run.exitCode == 3 && !contains(run.err, "out of memory")) fail("exit code 3 without \"out of memory\": " + firstLine(run.err));
  // A silent exit with code 2 is accepted only when the caller says that memory may run out
  // without a message.
  const bool silentExit = silentOutOfMemory && run.exited && run.exitCode == 2 && run.err.empty();
  if (run.exited && run.exitCode == 2 && !consoleExplains(run.err) && !silentExit) fail("exit code 2 without a message: " + firstLine(run.err));
  if (converged && !(run.exited && run.exitCode == 0)) fail("the normal run after it did not succeed: " + describe(run) + " " + firstLine(run.err));

  const std::string bad = (p.layout.badSquish ? "$" : "") + runDir + "/bad/bad";
  const std::string junk = p.layout.haveJunk ? (p.layout.junkSquish ? "$" : "") + runDir + "/junk/junk" : "";
  std::vector<MessageImage> bad1, junk1;
  std::string error;
  // Invariant 3: after the library's own repair (the open in readArea) both areas are sound.
  if (!readArea(bad, bad1, error, false)) fail("BAD_MSGS unreadable after repair: " + error);
  // The Junk area is opened as the program opens it, "create if necessary": a base whose
  // creation a crash cut short is made anew by that open.
  if (!junk.empty() && !readArea(junk, junk1, error, true, true)) fail("Junk unreadable after repair: " + error);
  for (const std::string& area : {bad, junk}) {
    if (area.empty()) continue;
    // An area that does not exist on disk has nothing to check; a Squish base counts as present
    // when its .sqd file is there.
    if (!isSquishPath(area) ? !fileExists(area) : !fileExists(withoutPrefix(area) + ".sqd")) continue;
    ChildSpec spec;
    spec.argv = {tools_.quarixMsg, "check", area};
    spec.workDir = runDir;
    spec.timeoutSeconds = 60;
    ChildResult c = runChild(spec);
    if (!(c.exited && c.exitCode == 0)) fail("quarix-msg check " + area + ": " + describe(c) + " " + firstLine(c.out + c.err));
    const std::string verdict = reference(area);
    if (verdict != "skipped") ++f.referenceChecks;
    if (verdict != "sound" && verdict != "skipped") fail("msgref check " + area + ": " + verdict);
  }

  // Invariant 1: every original message is still in BAD_MSGS or has a copy in the Junk area.
  const bool cross = p.layout.haveJunk && p.layout.badSquish != p.layout.junkSquish;
  // Between two formats a copy is not the same byte for byte, so it can be recognised only by the
  // neutral key; within one format it must match exactly.
  auto junkKey = [&](const MessageImage& m) { return cross ? neutralKey(m) : exactKey(m); };
  std::map<std::string, int> badCount, junkCount, junkBefore, badNeutral, junkNeutral;
  for (const MessageImage& m : bad1) ++badCount[exactKey(m)], ++badNeutral[neutralKey(m)];
  for (const MessageImage& m : junk1) ++junkNeutral[neutralKey(m)];
  for (const MessageImage& m : junk1) ++junkCount[junkKey(m)];
  for (const MessageImage& m : p.junk0) ++junkBefore[exactKey(m)];
  std::set<std::string> knownBad, knownJunk;
  long leftDisposable = 0;
  lastInBoth_ = 0;
  for (const MessageImage& m : p.bad0) {
    ++f.messagesChecked;
    const long serial = serialOf(m);
    const bool disposable = p.disposable.count(serial) != 0;
    const bool inBad = badCount[exactKey(m)] > 0;
    const std::string jk = junkKey(m);
    // A copy that was in the Junk area before the run proves nothing. Within one format the count
    // must have grown: one before and one after is no copy, two after is.
    const bool inJunk = junkCount[jk] > (cross ? 0 : junkBefore[jk]);
    knownBad.insert(exactKey(m));
    knownJunk.insert(jk);
    // Being in both places is counted but is no failure, since a run stopped between copying and
    // deleting loses nothing.
    if (inBad && inJunk) ++lastInBoth_;
    if (!inBad && !inJunk && !(disposable && p.layout.delJunk)) {
        fail("message serial " + std::to_string(serial) + " LOST: neither in BAD_MSGS nor in the Junk area", true);
    } else if (!disposable && !inBad) {
      fail("counted message serial " + std::to_string(serial) + " left BAD_MSGS");
    }
    // Without a Junk area and without DelJunk the run has nowhere to put disposable mail, so what
    // stays is not counted as left over.
    if (disposable && inBad && (p.layout.haveJunk || p.layout.delJunk)) ++leftDisposable;
  }
  // The writers' messages are as they handed them over, so they are compared by what every
  // format keeps.
  std::set<std::string> extraNeutral;
  if (extra) {
    // A message written to BAD_MSGS during the run may have been moved on already, so either area
    // will do; one written to the Junk area must still be there.
    for (const MessageImage& m : extra->toBad) {
      ++f.messagesChecked;
      extraNeutral.insert(neutralKey(m));
      if (badNeutral[neutralKey(m)] == 0 && junkNeutral[neutralKey(m)] == 0) {
            fail("tosser message serial " + std::to_string(serialOf(m)) + " LOST from BAD_MSGS", true);
      }
    }
    for (const MessageImage& m : extra->toJunk) {
      ++f.messagesChecked;
      extraNeutral.insert(neutralKey(m));
      if (junkNeutral[neutralKey(m)] == 0) {
            fail("tosser message serial " + std::to_string(serialOf(m)) + " LOST from the Junk area", true);
      }
    }
  }
  for (const MessageImage& m : p.junk0) knownJunk.insert(cross ? junkKey(m) : exactKey(m));
  // The reverse check: mail that neither the snapshot nor a writer accounts for was invented or
  // altered by the run.
  for (const MessageImage& m : bad1) {
    if (!knownBad.count(exactKey(m)) && !extraNeutral.count(neutralKey(m))) fail("a message in BAD_MSGS that was never there (serial " + std::to_string(serialOf(m)) + ")");
  }
  for (const MessageImage& m : junk1) {
    if (!knownJunk.count(junkKey(m)) && !extraNeutral.count(neutralKey(m))) fail("a message in the Junk area that is no copy of a BAD_MSGS message (serial " + std::to_string(serialOf(m)) + ")");
  }
  if (converged && leftDisposable > 0) {
    fail(std::to_string(leftDisposable) + " disposable message(s) still in BAD_MSGS after a normal run");
  }
  // A message the library steps over after a read error stays for the next run, and the
  // console must say so: mail left behind without a word is a failure.
  if (faulted && !converged && run.exited && leftDisposable > 0 && !consoleExplains(run.err) && !silentExit) {
    ++f.silentSkips;
    fail(std::to_string(leftDisposable) + " disposable message(s) left in BAD_MSGS without a console error");
  }

  // Invariant 2: the Output file holds its old bytes, then only whole lines.
  std::string out;
  (void)readFile(runDir + "/" + p.outputName, out);
  // The other program's lines have to come out first, so that the tests below judge only the old
  // contents and the report itself.
  if (extra && extra->appendedLines > 0) out = withoutAppendedLines(out, p.output0.size(), *extra, run, fail, f);
  if (out.compare(0, p.output0.size(), p.output0) != 0 || out.size() < p.output0.size()) {
    fail("the Output file lost its old contents");
  } else if (out.size() > p.output0.size() && out.back() != '\n') {
    fail("the Output file ends in a partial line");
  }
  if (contains(run.err, "its old contents are kept") && out != p.output0) {
    fail("the console says the Output file kept its old contents, but it did not");
  }
  if (contains(run.err, kOutputShared)) ++f.outputShared;
  return f.failures == failuresBefore;
}

}  // namespace rel
