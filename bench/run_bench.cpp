// run_bench.cpp: the built quarix on large BAD_MSGS areas, timed next to cp and cat.
//
//   run_bench [--keep] [work-folder]
//
// With --keep the work folder stays, with pristine/bad (the 2 KB messages), Move.Cfg and
// Count.Cfg, for profiling a single run by hand.
//
// Areas are made once with the message-base library itself; every measured step is one run
// of the real program (or of cp/cat), best of a few repetitions, wall-clock time:
//   1. classification: 100,000 short messages, with a small configuration and with a large
//      one (20,000 EchoArea lines, 500 exclusion patterns, 50 uplinks); the time of a run on
//      an empty BAD_MSGS with the same configuration is given too, so the cost per message
//      can be told from the cost of reading the configuration;
//   2. moving: 100,000 messages of about 2 KB from a Squish BAD_MSGS to a Squish Junk area,
//      next to cp of the same .sqd;
//   3. counting: the same area with nothing to dispose of, next to cat of the .sqd.
// Next to the move stands the floor of any run that writes each junk copy in a locking session
// of its own (the program locks only BAD_MSGS, so every append to the Junk area locks, reads
// the base header to see what other writers did, writes frame, link, index entry and header,
// and unlocks): those system calls alone, 100,000 times, with no other work.  Next to the count
// stands the floor of any run that looks at every message: the walk over the frame headers of
// the .sqd with nothing else done, once reading the file in 128 KB windows and once mapped.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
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

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "run_bench: %s\n", what.c_str());
  std::exit(1);
}

// One run of a program with its output thrown away; answers seconds of wall-clock time.
double timedRun(const std::vector<std::string>& command, const std::string& stdoutPath = "/dev/null") {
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
  while (waitpid(child, &status, 0) < 0) {
  }
  const auto stop = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(command[0] + " failed");
  return std::chrono::duration<double>(stop - start).count();
}

struct NewMessage {
  std::string tag;
  NETADDR orig;
  std::size_t textSize;
};

