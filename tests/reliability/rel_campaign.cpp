// rel_campaign.cpp: quarix-reliability, the crash, fault, concurrency, hostile-input and
// out-of-memory campaign.  Every case builds a node set-up, runs quarix with one fault, checks
// the invariants (nothing lost, Output file whole, areas sound), runs quarix again normally and
// checks once more.  Prints its figures at the end; exit code 0 when every invariant held.
//
// Usage: quarix-reliability --quarix P --quarix-msg P [--msgref DIR] [--size smoke|ci|soak]
//                           [--jobs N] [--work DIR] [--fuzz-summary FILE] [--only KIND]
//                           [--keep] [--strict]
//        quarix-reliability --tosser AREA COUNT FIRST-SERIAL SEED LOG   (the concurrent writer)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "quarix/msgapi.h"
#include "tests/reliability/rel_area.h"
#include "tests/reliability/rel_child.h"
#include "tests/reliability/rel_corrupt.h"
#include "tests/reliability/rel_powercut.h"
#include "tests/reliability/rel_scenario.h"
#include "tests/support/process_runner.h"

using namespace rel;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

struct Options {
  Tools tools;
  std::string size = "ci";
  int jobs = 0;
  std::string work;
  std::string fuzzSummary;
  std::string only;
  bool keep = false;  // leave the work folder for a look at what failed
};

// One unit of work, run by one worker process in its own folder.
struct Job {
  std::string kind;
  std::string name;
  std::function<void(const Options&, const std::string& dir, Checker&, Figures&)> run;
};

std::string areaPath(const Prepared& p, const std::string& dir, bool junk) {
  const bool squish = junk ? p.layout.junkSquish : p.layout.badSquish;
  return (squish ? "$" : "") + dir + (junk ? "/junk/junk" : "/bad/bad");
}

bool freshCopy(const Prepared& p, const std::string& runDir, Figures& f) {
  removeTree(runDir);
  if (!copyTree(p.dir, runDir)) {
    f.fail("cannot copy " + p.dir + " to " + runDir);
    return false;
  }
  return true;
}

// The normal run after a fault: it must finish and leave the invariants holding.
void converge(const Options& o, const Prepared& p, const std::string& runDir, Checker& c, Figures& f,
              const std::string& label) {
  ChildResult again = runQuarix(o.tools, runDir, {});
  c.check(p, runDir, again, label + ", then a normal run", true, false, f);
}

std::string describeLayout(const Layout& l) {
  std::string s = std::string(l.badSquish ? "Squish" : "*.MSG") + " BAD_MSGS";
  if (l.haveJunk) s += std::string(", ") + (l.junkSquish ? "Squish" : "*.MSG") + " Junk" + (l.junkPreexists ? " (existing)" : " (new)");
  if (l.delJunk) s += ", DelJunk";
  if (l.outputIsSquishConfig) s += ", Output = Squish configuration";
  return s + ", " + std::to_string(l.count) + " msgs";
}

// Makes the node of a layout in dir/t; false, counted as a failure, when it cannot be made.
bool prepareNode(const Layout& layout, const std::string& dir, Prepared& p, Figures& f) {
  std::string error;
  if (prepare(layout, dir + "/t", p, error)) return true;
  f.fail("set-up: " + error);
  return false;
}

// The library's batches of appends and kills, unless a test asks for smaller ones.
constexpr long kLibraryBatchBytes = 4L << 20;

// The most messages of a move that a kill -9 may leave both in BAD_MSGS and in a Squish Junk
// area: those of the last two batches of appends (a batch's kills are written right after it
// is committed; the batch open at the kill may have been committed as well).  A batch is
// committed once its frames reach batchBytes (the message that passes the mark is its last)
// or when it is 50 ms old, so none holds more than the most consecutive moved messages whose
// frames, all but the last, stay below batchBytes.  A frame is at least its header, the XMSG,
// the control information and the text.
long inBothBound(const Prepared& p, long batchBytes) {
  std::vector<long> frames;
  for (const MessageImage& m : p.bad0) {
    if (p.disposable.count(serialOf(m))) frames.push_back(static_cast<long>(28 + 238 + m.control.size() + m.text.size()));
  }
  long most = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    long bytes = 0;
    std::size_t k = i;
    while (k < frames.size() && bytes < batchBytes) bytes += frames[k++];
    most = std::max(most, static_cast<long>(k - i));
  }
  return 2 * most;
}

// After a kill -9: the messages the check found in both areas, against the bound for a Squish
// Junk area (a *.MSG one, whose writes are batched by its own rules, is only measured).
void noteInBoth(const Prepared& p, const Checker& c, Figures& f, const std::string& label, long batchBytes) {
  if (!p.layout.haveJunk || p.layout.delJunk) return;
  ++f.inBothRuns;
  const long both = c.lastInBoth();
  if (!p.layout.junkSquish) {
    f.inBothMaxSdm = std::max(f.inBothMaxSdm, both);
    return;
  }
  const long bound = inBothBound(p, batchBytes > 0 ? batchBytes : kLibraryBatchBytes);
  if (both > f.inBothMaxSquish) {
    f.inBothMaxSquish = both;
    f.inBothBoundAtMax = bound;
  }
  if (bound > 0) f.inBothShare = std::max(f.inBothShare, both * 1000 / bound);
  if (both > bound) {
    f.fail(label + ": " + std::to_string(both) + " messages in both BAD_MSGS and the Junk area, more than the " +
           std::to_string(bound) + " of the last two batches");
  }
}

