// squish_cache_test.cpp: reads under the lock come from a read-ahead window; what this process
// writes (appends into freed frames, kills, rewrites) and what another process wrote between
// two locks must both be what the next read answers.
#include <gtest/gtest.h>

#include <initializer_list>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform_file.h"
#include "squish_read_cache.h"
#include "squish_test_util.h"

using namespace sqtest;

namespace {

Msg numbered(int i, std::size_t textSize) {
  Msg m = sample(i);
  m.text = "Text of message " + std::to_string(i) + "\r" + std::string(textSize, static_cast<char>('a' + i % 26));
  return m;
}

void expectMessage(HAREA a, dword n, const Msg& want) {
  Read r = readMsg(a, n);
  ASSERT_TRUE(r.ok) << "message " << n << ", error " << msgapierr;
  EXPECT_EQ(std::string(r.x.subj), want.subj) << "message " << n;
  EXPECT_EQ(r.ctrl, want.ctrl) << "message " << n;
  EXPECT_EQ(r.text, want.text) << "message " << n;
}

// Reads every message once, so that the window holds the frames as they were.
void readAll(HAREA a) {
  for (dword n = 1; n <= a->num_msg; ++n) EXPECT_TRUE(readMsg(a, n).ok) << n;
}

bool rewriteText(HAREA a, dword n, const std::string& text) {
  HMSG h = MsgOpenMsg(a, MOPEN_RW, n);
  if (!h) return false;
  sword rc = MsgWriteMsg(h, 0, nullptr, reinterpret_cast<const byte*>(text.data()), static_cast<dword>(text.size()), 0, 0,
                         nullptr);
  return MsgCloseMsg(h) == 0 && rc == 0;
}

// The changes both tests make: kill message 1, append a shorter one that first fit puts into
// its frame, rewrite the first bytes of message 2's text.
Msg reusedFrame() { return numbered(50, 100); }

bool applyChange(HAREA a) {
  return MsgKillMsg(a, 1) == 0 && append(a, reusedFrame()) && rewriteText(a, 1, "REWRITTEN");
}

std::vector<Msg> afterChange(std::vector<Msg> msgs) {
  msgs.erase(msgs.begin());
  msgs.push_back(reusedFrame());
  msgs[0].text.replace(0, 9, "REWRITTEN");
  return msgs;
}

std::vector<Msg> makeBase(HAREA a) {
  std::vector<Msg> msgs;
  for (int i = 1; i <= 12; ++i) {
    msgs.push_back(numbered(i, static_cast<std::size_t>(i % 3) * 700 + 200));
    EXPECT_TRUE(append(a, msgs.back()));
  }
  return msgs;
}

TEST(SquishCache, ReadsUnderTheLockSeeThisProcessesWrites) {
  ApiSession api;
  TempDir dir;
  std::string base = dir / "area";
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  std::vector<Msg> msgs = makeBase(a);
  ASSERT_EQ(MsgLock(a), 0);
  readAll(a);
  ASSERT_TRUE(applyChange(a));
  msgs = afterChange(msgs);
  ASSERT_EQ(a->num_msg, msgs.size());
  for (dword n = 1; n <= a->num_msg; ++n) expectMessage(a, n, msgs[n - 1]);
  // A walk in the same lock steps over the killed frame and into the reused one.
  a->cur_msg = 0;
  std::size_t walked = 0;
  walkArea(a, {.limit = msgs.size()}, [&](const WalkedMessage& m) {
    EXPECT_TRUE(m.read);
    EXPECT_EQ(std::string(m.header.subj), msgs[walked].subj);
    ++walked;
  });
  EXPECT_EQ(walked, msgs.size());
  ASSERT_EQ(MsgUnlock(a), 0);
  ASSERT_EQ(MsgCloseArea(a), 0);

  a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  for (dword n = 1; n <= a->num_msg; ++n) expectMessage(a, n, msgs[n - 1]);
  ASSERT_EQ(MsgCloseArea(a), 0);
  if (haveShared()) {
    std::string report;
    EXPECT_TRUE(msgrefSound(base, &report)) << report;
  }
}

TEST(SquishCache, AnotherProcessesWritesBetweenTwoLocksAreSeen) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs fork: another process writes between two locks (POSIX only)";
#else
  ApiSession api;
  TempDir dir;
  std::string base = dir / "area";
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  std::vector<Msg> msgs = makeBase(a);
  ASSERT_EQ(MsgLock(a), 0);
  readAll(a);
  ASSERT_EQ(MsgUnlock(a), 0);

