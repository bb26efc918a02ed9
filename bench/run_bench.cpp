// run_bench.cpp: the built quarix on large BAD_MSGS areas, timed next to cp and cat.
//
//   run_bench [--keep] [--msg-only] [work-folder]
//
// With --keep the work folder stays, with pristine/bad (the 2 KB messages), Move.Cfg and
// Count.Cfg, for profiling a single run by hand.
//
// Areas are made once with the message-base library itself.  Classification is timed as the
// best of a few runs of the real program.  Moving and counting are timed side by side with
// the plain commands they are measured against: the two alternate, each run on a fresh copy of
// the area with the page cache warm, and the median of kRounds rounds is taken:
//   1. classification: 100,000 short messages, with a small configuration and with a large
//      one (20,000 EchoArea lines, 500 exclusion patterns, 50 uplinks); the time of a run on
//      an empty BAD_MSGS with the same configuration is given too, so the cost per message
//      can be told from the cost of reading the configuration;
//   2. moving 100,000 messages of about 2 KB from a Squish BAD_MSGS to a Squish Junk area,
//      next to cp of the .sqd and .sqi followed by a sync of the copies (quarix makes its
//      copies durable before it kills the originals), next to plain cp, and next to
//      squish_floor, which makes the system calls such a move cannot do without and no other
//      work; then the move again while a second process appends to the Junk area every 2 ms
//      under MsgLock and reports its longest wait for the lock;
//   3. moving 10,000 *.MSG messages to a *.MSG Junk area, next to cp -r of the folder and a
//      sync of it, next to plain cp -r, and next to the same move by hand (cp -r, sync, rm -r,
//      sync); with --msg-only, only this one;
//   4. counting the 100,000-message area (nothing to dispose of), next to cat of the .sqd and
//      to squish_floor's bare walk over the frame headers, after one untimed read of the fresh
//      copy, the three taking turns at going first;
//   5. the cost per moved message at 10,000, 100,000 and 300,000 messages;
//   6. the peak memory (maximum resident set) of the move and of the count.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "quarix/msgapi.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 100000;
constexpr int kRepetitions = 3;
constexpr int kRounds = 5;
constexpr int kMsgMessages = 10000;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "run_bench: %s\n", what.c_str());
  std::exit(1);
}

// One run of a program with its output thrown away; answers seconds of wall-clock time, and
// its peak resident set in KB when maxKb is given.
double timedRun(const std::vector<std::string>& command, const std::string& stdoutPath = "/dev/null",
                long* maxKb = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    fail("cannot start " + command[0]);
  }
  int status = 0;
  struct rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
  }
  const auto stop = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(command[0] + " failed");
  if (maxKb) *maxKb = usage.ru_maxrss;
  return std::chrono::duration<double>(stop - start).count();
}

struct NewMessage {
  std::string tag;
  NETADDR orig;
  std::size_t textSize;
};

// Writes the messages into a new Squish (or *.MSG) area through the library.
void makeSquishArea(const std::string& path, const std::vector<NewMessage>& messages, word type = MSGTYPE_SQUISH) {
  HAREA area = MsgOpenArea(path.c_str(), MSGAREA_CRIFNEC, type);
  if (area == nullptr) fail("cannot create " + path);
  (void)MsgLock(area);
  std::string text;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const NewMessage& m = messages[i];
    XMSG x{};
    std::memcpy(x.from, "Bench Sender", 13);
    std::memcpy(x.to, "All", 4);
    std::memcpy(x.subj, "benchmark message", 18);
    x.orig = m.orig;
    x.dest = NETADDR{2, 5020, 9999, 0};
    x.date_written = MSGSTAMP{22934, 28672};
    x.date_arrived = MSGSTAMP{22934, 28928};
    std::memcpy(x.ftsc_date, "22 Dec 24  14:00:00", 20);
    const std::string ctrl = "\x01" "AREA:" + m.tag + "\x01" "MSGID: 2:5020/52 " + std::to_string(i);
    text.assign(m.textSize, 'x');
    for (std::size_t at = 71; at < text.size(); at += 72) text[at] = '\r';
    HMSG msg = MsgOpenMsg(area, MOPEN_CREATE, 0);
    if (msg == nullptr) fail("cannot create a message in " + path);
    const auto textLength = static_cast<dword>(text.size() + 1);
    if (MsgWriteMsg(msg, 0, &x, reinterpret_cast<const byte*>(text.c_str()), textLength, textLength,
                    static_cast<dword>(ctrl.size() + 1), reinterpret_cast<const byte*>(ctrl.c_str())) < 0) {
      fail("cannot write a message in " + path);
    }
    (void)MsgCloseMsg(msg);
  }
  (void)MsgUnlock(area);
  (void)MsgCloseArea(area);
}