// Kills quarix before its Kth write, for every K until a run gets through; batchBytes > 0
// makes the library's batches that small.
void killSweep(const Options& o, const std::string& dir, Checker& c, Figures& f, const Layout& layout,
               const char* hook, bool torn, long maxPoints, long batchBytes = 0) {
  Prepared p;
  if (!prepareNode(layout, dir, p, f)) return;
  const std::string runDir = dir + "/r";
  for (long k = 1; k <= maxPoints; ++k) {
    if (!freshCopy(p, runDir, f)) return;
    Env env = {{hook, std::to_string(k)}};
    if (torn) env.emplace_back("QUARIX_MSGAPI_KILL_TORN", "1");
    if (batchBytes > 0) env.emplace_back("QUARIX_MSGAPI_BATCH_BYTES", std::to_string(batchBytes));
    ChildResult r = runQuarix(o.tools, runDir, env);
    const std::string label = describeLayout(layout) + ", " + hook + "=" + std::to_string(k) + (torn ? " torn" : "") +
                              (batchBytes > 0 ? ", batches of " + std::to_string(batchBytes) + " bytes" : "");
    if (!(r.signal == SIGKILL)) {
      // K is past the run's last write: a complete run, which must be a good one.
      c.check(p, runDir, r, label + " (no kill: complete run)", true, false, f);
      break;
    }
    ++f.killPoints;
    if (std::strcmp(hook, "QUARIX_IO_KILL_AT_WRITE") == 0) ++f.killOutput;
    else if (torn) ++f.killTorn;
    else ++f.killLibrary;
    const long before = f.failures;
    c.check(p, runDir, r, label, false, false, f);
    noteInBoth(p, c, f, label, batchBytes);
    if (o.keep && f.failures > before) {
      (void)copyTree(runDir, runDir + "-failed");  // the state the run left, before any repair
      return;
    }
    converge(o, p, runDir, c, f, label);
  }
  removeTree(runDir);
}

// One run with the library's change log, then a power cut before each of its writes and name
// changes (and after the last change): the folder as a disk may hold it then must keep the invariants, and the
// next normal run must converge.  Each cut lands a random subset of what was not yet durable.
void powerCutSweep(const Options& o, const std::string& dir, Checker& c, Figures& f, const Layout& layout,
                   int subsetsPerCut, long batchBytes) {
  Prepared p;
  if (!prepareNode(layout, dir, p, f)) return;
  const std::string runDir = dir + "/r", cutDir = dir + "/pc", log = dir + "/changes.log";
  if (!freshCopy(p, runDir, f)) return;
  TreeImage before;
  std::string error;
  if (!snapshotTree(runDir, before, error)) {
    f.fail("power cut set-up: " + error);
    return;
  }
  ::unlink(log.c_str());
  Env env = {{"QUARIX_MSGAPI_CHANGE_LOG", log}};
  if (batchBytes > 0) env.emplace_back("QUARIX_MSGAPI_BATCH_BYTES", std::to_string(batchBytes));
  ChildResult whole = runQuarix(o.tools, runDir, env);
  const std::string name = describeLayout(layout) + (batchBytes > 0 ? ", batches of " + std::to_string(batchBytes) + " bytes" : "") + ", power cut";
  c.check(p, runDir, whole, name + " (the logged run itself)", true, false, f);
  std::vector<FileChange> changes;
  if (!readChangeLog(log, changes, error)) {
    f.fail(name + ": " + error);
    return;
  }
  char real[4096];
  const std::string root = ::realpath(runDir.c_str(), real) ? std::string(real) : runDir;
  std::mt19937_64 rng(layout.seed * 104729u);
  const std::vector<std::size_t> cuts = cutPoints(changes);
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    for (int round = 0; round < subsetsPerCut; ++round) {
      long pending = 0;
      TreeImage after = afterPowerCut(before, changes, cuts[k], root, rng, pending);
      removeTree(cutDir);
      if (!writeTree(after, cutDir, error)) {
        f.fail(name + ": " + error);
        return;
      }
      ++f.powerCuts;
      f.powerCutPending += pending;
      ChildResult cutShort;
      cutShort.started = true;
      cutShort.signal = SIGKILL;  // the run ended there, as far as its files can tell
      cutShort.killedByUs = true;
      const std::string label = name + " before library change " + std::to_string(k + 1) + " of " +
                                std::to_string(cuts.size() - 1) + " (" + std::to_string(pending) +
                                " changes not durable)";
      const long failuresBefore = f.failures;
      c.check(p, cutDir, cutShort, label, false, false, f);
      if (o.keep && f.failures > failuresBefore) {
        (void)copyTree(cutDir, cutDir + "-failed-" + std::to_string(k + 1));
        return;
      }
      converge(o, p, cutDir, c, f, label);
    }
  }
  removeTree(cutDir);
  removeTree(runDir);
}

// Kills quarix at random instants of its run.
void randomKills(const Options& o, const std::string& dir, Checker& c, Figures& f, const Layout& layout, int instants) {
  Prepared p;
  if (!prepareNode(layout, dir, p, f)) return;
  const std::string runDir = dir + "/r";
  if (!freshCopy(p, runDir, f)) return;
  ChildResult clean = runQuarix(o.tools, runDir, {});
  c.check(p, runDir, clean, describeLayout(layout) + ", clean run", true, false, f);
  std::mt19937_64 rng(layout.seed * 7919u);
  std::uniform_int_distribution<std::int64_t> when(0, clean.micros > 0 ? clean.micros : 1000);
  for (int i = 0; i < instants; ++i) {
    if (!freshCopy(p, runDir, f)) return;
    const std::int64_t at = when(rng);
    ChildResult r = runQuarix(o.tools, runDir, {}, -1, at);
    const std::string label = describeLayout(layout) + ", SIGKILL after " + std::to_string(at) + " us";
    const bool killed = r.killedByUs && r.signal == SIGKILL;
    if (killed) {
      ++f.killPoints;
      ++f.killRandom;
    }
    c.check(p, runDir, r, label, false, false, f);
    if (killed) noteInBoth(p, c, f, label, 0);
    converge(o, p, runDir, c, f, label);
  }
  removeTree(runDir);
}