  // The other process, with its own handle and lock: once only a rewrite in place (which
  // leaves the base header as it was), once kills and appends as well.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "rewrite only" : "kill, append and rewrite");
    pid_t pid = fork();
    if (pid == 0) {
      HAREA b = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
      bool ok = b != nullptr && MsgLock(b) == 0;
      ok = ok && (round == 0 ? rewriteText(b, 5, "OTHER") : applyChange(b));
      ok = ok && MsgUnlock(b) == 0 && MsgCloseArea(b) == 0;
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (round == 0) {
      msgs[4].text.replace(0, 5, "OTHER");
    } else {
      msgs = afterChange(msgs);
    }
    // Taking the lock again must forget the window read under the previous one.
    ASSERT_EQ(MsgLock(a), 0);
    ASSERT_EQ(a->num_msg, msgs.size());
    for (dword n = 1; n <= a->num_msg; ++n) expectMessage(a, n, msgs[n - 1]);
    ASSERT_EQ(MsgUnlock(a), 0);
  }
  ASSERT_EQ(MsgCloseArea(a), 0);
#endif
}

}  // namespace

namespace {

// A file whose byte at offset i is known without reading it back.
char patternByte(std::uint64_t i) { return static_cast<char>((i * 131 + i / 4099) & 0xFF); }

std::string pattern(std::uint64_t from, std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t k = 0; k < length; ++k) bytes[k] = patternByte(from + k);
  return bytes;
}

}  // namespace

// The window over the file: ranges that cross its end, run past the end of the file, or lie
// in what another program appended after the window was read, each answered with the file's
// bytes as one read of the file has them; a walk over the file reads it a window at a time.
TEST(SquishCache, TheWindowAnswersTheFilesBytesAtItsEdges) {
  using squish::SquishReadCache;
  ApiSession api;
  TempDir dir;
  const std::string path = dir / "data";
  const std::size_t size = 3 * SquishReadCache::kWindow + 777;
  writeBytes(path, pattern(0, size));
  int fd = mapi_os::openFile(path.c_str(), mapi_os::kRead | mapi_os::kWrite);
  ASSERT_GE(fd, 0);
  SquishReadCache cache;
  auto readBack = [&](std::uint64_t at, std::size_t length) {
    std::string out(length, '\0');
    std::int64_t got = cache.read(fd, at, out.data(), length);
    out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return out;
  };
  const struct {
    const char* name;
    std::uint64_t at;
    std::size_t length, expected;
  } cases[] = {
      {"first bytes", 0, 28, 28},
      {"a frame across the window's end", SquishReadCache::kWindow - 100, 2300, 2300},
      {"just inside the window again", SquishReadCache::kWindow + 10, 300, 300},
      {"back before the window's start", SquishReadCache::kWindow - 30000, 266, 266},
      {"a long text, past the window", 5000, SquishReadCache::kWindow / 2, SquishReadCache::kWindow / 2},
      {"a length past the end of the file", size - 40, 5000, 40},
      {"at the end of the file", size, 28, 0},
      {"beyond the end of the file", size + 4096, 28, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readBack(c.at, c.length), pattern(c.at, c.expected));
  }

  // Another program appends after the window found the end of the file: what lies past that
  // end is read from the file again, and what the window held stays as it was.
  (void)readBack(size - 500, 28);
  const std::string more = "appended by another program";
  ASSERT_TRUE(mapi_os::writeAt(fd, size, more.data(), more.size()));
  EXPECT_EQ(readBack(size - 10, 10 + more.size()), pattern(size - 10, 10) + more);
  EXPECT_EQ(readBack(size - 300, 28), pattern(size - 300, 28));

  // This process's own writes are patched into the window.
  const std::string patch = "PATCH";
  ASSERT_TRUE(mapi_os::writeAt(fd, size - 200, patch.data(), patch.size()));
  cache.wrote(size - 200, patch.data(), patch.size());
  EXPECT_EQ(readBack(size - 202, 9), pattern(size - 202, 2) + patch + pattern(size - 195, 2));

  // A walk over 300-byte frames from the start: every byte right, one read of the file per
  // window, not per frame.
  cache.drop();
  const std::uint64_t before = cache.fills();
  bool same = true;
  for (std::uint64_t at = 0; at + 300 <= size - 300; at += 300) same = same && readBack(at, 300) == pattern(at, 300);
  EXPECT_TRUE(same);
  EXPECT_LE(cache.fills() - before, size / (SquishReadCache::kWindow - SquishReadCache::kLookBehind - 4096) + 1);
  EXPECT_EQ(mapi_os::closeFile(fd), true);
}