dword messageCount(const std::string& path, word type = MSGTYPE_SQUISH) {
  HAREA area = MsgOpenArea(path.c_str(), MSGAREA_NORMAL, type);
  if (area == nullptr) return 0;
  const dword count = area->num_msg;
  (void)MsgCloseArea(area);
  return count;
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string tagOf(int n) { return "AREA" + std::to_string(n) + ".ECHO"; }

// A node: its Quarix.Cfg and Squish.Cfg. Known areas are AREA0.ECHO ... AREA<known-1>.ECHO,
// the exclusions never match the message tags, so each message walks them all (once per
// distinct tag), and only the last uplink offers the tags.
void writeNode(const fs::path& dir, const std::string& bad, int known, int exclusions, int uplinks) {
  std::string squish;
  for (int i = 0; i < known; ++i) squish += "EchoArea " + tagOf(i) + " msgs/a" + std::to_string(i) + " -$\n";
  writeText(dir / "Squish.Cfg", squish);
  std::string cfg = "Quarix " + bad + "\nSquish Squish.Cfg\nOutput out.cfg\nNewAreaPath msgs/\n";
  for (int i = 0; i < exclusions; ++i) cfg += "BadArea *.SPAM" + std::to_string(i) + "\n";
  for (int i = 0; i < uplinks - 1; ++i) cfg += "Uplink 3:" + std::to_string(i + 1) + "/* X" + std::to_string(i) + ".* . -$\n";
  cfg += "Uplink 2:* AREA* . -$\n";
  writeText(dir / "Quarix.Cfg", cfg);
}

double best(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

// Messages of about 2 KB, all disposable under "BadArea RU.SPAM*".
std::vector<NewMessage> bigArea(int count) {
  std::vector<NewMessage> messages;
  for (int i = 0; i < count; ++i) messages.push_back({"RU.SPAM" + std::to_string(i % 50), NETADDR{2, 5020, 52, 0}, 1900});
  return messages;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double bestOf(const std::vector<std::string>& command, const fs::path& dir, const char* resetOutput) {
  std::vector<double> times;
  for (int r = 0; r < kRepetitions; ++r) {
    if (resetOutput != nullptr) fs::remove(dir / resetOutput);
    times.push_back(timedRun(command));
  }
  return best(times);
}

// A tosser beside the move: a second process that appends one message to the Junk area every
// 2 ms under MsgLock, until told to stop; it then reports its longest wait for the lock.
struct Appender {
  pid_t pid;
  int stopFd;
};

Appender startAppender(const std::string& junkPath) {
  int toAppender[2];
  if (pipe(toAppender) != 0) fail("pipe");
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    close(toAppender[1]);
    (void)fcntl(toAppender[0], F_SETFL, O_NONBLOCK);
    HAREA junk = MsgOpenArea(junkPath.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
    double longest = 0;
    XMSG x{};
    std::memcpy(x.from, "Tosser", 7);
    std::memcpy(x.subj, "tossed", 7);
    const std::string text(1900, 't');
    for (char c; junk && read(toAppender[0], &c, 1) < 0;) {
      const auto start = std::chrono::steady_clock::now();
      if (MsgLock(junk) != 0) continue;
      longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (HMSG m = MsgOpenMsg(junk, MOPEN_CREATE, 0)) {
        (void)MsgWriteMsg(m, 0, &x, reinterpret_cast<const byte*>(text.c_str()), static_cast<dword>(text.size() + 1),
                          static_cast<dword>(text.size() + 1), 0, nullptr);
        (void)MsgCloseMsg(m);
      }
      (void)MsgUnlock(junk);
      usleep(2000);
    }
    if (junk) (void)MsgCloseArea(junk);
    writeText("appender-wait", std::to_string(longest * 1e6));
    _exit(0);
  }
  close(toAppender[0]);
  usleep(20000);  // the appender has its area open
  return {pid, toAppender[1]};
}

// Answers the appender's longest wait, in seconds.
double stopAppender(const Appender& appender) {
  if (write(appender.stopFd, "x", 1) != 1) fail("cannot stop the appender");
  close(appender.stopFd);
  int status = 0;
  waitpid(appender.pid, &status, 0);
  std::ifstream waited("appender-wait");
  double micros = 0;
  waited >> micros;
  return micros / 1e6;
}

// 3. *.MSG: 10,000 messages moved to a new *.MSG Junk area, next to cp -r of the folder with and
// without a sync of the copy, and next to what a move by hand costs (cp -r, sync, rm -r of the
// originals, sync): the four alternated, each on a fresh copy of the area after a sync.
void msgMove(const std::string& quarix, const std::vector<NewMessage>& messages) {
  makeSquishArea("pristine/badmsg", messages, MSGTYPE_SDM);
  writeText("MoveMsg.Cfg", "Quarix move/badmsg\nJunk move/junkmsg\nBadArea RU.SPAM*\n");
  auto freshArea = [] {
    fs::remove_all("move");
    fs::remove_all("copy");
    fs::create_directories("move");
    fs::copy("pristine/badmsg", "move/badmsg");
    (void)timedRun({"sync"});  // the originals are on disk, as a tosser leaves them
  };
  std::vector<double> msgMoveTimes, cprSyncTimes, cprTimes, byHandTimes;
  for (int r = 0; r < kRounds; ++r) {
    freshArea();
    msgMoveTimes.push_back(timedRun({quarix, "-c", "MoveMsg.Cfg"}));
    if (messageCount("move/badmsg", MSGTYPE_SDM) != 0 ||
        messageCount("move/junkmsg", MSGTYPE_SDM) != static_cast<dword>(messages.size())) {
      fail("the *.MSG move run did not move every message");
    }
    freshArea();
    cprSyncTimes.push_back(timedRun({"/bin/sh", "-c", "cp -r pristine/badmsg copy && sync -f copy/."}));
    freshArea();
    cprTimes.push_back(timedRun({"cp", "-r", "pristine/badmsg", "copy"}));
    freshArea();
    byHandTimes.push_back(
        timedRun({"/bin/sh", "-c", "cp -r move/badmsg copy && sync -f copy/. && rm -r move/badmsg && sync -f move/."}));
  }
  const double move = median(msgMoveTimes), cprSync = median(cprSyncTimes), cpr = median(cprTimes),
               byHand = median(byHandTimes);
  std::printf("moving %zu *.MSG messages to a *.MSG Junk area, median of %d side by side\n", messages.size(), kRounds);
  std::printf("  %-46s %8.3f s\n", "quarix", move);
  std::printf("  %-46s %8.3f s\n", "cp -r of the folder, then sync", cprSync);
  std::printf("  %-46s %8.3f s\n", "cp -r of the folder", cpr);
  std::printf("  %-46s %8.3f s\n", "cp -r, sync, rm -r of the originals, sync", byHand);
  std::printf("  ratio quarix / (cp -r + sync): %.2f  (target at most 2); quarix / cp -r: %.2f; quarix / by hand: %.2f\n",
              move / cprSync, move / cpr, move / byHand);
  std::printf("  ratio by hand / (cp -r + sync): %.2f (the floor: a move that empties BAD_MSGS removes the originals)\n",
              byHand / cprSync);
  std::printf("  each round's quarix / (cp -r + sync):");
  for (std::size_t i = 0; i < msgMoveTimes.size(); ++i) std::printf(" %.2f", msgMoveTimes[i] / cprSyncTimes[i]);
  std::printf("\n\n");
}

}  // namespace

int main(int argc, char** argv) {
  bool keep = false, msgOnly = false;
  fs::path work = fs::temp_directory_path() / "quarix-run-bench";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else if (std::strcmp(argv[i], "--msg-only") == 0) {
      msgOnly = true;
    } else if (argv[i][0] == '-') {
      // Taken for a folder, an option misspelt would be created and filled with areas.
      std::fprintf(stderr, "usage: run_bench [--keep] [--msg-only] [work-folder]\n");
      return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
    } else {
      work = argv[i];
    }
  }
  // The folder is emptied first: only one this program made (with its mark) or an empty one,
  // never a folder of somebody's files named by mistake.
  const fs::path mark = work / ".quarix-run-bench";
  std::error_code ec;
  if (fs::exists(work) && !fs::exists(mark) && !fs::is_empty(work, ec)) {
    fail(work.string() + " is not empty and not a work folder of run_bench: give another one");
  }
  fs::remove_all(work);
  fs::create_directories(work);
  std::ofstream(mark) << "a work folder of run_bench, removed and remade by every run\n";
  if (chdir(work.c_str()) != 0) fail("cannot enter " + work.string());
  const std::string quarix = QUARIX_BIN;

  MINF minf{};
  minf.req_version = MSGAPI_VERSION;
  minf.haveshare = 1;
  (void)MsgOpenApi(&minf);
  if (msgOnly) {
    msgMove(quarix, bigArea(kMsgMessages));
    (void)MsgCloseApi();
    if (chdir("/") != 0) return 1;
    if (!keep) fs::remove_all(work);
    return 0;
  }

  // ---- 1. classification -----------------------------------------------------------------
  std::mt19937 random(1);
  std::vector<NewMessage> shortMessages;
  for (int i = 0; i < kMessages; ++i) {
    // 10,000 distinct tags from 300 senders, every one offered by the last uplink; with the
    // large configuration half of them are known areas.
    const int tag = static_cast<int>(random() % 10000) * 4;
    shortMessages.push_back({tagOf(tag), NETADDR{2, 5020, static_cast<word>(random() % 300), 0}, 200});
  }
  makeSquishArea("classify/bad", shortMessages);
  makeSquishArea("classify/empty", {});

  fs::create_directories("small");
  fs::create_directories("large");
  writeNode("small", "$../classify/bad", 10, 5, 2);
  writeNode("large", "$../classify/bad", 20000, 500, 50);
  fs::create_directories("small-empty");
  fs::create_directories("large-empty");
  writeNode("small-empty", "$../classify/empty", 10, 5, 2);
  writeNode("large-empty", "$../classify/empty", 20000, 500, 50);

  auto runIn = [&](const char* dir) {
    return std::vector<std::string>{"/bin/sh", "-c", "cd " + std::string(dir) + " && exec " + quarix};
  };
  const double smallRun = bestOf(runIn("small"), "small", "out.cfg");
  const double largeRun = bestOf(runIn("large"), "large", "out.cfg");
  const double smallEmpty = bestOf(runIn("small-empty"), "small-empty", "out.cfg");
  const double largeEmpty = bestOf(runIn("large-empty"), "large-empty", "out.cfg");
  const double smallPer = (smallRun - smallEmpty) / kMessages, largePer = (largeRun - largeEmpty) / kMessages;
  std::printf("classification, %d messages (best of %d runs)\n", kMessages, kRepetitions);
  std::printf("  %-46s %8.3f s  %9.0f msg/s  (empty area %.3f s; %.2f us per message)\n",
              "small configuration (10 areas, 5 excl., 2 upl.)", smallRun, kMessages / smallRun,
              smallEmpty, smallPer * 1e6);
  std::printf("  %-46s %8.3f s  %9.0f msg/s  (empty area %.3f s; %.2f us per message)\n",
              "large configuration (20000/500/50)", largeRun, kMessages / largeRun, largeEmpty,
              largePer * 1e6);
  std::printf("  per-message cost, large / small: %.2f\n\n", largePer / smallPer);

  // ---- 2. to 6.: moving and counting, side by side ---------------------------------------
  makeSquishArea("pristine/bad", bigArea(kMessages));
  const auto sqdBytes = fs::file_size("pristine/bad.sqd");
  writeText("Move.Cfg", "Quarix $move/bad\nJunk $move/junk\nBadArea RU.SPAM*\n");
  writeText("Count.Cfg", "Quarix $move/bad\n");
  auto freshMove = [](const std::string& from) {
    fs::remove_all("move");
    fs::create_directories("move");
    fs::copy_file(from + ".sqd", "move/bad.sqd");
    fs::copy_file(from + ".sqi", "move/bad.sqi");
    (void)timedRun({"sync"});  // the copy's own writing is no part of what is timed next
  };

  std::vector<double> moveTimes, appendedMoveTimes, floorTimes, cpSyncTimes, cpTimes, countTimes, walkTimes,
      catTimes, waits;
  long moveKb = 0, countKb = 0;
  for (int r = 0; r < kRounds; ++r) {
    // quarix alone, quarix with a tosser appending to the Junk area, the floor, and the
    // commands they are measured against, each on a fresh copy.
    freshMove("pristine/bad");
    moveTimes.push_back(timedRun({quarix, "-c", "Move.Cfg"}, "/dev/null", &moveKb));
    if (messageCount("move/bad") != 0 || messageCount("move/junk") != static_cast<dword>(kMessages)) {
      fail("the move run did not move every message");
    }
    freshMove("pristine/bad");
    const Appender appender = startAppender("move/junk");
    appendedMoveTimes.push_back(timedRun({quarix, "-c", "Move.Cfg"}));
    waits.push_back(stopAppender(appender));
    if (messageCount("move/bad") != 0 || messageCount("move/junk") < static_cast<dword>(kMessages)) {
      fail("the move run with the appender did not move every message");
    }
    freshMove("pristine/bad");
    floorTimes.push_back(
        timedRun({SQUISH_FLOOR_BIN, "move", "move/bad.sqd", "move/floor.sqd", std::to_string(kMessages)}));
    fs::remove_all("copy");
    fs::create_directories("copy");
    (void)timedRun({"sync"});
    cpSyncTimes.push_back(timedRun({"/bin/sh", "-c", "cp pristine/bad.sqd pristine/bad.sqi copy/ && sync copy/bad.sqd copy/bad.sqi"}));
    fs::remove_all("copy");
    fs::create_directories("copy");
    (void)timedRun({"sync"});
    cpTimes.push_back(timedRun({"cp", "pristine/bad.sqd", "pristine/bad.sqi", "copy/"}));
    freshMove("pristine/bad");
    // The first reader of a freshly written and synced file pays for pages the next readers
    // find ready: one untimed read first, and the three take turns at going first.
    (void)timedRun({"cat", "move/bad.sqd"});
    for (int k = 0; k < 3; ++k) {
      switch ((r + k) % 3) {
        case 0: countTimes.push_back(timedRun({quarix, "-c", "Count.Cfg"}, "/dev/null", &countKb)); break;
        case 1: walkTimes.push_back(timedRun({SQUISH_FLOOR_BIN, "walk", "move/bad.sqd"})); break;
        default: catTimes.push_back(timedRun({"cat", "move/bad.sqd"})); break;
      }
    }
  }
  const double move = median(moveTimes), appendedMove = median(appendedMoveTimes), floorMove = median(floorTimes),
               cpSync = median(cpSyncTimes), cp = median(cpTimes);
  std::printf("moving %d messages of about 2 KB, Squish -> Squish (.sqd %.1f MB), median of %d side by side\n",
              kMessages, static_cast<double>(sqdBytes) / 1e6, kRounds);
  std::printf("  %-46s %8.3f s\n", "quarix", move);
  std::printf("  %-46s %8.3f s\n", "the floor: the same system calls, no work", floorMove);
  std::printf("  %-46s %8.3f s\n", "cp of .sqd and .sqi, then sync of the copies", cpSync);
  std::printf("  %-46s %8.3f s\n", "cp of .sqd and .sqi", cp);
  std::printf("  ratio quarix / (cp + sync): %.2f  (target at most 1.5); quarix / cp: %.2f\n", move / cpSync, move / cp);
  std::printf("  ratio floor / (cp + sync): %.2f; quarix / floor: %.2f\n", floorMove / cpSync, move / floorMove);
  std::printf("  with a tosser appending to the Junk area every 2 ms meanwhile: %.3f s, %.2f times the move alone;\n",
              appendedMove, appendedMove / move);
  std::printf("  its longest wait for the lock: %.1f ms (median of the runs' longest)\n\n", median(waits) * 1e3);

  msgMove(quarix, bigArea(kMsgMessages));

  const double counted = median(countTimes), walk = median(walkTimes), cat = median(catTimes);
  std::printf("counting the %d Squish messages (nothing disposed of), median of %d side by side\n", kMessages, kRounds);
  std::printf("  %-46s %8.3f s\n", "quarix, count only", counted);
  std::printf("  %-46s %8.3f s\n", "the floor: a walk over the frame headers", walk);
  std::printf("  %-46s %8.3f s\n", "cat of the .sqd", cat);
  std::printf("  ratio quarix / cat: %.2f  (target at most 1.3); floor / cat: %.2f; quarix / floor: %.2f\n\n",
              counted / cat, walk / cat, counted / walk);

  std::vector<std::pair<int, double>> perMessage;
  for (int count : {10000, kMessages, 300000}) {
    if (count == kMessages) {
      perMessage.emplace_back(count, move / count);
      continue;
    }
    const std::string from = "pristine/size" + std::to_string(count);
    makeSquishArea(from, bigArea(count));
    std::vector<double> times;
    for (int r = 0; r < 3; ++r) {
      freshMove(from);
      times.push_back(timedRun({quarix, "-c", "Move.Cfg"}));
    }
    perMessage.emplace_back(count, median(times) / count);
    fs::remove(from + ".sqd");
    fs::remove(from + ".sqi");
  }
  std::printf("cost per moved message (Squish -> Squish; median of 3, of %d at 100,000)\n", kRounds);
  for (const auto& [count, seconds] : perMessage) std::printf("  %8d messages %10.2f us\n", count, seconds * 1e6);
  // A child's maximum resident set as wait4 reports it starts from this process's own (the
  // spawn copies it): time(1) in between measures quarix alone.
  auto peakKb = [&](const char* config, long spawnedKb) {
    if (!fs::exists("/usr/bin/time")) return spawnedKb;
    freshMove("pristine/bad");
    (void)timedRun({"/usr/bin/time", "-f", "%M", "-o", "peak-kb", quarix, "-c", config});
    std::ifstream in("peak-kb");
    long kb = spawnedKb;
    in >> kb;
    return kb;
  };
  moveKb = peakKb("Move.Cfg", moveKb);
  countKb = peakKb("Count.Cfg", countKb);
  std::printf("\npeak memory (maximum resident set), %d messages: move %.1f MB, count %.1f MB\n", kMessages,
              static_cast<double>(moveKb) / 1024, static_cast<double>(countKb) / 1024);

  (void)MsgCloseApi();
  if (chdir("/") != 0) return 1;
  if (!keep) fs::remove_all(work);
  return 0;
}