// The Nth write, sync or seek of the library (or write of the program's file layer) fails.
void faultSweep(const Options& o, const std::string& dir, Checker& c, Figures& f, const Layout& layout,
                const char* hook, bool always, long from, long to, long step) {
  Prepared p;
  if (!prepareNode(layout, dir, p, f)) return;
  const std::string runDir = dir + "/r";
  const bool output = std::strcmp(hook, "QUARIX_IO_FAIL_WRITE") == 0;
  for (long n = from; n <= to; n += step) {
    if (!freshCopy(p, runDir, f)) return;
    Env env = {{hook, std::to_string(n)}};
    if (always) env.emplace_back(output ? "QUARIX_IO_FAIL_MODE" : "QUARIX_MSGAPI_FAIL_MODE", "always");
    ChildResult r = runQuarix(o.tools, runDir, env);
    ++f.faults;
    if (output) ++f.faultOutput;
    else if (std::strstr(hook, "SYNC")) ++f.faultSync;
    else if (std::strstr(hook, "SEEK")) ++f.faultSeek;
    else ++f.faultWrite;
    const std::string label = describeLayout(layout) + ", " + hook + "=" + std::to_string(n) + (always ? " always" : " once");
    c.check(p, runDir, r, label, false, true, f);
    converge(o, p, runDir, c, f, label);
  }
  removeTree(runDir);
}

// A file-size limit (RLIMIT_FSIZE) a little above what the Junk area or the Output file holds.
void diskFull(const Options& o, const std::string& dir, Checker& c, Figures& f, const Layout& layout,
              const std::vector<std::int64_t>& margins) {
  Prepared p;
  if (!prepareNode(layout, dir, p, f)) return;
  const std::string runDir = dir + "/r";
  // The largest file the run grows is the Junk data file, or the Output file when it is larger.
  std::int64_t junkSize = treeSize(dir + "/t/junk");
  if (!layout.junkSquish) junkSize = 0;  // *.MSG files are small: the limit is a per-file one
  const std::int64_t base = std::max<std::int64_t>(junkSize, static_cast<std::int64_t>(p.output0.size()));
  for (std::int64_t margin : margins) {
    if (!freshCopy(p, runDir, f)) return;
    const std::int64_t limit = base + margin;
    ChildResult r = runQuarix(o.tools, runDir, {}, limit);
    ++f.faults;
    ++f.faultDiskFull;
    const std::string label = describeLayout(layout) + ", file size limit " + std::to_string(limit);
    if (o.keep) (void)copyTree(runDir, runDir + "-limit" + std::to_string(limit));
    c.check(p, runDir, r, label, false, true, f);
    converge(o, p, runDir, c, f, label);
  }
  removeTree(runDir);
}

// The Nth allocation of the program (and of the library, which uses the program's heap routines).
void outOfMemory(const Options& o, const std::string& dir, Checker& c, Figures& f, const Layout& layout,
                 const std::vector<long>& points, bool always) {
  Prepared p;
  if (!prepareNode(layout, dir, p, f)) return;
  const std::string runDir = dir + "/r";
  for (long n : points) {
    if (!freshCopy(p, runDir, f)) return;
    Env env = {{"QUARIX_FAIL_ALLOC", std::to_string(n)}};
    if (always) env.emplace_back("QUARIX_FAIL_ALLOC_MODE", "always");
    ChildResult r = runQuarix(o.tools, runDir, env);
    ++f.faults;
    ++f.faultAlloc;
    const std::string label = describeLayout(layout) + ", QUARIX_FAIL_ALLOC=" + std::to_string(n) + (always ? " always" : " once");
    c.check(p, runDir, r, label, false, true, f, nullptr, always);
    converge(o, p, runDir, c, f, label);
  }
  removeTree(runDir);
}

// quarix runs while two other processes append to BAD_MSGS and to the Junk area with the lock.
void concurrent(const Options& o, const std::string& dir, Checker& c, Figures& f, const Layout& layout,
                int rounds, int perTosser, const std::string& self) {
  Prepared p;
  if (!prepareNode(layout, dir, p, f)) return;
  const std::string runDir = dir + "/r";
  for (int round = 0; round < rounds; ++round) {
    if (!freshCopy(p, runDir, f)) return;
    const long serialBase = 5000000 + static_cast<long>(layout.seed % 100) * 20000 + round * 2 * perTosser;
    auto tosser = [&](test_support::RunningProgram& child, const std::string& area, long first,
                      const std::string& log) {
      test_support::ProcessSpec spec;
      spec.program = self;
      spec.arguments = {"--tosser", area, std::to_string(perTosser), std::to_string(first),
                        std::to_string(layout.seed + static_cast<unsigned>(round)), log};
      if (!child.start(spec)) {
        f.fail(describeLayout(layout) + ": the concurrent writer did not start: " + child.result().err);
      }
    };
    const std::string badLog = runDir + "/tosser-bad.log", junkLog = runDir + "/tosser-junk.log";
    test_support::RunningProgram t1, t2;
    tosser(t1, areaPath(p, runDir, false), serialBase, badLog);
    if (layout.haveJunk) tosser(t2, areaPath(p, runDir, true), serialBase + perTosser, junkLog);
    ChildResult r = runQuarix(o.tools, runDir, {});
    (void)t1.wait();
    (void)t2.wait();
    ++f.concurrentRuns;
    // The tossers log the serial of each message once its write and close answered success.
    Extra extra;
    auto collect = [&](const std::string& log, long first, std::vector<MessageImage>& into) {
      std::string text;
      (void)readFile(log, text);
      std::mt19937 rng(layout.seed + static_cast<unsigned>(round));
      std::set<long> unused;
      std::vector<MessageImage> mail = makeMail(perTosser, first, rng, 0, unused);
      std::size_t pos = 0;
      while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) break;
        const std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.rfind("written ", 0) == 0) {
          const long serial = std::strtol(line.c_str() + 8, nullptr, 10);
          if (serial >= first && serial < first + perTosser) {
            into.push_back(mail[static_cast<std::size_t>(serial - first)]);
            ++f.tosserWritten;
          }
        } else if (line.rfind("refused ", 0) == 0) {
          ++f.tosserRefused;
          if (line.find("msgapierr 9") == std::string::npos && line.find("msgapierr 3") == std::string::npos)
            f.fail("concurrent writer failed with an unclear error: " + line);
        }
      }
    };
    collect(badLog, serialBase, extra.toBad);
    if (layout.haveJunk) collect(junkLog, serialBase + perTosser, extra.toJunk);
    const std::string label = describeLayout(layout) + ", concurrent writers, round " + std::to_string(round);
    c.check(p, runDir, r, label, false, false, f, &extra);
    ChildResult again = runQuarix(o.tools, runDir, {});
    c.check(p, runDir, again, label + ", then a normal run", false, false, f, &extra);
  }
  removeTree(runDir);
}