// How much of the file a walk reads into the window: one over neighbouring frames, forwards
// or backwards, reads each byte about once; one over headers far apart (the free chain after
// a long move) reads only the pages around each, not a window per header.
TEST(SquishCache, AWalkReadsTheFileAboutOnceWhicheverWayItGoes) {
  using squish::SquishReadCache;
  ApiSession api;
  TempDir dir;
  const std::string path = dir / "data";
  const std::int64_t size = 8 * static_cast<std::int64_t>(SquishReadCache::kWindow);
  writeBytes(path, pattern(0, static_cast<std::size_t>(size)));
  int fd = mapi_os::openFile(path.c_str(), mapi_os::kRead);
  ASSERT_GE(fd, 0);
  const std::int64_t apart = 1600 * 1024;
  const struct {
    const char* name;
    std::int64_t first, step;
    std::size_t length;
    std::uint64_t mostBytes;
  } walks[] = {
      // The first window of a walk backwards reaches past the end of the file.
      {"forwards over 300-byte frames", 0, 300, 300, static_cast<std::uint64_t>(size) * 23 / 20},
      {"backwards over 300-byte frames", size - 300, -300, 300,
       static_cast<std::uint64_t>(size) * 23 / 20 + SquishReadCache::kWindow},
      {"headers 1.6 MB apart", 0, apart, 28,
       SquishReadCache::kWindow + static_cast<std::uint64_t>(size / apart) * SquishReadCache::kJumpWindow},
  };
  for (const auto& w : walks) {
    SCOPED_TRACE(w.name);
    SquishReadCache cache;
    bool same = true;
    for (std::int64_t at = w.first; at >= 0 && at + static_cast<std::int64_t>(w.length) <= size; at += w.step) {
      std::string out(w.length, '\0');
      const std::int64_t got = cache.read(fd, static_cast<std::uint64_t>(at), out.data(), w.length);
      same = same && got == static_cast<std::int64_t>(w.length) && out == pattern(static_cast<std::uint64_t>(at), w.length);
    }
    EXPECT_TRUE(same);
    EXPECT_LE(cache.bytesFilled(), w.mostBytes) << cache.fills() << " reads of the file";
  }
  EXPECT_EQ(mapi_os::closeFile(fd), true);
}