// Writes the messages into a new Squish area through the library.
void makeSquishArea(const std::string& path, const std::vector<NewMessage>& messages) {
  HAREA area = MsgOpenArea(path.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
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

dword messageCount(const std::string& path) {
  HAREA area = MsgOpenArea(path.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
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

// The system calls of one self-locked append, repeated for every message: lock byte 0 of the
// .sqd, read the 256-byte base header, write the frame (28-byte frame header + 238-byte XMSG +
// text) at the end, the 4-byte link in the previous frame, the 12-byte index entry and the
// header, unlock.  Answers seconds.
double lockedAppendFloor(const std::string& dir, std::size_t frameBytes) {
  const std::string sqd = dir + "/floor.sqd", sqi = dir + "/floor.sqi";
  const int data = open(sqd.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  const int index = open(sqi.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (data < 0 || index < 0) fail("cannot create " + sqd);
  std::vector<unsigned char> header(256), frame(frameBytes, 'x');
  if (pwrite(data, header.data(), header.size(), 0) != 256) fail("cannot write " + sqd);
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t end = 256, previous = 0;
  for (int i = 0; i < kMessages; ++i) {
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    if (fcntl(data, F_OFD_SETLKW, &lock) != 0) fail("cannot lock " + sqd);
    if (pread(data, header.data(), header.size(), 0) != 256) fail("cannot read " + sqd);
    const auto at = static_cast<off_t>(end);
    const bool ok = pwrite(data, frame.data(), frame.size(), at) == static_cast<ssize_t>(frame.size()) &&
                    pwrite(data, &end, 4, static_cast<off_t>(previous) + 4) == 4 &&
                    pwrite(index, frame.data(), 12, static_cast<off_t>(i) * 12) == 12 &&
                    pwrite(data, header.data(), header.size(), 0) == 256;
    if (!ok) fail("cannot write " + sqd);
    lock.l_type = F_UNLCK;
    (void)fcntl(data, F_OFD_SETLK, &lock);
    previous = end;
    end += frame.size();
  }
  const auto stop = std::chrono::steady_clock::now();
  close(data);
  close(index);
  fs::remove(sqd);
  fs::remove(sqi);
  return std::chrono::duration<double>(stop - start).count();
}

// Walks the frames of a .sqd from the first one (after the 256-byte header) by their
// frame_length fields, reading the file in 128 KB windows or mapping it whole.  Answers
// seconds; fails unless every message frame was reached.
double frameWalkFloor(const std::string& sqd, bool mapped) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = open(sqd.c_str(), O_RDONLY);
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0) fail("cannot open " + sqd);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::vector<unsigned char> window(mapped ? 0 : 128 * 1024);
  const unsigned char* map = nullptr;
  if (mapped) {
    void* m = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) fail("cannot map " + sqd);
    map = static_cast<const unsigned char*>(m);
  }
  std::uint64_t windowStart = 0, windowLength = 0, at = 256;
  int frames = 0;
  unsigned checksum = 0;
  while (at + 28 + 238 <= size) {
    const unsigned char* frame = nullptr;
    if (mapped) {
      frame = map + at;
    } else {
      if (at < windowStart || at + 28 + 238 > windowStart + windowLength) {
        const ssize_t got = pread(fd, window.data(), window.size(), static_cast<off_t>(at));
        if (got < 28 + 238) fail("cannot read " + sqd);
        windowStart = at;
        windowLength = static_cast<std::uint64_t>(got);
      }
      frame = window.data() + (at - windowStart);
    }
    const std::uint32_t length = frame[12] | frame[13] << 8 | frame[14] << 16 | static_cast<std::uint32_t>(frame[15]) << 24;
    checksum += frame[28 + 4];  // the first byte of the sender name, so that the XMSG is really looked at
    ++frames;
    if (length == 0) break;
    at += 28 + length;
  }
  if (mapped) munmap(const_cast<unsigned char*>(map), size);
  close(fd);
  const auto stop = std::chrono::steady_clock::now();
  if (frames != kMessages || checksum == 0) fail("the frame walk did not reach every message of " + sqd);
  return std::chrono::duration<double>(stop - start).count();
}

double best(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

double bestOf(const std::vector<std::string>& command, const fs::path& dir, const char* resetOutput) {
  std::vector<double> times;
  for (int r = 0; r < kRepetitions; ++r) {
    if (resetOutput != nullptr) fs::remove(dir / resetOutput);
    times.push_back(timedRun(command));
  }
  return best(times);
}

}  // namespace

int main(int argc, char** argv) {
  bool keep = false;
  fs::path work = fs::temp_directory_path() / "quarix-run-bench";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else {
      work = argv[i];
    }
  }
  fs::remove_all(work);
  fs::create_directories(work);
  if (chdir(work.c_str()) != 0) fail("cannot enter " + work.string());
  const std::string quarix = QUARIX_BIN;

  MINF minf{};
  minf.req_version = MSGAPI_VERSION;
  minf.haveshare = 1;
  (void)MsgOpenApi(&minf);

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

  // ---- 2. moving and 3. counting -----------------------------------------------------------
  std::vector<NewMessage> bigMessages;
  for (int i = 0; i < kMessages; ++i) {
    bigMessages.push_back({"RU.SPAM" + std::to_string(i % 50), NETADDR{2, 5020, 52, 0}, 1900});
  }
  makeSquishArea("pristine/bad", bigMessages);
  const auto sqdBytes = fs::file_size("pristine/bad.sqd");
  writeText("Move.Cfg", "Quarix $move/bad\nJunk $move/junk\nBadArea RU.SPAM*\n");
  writeText("Count.Cfg", "Quarix $move/bad\n");

  std::vector<double> moveTimes, cpTimes, countTimes, catTimes, floorTimes, readWalkTimes, mapWalkTimes;
  for (int r = 0; r < kRepetitions; ++r) {
    fs::remove_all("move");
    fs::create_directories("move");
    fs::copy_file("pristine/bad.sqd", "move/bad.sqd");
    fs::copy_file("pristine/bad.sqi", "move/bad.sqi");
    countTimes.push_back(timedRun({quarix, "-c", "Count.Cfg"}));
    catTimes.push_back(timedRun({"cat", "move/bad.sqd"}));
    readWalkTimes.push_back(frameWalkFloor("move/bad.sqd", false));
    mapWalkTimes.push_back(frameWalkFloor("move/bad.sqd", true));
    fs::remove("copy.sqd");
    cpTimes.push_back(timedRun({"cp", "move/bad.sqd", "copy.sqd"}));
    moveTimes.push_back(timedRun({quarix, "-c", "Move.Cfg"}));
    floorTimes.push_back(lockedAppendFloor("move", 28 + 238 + 1900 + 40));
    if (messageCount("move/junk") != static_cast<dword>(kMessages) || messageCount("move/bad") != 0) {
      fail("the move run did not move every message");
    }
  }
  std::printf("moving %d messages of about 2 KB (.sqd %.1f MB), best of %d\n", kMessages,
              static_cast<double>(sqdBytes) / 1e6, kRepetitions);
  std::printf("  %-46s %8.3f s\n", "quarix, Squish BAD_MSGS -> Squish Junk", best(moveTimes));
  std::printf("  %-46s %8.3f s\n", "cp of the .sqd", best(cpTimes));
  std::printf("  %-46s %8.3f s\n", "floor: system calls of self-locked appends", best(floorTimes));
  std::printf("  ratio quarix / cp: %.2f  (target at most 1.3); floor / cp: %.2f\n\n",
              best(moveTimes) / best(cpTimes), best(floorTimes) / best(cpTimes));
  std::printf("counting the same %d messages (nothing disposed of), best of %d\n", kMessages, kRepetitions);
  std::printf("  %-46s %8.3f s\n", "quarix, count only", best(countTimes));
  std::printf("  %-46s %8.3f s\n", "cat of the .sqd", best(catTimes));
  std::printf("  %-46s %8.3f s\n", "floor: frame walk, 128 KB reads", best(readWalkTimes));
  std::printf("  %-46s %8.3f s\n", "floor: frame walk, mapped", best(mapWalkTimes));
  std::printf("  ratio quarix / cat: %.2f  (target at most 1.0); floors / cat: %.2f, %.2f\n",
              best(countTimes) / best(catTimes), best(readWalkTimes) / best(catTimes),
              best(mapWalkTimes) / best(catTimes));

  (void)MsgCloseApi();
  if (chdir("/") != 0) return 1;
  if (!keep) fs::remove_all(work);
  return 0;
}