// quarix runs while another program (the tosser, a second run) appends lines to the Output
// file, each in one write, from before the run starts until after it ends; with a file-size
// limit for quarix inside its report, or none.
void outputAppender(const Options& o, const std::string& dir, Checker& c, Figures& f, const Layout& layout,
                    const std::vector<std::int64_t>& margins) {
  Prepared p;
  if (!prepareNode(layout, dir, p, f)) return;
  const std::string runDir = dir + "/r";
  for (std::int64_t margin : margins) {
    if (!freshCopy(p, runDir, f)) return;
    int stop[2], count[2];
    if (::pipe(stop) != 0) return;
    if (::pipe(count) != 0) {
      ::close(stop[0]);
      ::close(stop[1]);
      return;
    }
    const pid_t appender = ::fork();
    if (appender == 0) {
      ::close(stop[1]);
      ::close(count[0]);
      ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
      long written = 0;
      const int fd = ::open((runDir + "/" + p.outputName).c_str(), O_WRONLY | O_APPEND);
      char byte;
      while (fd >= 0 && ::read(stop[0], &byte, 1) < 0 && written < 1000000) {
        const std::string line = std::string(kAppendedLine) + std::to_string(written + 1) + "\n";
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
        ++written;
        ::usleep(30);
      }
      if (::write(count[1], &written, sizeof written) != static_cast<ssize_t>(sizeof written)) ::_exit(1);
      ::_exit(0);
    }
    ::close(stop[0]);
    ::close(count[1]);
    ::usleep(2000);  // the appender is at work before the run starts
    const std::int64_t limit = margin < 0 ? -1 : static_cast<std::int64_t>(p.output0.size()) + margin;
    ChildResult r = runQuarix(o.tools, runDir, {}, limit);
    ::close(stop[1]);
    Extra extra;
    if (appender < 0 || ::read(count[0], &extra.appendedLines, sizeof extra.appendedLines) !=
                            static_cast<ssize_t>(sizeof extra.appendedLines)) {
      f.fail(describeLayout(layout) + ": the appender did not report its lines");
    }
    ::close(count[0]);
    int status = 0;
    if (appender > 0) ::waitpid(appender, &status, 0);
    ++f.appenderRuns;
    f.appenderLines += extra.appendedLines;
    if (limit >= 0) {
      ++f.faults;
      ++f.faultDiskFull;
    }
    const std::string label = describeLayout(layout) + ", another program appending to the Output file" +
                              (limit >= 0 ? ", file size limit " + std::to_string(limit) : "");
    c.check(p, runDir, r, label, false, limit >= 0, f, &extra);
    extra.earlierConsole = r.err;
    ChildResult again = runQuarix(o.tools, runDir, {});
    c.check(p, runDir, again, label + ", then a normal run", true, false, f, &extra);
  }
  removeTree(runDir);
}

// The concurrent writer: appends its messages one by one, each under the lock.
int tosserMain(int argc, char** argv) {
  if (argc < 7) return 2;
  const std::string area = argv[2];
  const int count = std::atoi(argv[3]);
  const long first = std::atol(argv[4]);
  const unsigned seed = static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10));
  FILE* log = std::fopen(argv[6], "w");
  if (!log) return 1;
  std::mt19937 rng(seed);
  std::set<long> unused;
  std::vector<MessageImage> mail = makeMail(count, first, rng, 0, unused);
  for (int i = 0; i < count; ++i) {
    std::string error;
    if (appendMessages(area, {mail[static_cast<std::size_t>(i)]}, true, error) == 1) {
      std::fprintf(log, "written %ld\n", first + i);
    } else {
      std::fprintf(log, "refused %ld %s\n", first + i, error.c_str());
    }
    std::fflush(log);
    ::usleep(2000);
  }
  std::fclose(log);
  return 0;
}

Layout layoutOf(bool badSquish, bool junkSquish, int count, unsigned seed) {
  Layout l;
  l.badSquish = badSquish;
  l.junkSquish = junkSquish;
  l.count = count;
  l.seed = seed;
  l.junkPreexists = seed % 2 == 0;
  return l;
}