// Makes the given 32-bit fields of the last of count frames claim 0x00F0F0F0 bytes, far past
// the end of the file, and answers the data file so written and that frame's offset.
void claimPastTheEnd(const std::string& base, std::size_t count, std::initializer_list<std::size_t> fields,
                     std::string& sqd, std::uint32_t& last) {
  const std::string sqi = fileBytes(base + ".sqi");
  sqd = fileBytes(base + ".sqd");
  const std::size_t lastEntry = (count - 1) * 12;
  ASSERT_LE(lastEntry + 4, sqi.size());
  last = static_cast<std::uint8_t>(sqi[lastEntry]) | static_cast<std::uint8_t>(sqi[lastEntry + 1]) << 8 |
         static_cast<std::uint8_t>(sqi[lastEntry + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(sqi[lastEntry + 3])) << 24;
  ASSERT_LT(last, sqd.size());
  for (std::size_t field : fields) {
    for (int k = 0; k < 4; ++k) sqd[last + field + k] = k == 3 ? '\x00' : '\xF0';
  }
  writeBytes(base + ".sqd", sqd);
}

// A base whose frames cross the window's end and whose last frame claims a length that runs
// past the end of the file: a walk under the lock reads every other message exactly, and the
// last one no further than the file goes.
TEST(SquishCache, AWalkReadsFramesAcrossTheWindowAndStopsAtTheEndOfTheFile) {
  ApiSession api;
  TempDir dir;
  std::string base = dir / "area";
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(MsgLock(a), 0);
  std::vector<Msg> msgs;
  std::size_t total = 0;
  for (int i = 1; total < 3 * squish::SquishReadCache::kWindow; ++i) {
    msgs.push_back(numbered(i, 3000 + static_cast<std::size_t>(i % 11) * 997));
    total += msgs.back().text.size() + 400;
    ASSERT_TRUE(append(a, msgs.back()));
  }
  ASSERT_EQ(MsgUnlock(a), 0);
  ASSERT_EQ(MsgCloseArea(a), 0);

  // The last frame's msg_length and frame_length reach far past the end of the file.
  std::string sqd;
  std::uint32_t last = 0;
  ASSERT_NO_FATAL_FAILURE(claimPastTheEnd(base, msgs.size(), {12u, 16u}, sqd, last));

  a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(MsgLock(a), 0);
  ASSERT_EQ(a->num_msg, msgs.size());
  for (dword n = 1; n < a->num_msg; ++n) expectMessage(a, n, msgs[n - 1]);
  Read r = readMsg(a, a->num_msg);
  ASSERT_TRUE(r.ok) << "error " << msgapierr;
  const std::size_t textStart = last + 28 + XMSG_SIZE + msgs.back().ctrl.size();
  EXPECT_EQ(r.text, sqd.substr(textStart));  // up to the end of the file, nothing beyond
  ASSERT_EQ(MsgUnlock(a), 0);
  ASSERT_EQ(MsgCloseArea(a), 0);
}

// Messages that are nearly all control information, so that the window's end falls inside a
// control block whose frame header the window holds: a walk under the lock takes the part the
// window has and reads the rest.  The last frame's clen and msg_length claim more than the
// file holds: its control information ends with the file.
TEST(SquishCache, AWalkReadsControlInformationAcrossTheWindowsEnd) {
  ApiSession api;
  TempDir dir;
  std::string base = dir / "area";
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  std::vector<Msg> msgs;
  std::size_t total = 0;
  for (int i = 1; total < 3 * squish::SquishReadCache::kWindow; ++i) {
    Msg m = numbered(i, 10);
    m.ctrl = "\x01" "AREA:R" + std::to_string(i) + "\x01" "X: " + std::string(40000 + static_cast<std::size_t>(i % 7) * 1111, 'k');
    total += m.ctrl.size() + m.text.size() + 266;
    msgs.push_back(m);
  }
  ASSERT_EQ(MsgLock(a), 0);
  for (const Msg& m : msgs) ASSERT_TRUE(append(a, m));
  ASSERT_EQ(MsgUnlock(a), 0);
  ASSERT_EQ(MsgCloseArea(a), 0);

  std::string sqd;
  std::uint32_t last = 0;
  ASSERT_NO_FATAL_FAILURE(claimPastTheEnd(base, msgs.size(), {12u, 16u, 20u}, sqd, last));  // frame_length, msg_length, clen

  a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(MsgLock(a), 0);
  dword walked = 0;
  for (HMSG h; (h = MsgOpenMsg(a, MOPEN_READ, MSGNUM_NEXT)) != nullptr;) {
    ++walked;
    const dword cl = MsgGetCtrlLen(h);
    std::vector<byte> ctrl(cl + 1);
    ASSERT_NE(MsgReadMsg(h, nullptr, 0, 0, nullptr, cl, ctrl.data()), static_cast<dword>(-1)) << walked;
    const std::string got(reinterpret_cast<char*>(ctrl.data()), cl);
    if (walked < msgs.size()) {
      EXPECT_EQ(got, msgs[walked - 1].ctrl) << "message " << walked;
    } else {
      EXPECT_EQ(got, sqd.substr(last + 28 + XMSG_SIZE)) << "the last one, up to the end of the file";
    }
    ASSERT_EQ(MsgCloseMsg(h), 0);
  }
  EXPECT_EQ(walked, msgs.size());
  ASSERT_EQ(MsgUnlock(a), 0);
  ASSERT_EQ(MsgCloseArea(a), 0);
}