std::vector<Job> planJobs(const Options& o, bool haveSdm, const std::string& self) {
  std::vector<Job> jobs;
  const bool smoke = o.size == "smoke";
  const bool soak = o.size == "soak";
  const int small = smoke ? 8 : 32;  // ci: above 2,000 kill points in all
  const long maxKill = smoke ? 60 : 100000;
  std::vector<std::pair<bool, bool>> formats = {{true, true}};
  if (haveSdm) {
    formats.push_back({true, false});
    formats.push_back({false, false});
    formats.push_back({false, true});
  }
  unsigned seed = 11;
  auto add = [&](const std::string& kind, const std::string& name, auto fn) {
    if (!o.only.empty() && o.only != kind) return;
    jobs.push_back(Job{kind, name, fn});
  };
  for (auto [bs, js] : formats) {
    // Crash: every library write of small runs, plain and torn, and every write of the Output file.
    for (int variant = 0; variant < (smoke ? 1 : 3); ++variant) {
      Layout l = layoutOf(bs, js, small + variant * 3, seed++);
      l.delJunk = variant == 2;
      l.outputIsSquishConfig = variant == 1;
      add("crash", "kill sweep " + describeLayout(l), [=](const Options& op, const std::string& d, Checker& c, Figures& f) {
        killSweep(op, d, c, f, l, "QUARIX_MSGAPI_KILL_AT_WRITE", false, maxKill);
      });
      Layout lt = layoutOf(bs, js, small, seed++);
      add("crash", "torn kill sweep " + describeLayout(lt), [=](const Options& op, const std::string& d, Checker& c, Figures& f) {
        killSweep(op, d, c, f, lt, "QUARIX_MSGAPI_KILL_AT_WRITE", true, maxKill);
      });
      // Many new areas: the EchoArea block is longer than the file stream's buffer.
      Layout lo = layoutOf(bs, js, smoke ? 120 : 400, seed++);
      lo.areaSpread = 1000;
      add("crash", "output kill sweep " + describeLayout(lo), [=](const Options& op, const std::string& d, Checker& c, Figures& f) {
        killSweep(op, d, c, f, lo, "QUARIX_IO_KILL_AT_WRITE", false, maxKill);
      });
    }
    // With batches of a few messages a move takes many, and a kill at any write may leave
    // the messages of no more than the last two in both areas.
    if (bs && js) {
      Layout lb = layoutOf(bs, js, smoke ? 40 : 80, 997);
      lb.junkPreexists = true;
      add("crash", "kill sweep, small batches " + describeLayout(lb), [=](const Options& op, const std::string& d, Checker& c, Figures& f) {
        killSweep(op, d, c, f, lb, "QUARIX_MSGAPI_KILL_AT_WRITE", false, maxKill, 3000);
      });
    }
    // Power cuts at every write of small moves, into a new and into an existing Junk area, with
    // the library's batches and with batches of a few messages (so that a move takes several).
    for (int variant = 0; variant < (smoke ? 1 : 3); ++variant) {
      Layout lp = layoutOf(bs, js, smoke ? 6 : 12 + variant * 4, seed++);
      lp.junkPreexists = variant == 1;
      const long batchBytes = variant == 2 ? 6000 : 0;
      add("powercut", "power cut sweep " + describeLayout(lp) + (batchBytes ? ", small batches" : ""),
          [=](const Options& op, const std::string& d, Checker& c, Figures& f) {
            powerCutSweep(op, d, c, f, lp, soak ? 4 : 1, batchBytes);
          });
    }
    // Crash at random instants on big areas (a few points each).
    const int bigCount = smoke ? 300 : soak ? 20000 : (bs && js ? 20000 : 3000);
    Layout big = layoutOf(bs, js, bigCount, seed++);
    big.bigTextEvery = 50;
    add("crash", "random kills " + describeLayout(big), [=](const Options& op, const std::string& d, Checker& c, Figures& f) {
      randomKills(op, d, c, f, big, smoke ? 2 : soak ? 40 : 4);
    });
    Layout mid = layoutOf(bs, js, smoke ? 100 : 1000, seed++);
    add("crash", "random kills " + describeLayout(mid), [=](const Options& op, const std::string& d, Checker& c, Figures& f) {
      randomKills(op, d, c, f, mid, smoke ? 3 : soak ? 100 : 12);
    });
    // I/O errors of the library and of the program's file layer, transient and persistent.
    for (const char* hook : {"QUARIX_MSGAPI_FAIL_WRITE", "QUARIX_MSGAPI_FAIL_SYNC", "QUARIX_MSGAPI_FAIL_SEEK",
                             "QUARIX_IO_FAIL_WRITE"}) {
      for (bool always : {false, true}) {
        Layout lf = layoutOf(bs, js, small, seed++);
        const long to = smoke ? 12 : (std::strstr(hook, "IO_") ? 12 : soak ? 400 : 60);
        const long step = smoke ? 3 : 1;
        add("faults", std::string(hook) + (always ? " always " : " once ") + describeLayout(lf),
            [=](const Options& op, const std::string& d, Checker& c, Figures& f) {
              faultSweep(op, d, c, f, lf, hook, always, 1, to, step);
            });
      }
    }
    // A full disk for the Junk area and the Output file.
    Layout ld = layoutOf(bs, js, small * 2, seed++);
    ld.junkPreexists = true;
    Layout ldo = layoutOf(bs, js, 300, seed++);
    ldo.areaSpread = 1000;
    ldo.outputPadding = 200000;  // larger than the Junk area, so the limit falls inside the report
    add("faults", "disk full for the Output file " + describeLayout(ldo), [=](const Options& op, const std::string& d, Checker& c, Figures& f) {
      std::vector<std::int64_t> margins;
      // The block is a few KB: limits from one byte into it to past its end.
      for (std::int64_t m = 1; m < 3200; m += smoke ? 211 : 53) margins.push_back(m);
      diskFull(op, d, c, f, ldo, margins);
    });
    add("faults", "disk full " + describeLayout(ld), [=](const Options& op, const std::string& d, Checker& c, Figures& f) {
      std::vector<std::int64_t> margins;
      for (std::int64_t m = 0; m < (smoke ? 4000 : 30000); m += smoke ? 997 : 613) margins.push_back(m);
      diskFull(op, d, c, f, ld, margins);
    });
    // Another program appending to the Output file while the report goes out, with and
    // without a file-size limit inside the report.
    Layout la = layoutOf(bs, js, smoke ? 120 : 300, seed++);
    la.areaSpread = 1000;
    la.outputPadding = 200000;  // larger than the areas, so that a limit falls inside the report
    la.outputIsSquishConfig = false;
    add("concurrent", "Output file appender " + describeLayout(la), [=](const Options& op, const std::string& d, Checker& c, Figures& f) {
      // The appender's lines count against the limit too: past the first few KB the limit
      // falls in the report only as far as the appender has not reached it yet.
      std::vector<std::int64_t> margins = {-1, -1};
      for (std::int64_t m = 1; m < 3200; m += smoke ? 797 : 157) margins.push_back(m);
      for (std::int64_t m = 4000; m < 60000; m += smoke ? 19000 : 2500) margins.push_back(m);
      outputAppender(op, d, c, f, la, margins);
    });
    // Out of memory at the Nth allocation.
    for (bool always : {false, true}) {
      Layout lm = layoutOf(bs, js, small, seed++);
      add("memory", std::string("allocation failures") + (always ? " always " : " once ") + describeLayout(lm),
          [=](const Options& op, const std::string& d, Checker& c, Figures& f) {
            std::vector<long> points;
            for (long n = 1; n <= (smoke ? 30 : 120); n += smoke ? 3 : 1) points.push_back(n);
            for (long n = 130; n <= (smoke ? 400 : soak ? 20000 : 3000); n += smoke ? 97 : 71) points.push_back(n);
            outOfMemory(op, d, c, f, lm, points, always);
          });
    }
    // A concurrent tosser on both areas.
    Layout lc = layoutOf(bs, js, smoke ? 200 : 600, seed++);
    lc.junkPreexists = true;
    add("concurrent", "concurrent writers " + describeLayout(lc), [=](const Options& op, const std::string& d, Checker& c, Figures& f) {
      concurrent(op, d, c, f, lc, smoke ? 2 : soak ? 40 : 6, smoke ? 15 : 40, self);
    });
  }
  // Hostile areas: one job per row of the table.
  for (const CorruptCase& cc : corruptCases(haveSdm)) {
    add("hostile", "corrupt area: " + cc.name, [=](const Options& op, const std::string& d, Checker& c, Figures& f) {
      runCorruptCase(op.tools, cc, d, c, f);
    });
  }
  return jobs;
}

void writeFigures(FILE* out, const Figures& f) {
  std::fprintf(out, "killPoints %ld\nkillLibrary %ld\nkillTorn %ld\nkillOutput %ld\nkillRandom %ld\n", f.killPoints,
               f.killLibrary, f.killTorn, f.killOutput, f.killRandom);
  std::fprintf(out, "faults %ld\nfaultWrite %ld\nfaultSync %ld\nfaultSeek %ld\nfaultOutput %ld\nfaultDiskFull %ld\nfaultAlloc %ld\n",
               f.faults, f.faultWrite, f.faultSync, f.faultSeek, f.faultOutput, f.faultDiskFull, f.faultAlloc);
  std::fprintf(out, "powerCuts %ld\npowerCutPending %ld\n", f.powerCuts, f.powerCutPending);
  std::fprintf(out, "concurrentRuns %ld\ntosserWritten %ld\ntosserRefused %ld\ncorruptAreas %ld\n", f.concurrentRuns,
               f.tosserWritten, f.tosserRefused, f.corruptAreas);
  std::fprintf(out, "appenderRuns %ld\nappenderLines %ld\nappenderAmongReport %ld\noutputShared %ld\nblankedParts %ld\n",
               f.appenderRuns, f.appenderLines, f.appenderAmongReport, f.outputShared, f.blankedParts);
  std::fprintf(out, "silentSkips %ld\ncasesPassed %ld\ncasesFailed %ld\n", f.silentSkips, f.casesPassed, f.casesFailed);
  std::fprintf(out, "runs %ld\nmessagesChecked %ld\nlosses %ld\nfailures %ld\nreferenceChecks %ld\n", f.runs,
               f.messagesChecked, f.losses, f.failures, f.referenceChecks);
  std::fprintf(out, "openFindings %ld\nopenLosses %ld\n", f.openFindings, f.openLosses);
  std::fprintf(out, "inBothMaxSquish %ld %ld\ninBothShare %ld\ninBothMaxSdm %ld\ninBothRuns %ld\n", f.inBothMaxSquish,
               f.inBothBoundAtMax, f.inBothShare, f.inBothMaxSdm, f.inBothRuns);
  for (const std::string& id : f.openIds) std::fprintf(out, "OPENID %s\n", id.c_str());
  for (const std::string& t : f.openTexts) std::fprintf(out, "OPEN %s\n", t.c_str());
  for (const std::string& t : f.failureTexts) std::fprintf(out, "FAIL %s\n", t.c_str());
}

void addFigures(Figures& total, const std::string& text) {
  std::map<std::string, long*> fields = {
      {"killPoints", &total.killPoints}, {"killLibrary", &total.killLibrary}, {"killTorn", &total.killTorn},
      {"killOutput", &total.killOutput}, {"killRandom", &total.killRandom},
      {"powerCuts", &total.powerCuts}, {"powerCutPending", &total.powerCutPending}, {"faults", &total.faults},
      {"faultWrite", &total.faultWrite}, {"faultSync", &total.faultSync}, {"faultSeek", &total.faultSeek},
      {"faultOutput", &total.faultOutput}, {"faultDiskFull", &total.faultDiskFull}, {"faultAlloc", &total.faultAlloc},
      {"concurrentRuns", &total.concurrentRuns}, {"tosserWritten", &total.tosserWritten},
      {"tosserRefused", &total.tosserRefused}, {"corruptAreas", &total.corruptAreas}, {"runs", &total.runs},
      {"messagesChecked", &total.messagesChecked}, {"losses", &total.losses}, {"failures", &total.failures},
      {"referenceChecks", &total.referenceChecks}, {"silentSkips", &total.silentSkips},
      {"openFindings", &total.openFindings}, {"openLosses", &total.openLosses},
      {"casesPassed", &total.casesPassed}, {"casesFailed", &total.casesFailed},
      {"appenderRuns", &total.appenderRuns}, {"appenderLines", &total.appenderLines},
      {"appenderAmongReport", &total.appenderAmongReport}, {"outputShared", &total.outputShared},
      {"blankedParts", &total.blankedParts}, {"inBothRuns", &total.inBothRuns}};
  const std::map<std::string, long*> largest = {{"inBothShare", &total.inBothShare},
                                                {"inBothMaxSdm", &total.inBothMaxSdm}};
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.rfind("OPENID ", 0) == 0) {
      total.openIds.insert(line.substr(7));
      continue;
    }
    if (line.rfind("OPEN ", 0) == 0) {
      if (total.openTexts.size() < 10) total.openTexts.push_back(line.substr(5));
      continue;
    }
    if (line.rfind("inBothMaxSquish ", 0) == 0) {  // the largest number, with its bound
      long both = 0, bound = 0;
      if (std::sscanf(line.c_str() + 16, "%ld %ld", &both, &bound) == 2 && both > total.inBothMaxSquish) {
        total.inBothMaxSquish = both;
        total.inBothBoundAtMax = bound;
      }
      continue;
    }
    if (line.rfind("FAIL ", 0) == 0) {
      if (total.failureTexts.size() < 400) total.failureTexts.push_back(line.substr(5));
      continue;
    }
    std::size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    auto it = fields.find(line.substr(0, sp));
    if (it != fields.end()) *it->second += std::atol(line.c_str() + sp + 1);
    auto most = largest.find(line.substr(0, sp));
    if (most != largest.end()) *most->second = std::max(*most->second, std::atol(line.c_str() + sp + 1));
  }
}

bool sdmAvailable(const std::string& work) {
  // The *.MSG cases need a *.MSG driver that writes and reads back.
  const std::string dir = work + "/sdm-probe";
  removeTree(dir);
  std::set<long> unused;
  std::mt19937 rng(1);
  std::vector<MessageImage> mail = makeMail(2, 1, rng, 0, unused);
  std::string error;
  std::vector<MessageImage> back;
  const bool ok = appendMessages(dir, mail, false, error) == 2 && readArea(dir, back, error) && back.size() == 2;
  removeTree(dir);
  return ok;
}

int usage() {
  std::fputs("usage: quarix-reliability --quarix PATH --quarix-msg PATH [--msgref DIR] [--size smoke|ci|soak]\n"
             "                          [--jobs N] [--work DIR] [--fuzz-summary FILE] [--only KIND]\n"
             "                          [--keep] [--strict]\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--tosser") == 0) return tosserMain(argc, argv);
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--quarix") o.tools.quarix = value();
    else if (a == "--quarix-msg") o.tools.quarixMsg = value();
    else if (a == "--msgref") o.tools.msgrefDir = value();
    else if (a == "--size") o.size = value();
    else if (a == "--jobs") o.jobs = std::atoi(value().c_str());
    else if (a == "--work") o.work = value();
    else if (a == "--fuzz-summary") o.fuzzSummary = value();
    else if (a == "--only") o.only = value();
    else if (a == "--keep") o.keep = true;
    else if (a == "--strict") Figures::strict = true;
    else return usage();
  }
  if (o.tools.quarix.empty() || o.tools.quarixMsg.empty()) return usage();
  // The children run in their own folders: the tools are named by absolute paths.
  for (std::string* tool : {&o.tools.quarix, &o.tools.quarixMsg}) {
    char full[4096];
    if (!::realpath(tool->c_str(), full)) {
      std::fprintf(stderr, "quarix-reliability: %s not found\n", tool->c_str());
      return 2;
    }
    *tool = full;
  }
  if (o.size != "smoke" && o.size != "ci" && o.size != "soak") return usage();
  if (!o.tools.msgrefDir.empty() && !fileExists(o.tools.msgrefDir + "/msgref.py")) {
    std::printf("reliability: %s/msgref.py is absent: the reference checks are skipped\n", o.tools.msgrefDir.c_str());
    o.tools.msgrefDir.clear();
  } else if (o.tools.msgrefDir.empty()) {
    std::printf("reliability: no reference checker given: the msgref checks are skipped\n");
  }
  if (o.work.empty()) {
    struct stat st;
    const std::string base = (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) ? "/dev/shm" : "";
    o.work = test_support::makeScratchDir("reliability", base);
    if (o.work.empty()) {
      std::fprintf(stderr, "quarix-reliability: no work folder could be made\n");
      return 1;
    }
  }
  if (o.jobs <= 0) {
    long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    o.jobs = static_cast<int>(cores > 8 ? 8 : cores < 2 ? 2 : cores);
  }
  const std::string self = argv[0][0] == '/' ? argv[0] : std::string(std::getenv("PWD") ? std::getenv("PWD") : ".") + "/" + argv[0];
  char resolved[4096];
  const std::string selfPath = ::realpath(argv[0], resolved) ? std::string(resolved) : self;

  const bool haveSdm = sdmAvailable(o.work);
  if (!haveSdm) std::printf("reliability: the *.MSG driver does not write and read back yet: *.MSG cases are skipped\n");
  std::vector<Job> jobs = planJobs(o, haveSdm, selfPath);
  std::printf("reliability: %zu cases (%s size), %d workers, work folder %s\n", jobs.size(), o.size.c_str(), o.jobs,
              o.work.c_str());
  std::fflush(stdout);

  // Workers take case numbers from one pipe, so long and short cases spread over them.
  int queue[2];
  if (::pipe(queue) != 0) return 1;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const auto index = static_cast<std::uint32_t>(i);
    if (::write(queue[1], &index, sizeof index) != static_cast<ssize_t>(sizeof index)) return 1;
  }
  ::close(queue[1]);
  std::vector<pid_t> workers;
  for (int w = 0; w < o.jobs; ++w) {
    pid_t pid = ::fork();
    if (pid == 0) {
      Figures f;
      const std::string wdir = o.work + "/w" + std::to_string(w);
      Checker checker(o.tools);
      std::uint32_t index = 0;
      while (::read(queue[0], &index, sizeof index) == static_cast<ssize_t>(sizeof index)) {
        const Job& job = jobs[index];
        const std::string dir = wdir + "/case" + std::to_string(index);
        const long before = f.failures;
        job.run(o, dir, checker, f);
        if (!o.keep) removeTree(dir);
        ++(f.failures == before ? f.casesPassed : f.casesFailed);
        std::printf("reliability: %-10s %s: %s\n", job.kind.c_str(), job.name.c_str(),
                    f.failures == before ? "ok" : "FAILED");
        std::fflush(stdout);
      }
      FILE* out = std::fopen((o.work + "/figures-" + std::to_string(w)).c_str(), "w");
      if (out) {
        writeFigures(out, f);
        std::fclose(out);
      }
      ::_exit(0);
    }
    workers.push_back(pid);
  }
  ::close(queue[0]);
  Figures total;
  bool workerFailed = false;
  for (std::size_t w = 0; w < workers.size(); ++w) {
    int status = 0;
    ::waitpid(workers[w], &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) workerFailed = true;
    std::string text;
    if (readFile(o.work + "/figures-" + std::to_string(w), text)) addFigures(total, text);
    else workerFailed = true;
  }
  long fuzzExecutions = -1;
  if (!o.fuzzSummary.empty()) {
    std::string text;
    if (readFile(o.fuzzSummary, text)) {
      fuzzExecutions = 0;
      std::size_t pos = 0;
      while ((pos = text.find(' ', pos)) != std::string::npos) fuzzExecutions += std::atol(text.c_str() + ++pos);
    }
  }
  if (!o.keep) removeTree(o.work);

  for (const std::string& t : total.failureTexts) std::printf("reliability: FAILED %s\n", t.c_str());
  std::printf("\nreliability figures\n");
  std::printf("  kill points tried     %8ld  (library writes %ld, torn writes %ld, Output file writes %ld, random instants %ld)\n",
              total.killPoints, total.killLibrary, total.killTorn, total.killOutput, total.killRandom);
  std::printf("  power cuts            %8ld  (changes not yet durable at the cuts, some of them landed: %ld)\n",
              total.powerCuts, total.powerCutPending);
  std::printf("  faults injected       %8ld  (write %ld, sync %ld, seek %ld, Output file write %ld, disk full %ld, allocation %ld)\n",
              total.faults, total.faultWrite, total.faultSync, total.faultSeek, total.faultOutput, total.faultDiskFull,
              total.faultAlloc);
  std::printf("  concurrent runs       %8ld  (messages the writers added %ld, refused with a clear error %ld)\n",
              total.concurrentRuns, total.tosserWritten, total.tosserRefused);
  std::printf("  Output file appender  %8ld  (lines it appended %ld, %ld of them among the report's; failed reports it kept from"
              " being cut back %ld, parts of report lines blanked %ld)\n",
              total.appenderRuns, total.appenderLines, total.appenderAmongReport, total.outputShared, total.blankedParts);
  std::printf("  corrupt areas         %8ld\n", total.corruptAreas);
  std::printf("  in both after a kill  %8ld  (the most messages of a move found in BAD_MSGS and in a Squish Junk area"
              " after one kill -9, of %ld killed runs; an invariant: at most those of the last two batches, there %ld;"
              " the closest any run came to its bound: %.1f %%; *.MSG Junk area, not bounded: %ld)\n",
              total.inBothMaxSquish, total.inBothRuns, total.inBothBoundAtMax, static_cast<double>(total.inBothShare) / 10,
              total.inBothMaxSdm);
  std::printf("  faulted runs that left mail without a console error %ld  (an invariant: must be 0)\n",
              total.silentSkips);
  if (fuzzExecutions >= 0) std::printf("  fuzz executions       %8ld\n", fuzzExecutions);
  else std::printf("  fuzz executions       %8s  (no fuzz summary given)\n", "-");
  std::printf("  quarix runs checked   %8ld  (reference checks %ld)\n", total.runs, total.referenceChecks);
  std::printf("  messages checked      %8ld\n", total.messagesChecked);
  std::printf("  losses found          %8ld\n", total.losses);
  std::printf("  invariant failures    %8ld\n", total.failures);
  if (!total.openIds.empty()) {
    std::size_t count = 0;
    const OpenFinding* table = openFindingTable(count);
    std::printf("  OPEN FINDINGS (reported to their owners, not counted above; --strict fails on them): "
                "%ld failures, %ld of them losses\n", total.openFindings, total.openLosses);
    for (std::size_t i = 0; i < count; ++i) {
      if (total.openIds.count(table[i].id)) std::printf("    [%s] %s\n", table[i].id, table[i].description);
    }
    for (const std::string& t : total.openTexts) std::printf("    e.g. %s\n", t.c_str());
  }
  std::printf("reliability: %ld passed, %ld failed\n", total.casesPassed, total.casesFailed + (workerFailed ? 1 : 0));
  return total.failures == 0 && !workerFailed ? 0 : 1;
}
