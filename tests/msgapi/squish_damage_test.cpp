// squish_damage_test.cpp: walks over damaged indexes that must always end without yielding a
// message twice, and the repair's decisions on frames the chain lost: free only what our own
// interrupted kill or append explains, link every other message back and keep it.
#include <gtest/gtest.h>

#include <fcntl.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <functional>
#include <map>
#include <set>

#include "squish_file_fixture.h"
#include "squish_test_util.h"
#include "tests/support/held_in_child.h"

using namespace sqtest;

namespace {

constexpr int kCount = 6;
constexpr std::uint16_t kDirty = 0x5144;

// Damage helpers of the repair tables.  The header's dirty mark: a session was open.
void dirty(Files& f) { put16(f.sqd, 2, kDirty); }

// The header's free heads name frame n (free_frame, last_free_frame).
void namedFree(Files& f, int n) {
  put32(f.sqd, 112, f.frame(n));
  put32(f.sqd, 116, f.frame(n));
}

int sampleOf(const Read& r) { return std::stoi(std::string(r.x.subj).substr(8)); }

// Walks by MSGNUM_NEXT (or PREV from the last message) and answers the sample numbers in the
// order yielded; a walk longer than any base here fails the test instead of hanging it.
std::vector<int> walk(HAREA a, bool backwards, bool killEach) {
  std::vector<int> seen;
  a->cur_msg = 0;
  test_support::Walk how{.limit = 100};
  if (backwards) {
    how.step = MSGNUM_PREV;
    // From the last message that opens.
    for (dword n = a->num_msg; n >= 1 && how.first == 0; --n) {
      if (HMSG h = MsgOpenMsg(a, MOPEN_READ, n)) {
        EXPECT_EQ(MsgCloseMsg(h), 0);
        how.first = n;
      }
    }
    if (how.first == 0) return seen;
  }
  walkArea(a, how, [&](const WalkedMessage& m) {
    if (m.read) seen.push_back(std::stoi(std::string(m.header.subj).substr(8)));
    if (killEach) (void)MsgKillMsg(a, m.number);  // refused on a base the repair refuses
  });
  return seen;
}

std::set<int> readable(HAREA a) {
  std::set<int> got;
  for (dword n = 1; n <= a->num_msg; ++n) {
    Read r = readMsg(a, n);
    if (r.ok) got.insert(sampleOf(r));
  }
  return got;
}

TEST(SquishDamagedWalk, NoIndexMakesAWalkYieldAMessageTwiceOrGoOnForEver) {
  ApiSession api;
  struct Case {
    const char* name;
    std::function<void(Files&)> damage;
    std::set<int> reached;  // the messages a walk yields, each once
  };
  // A spoiled frame id makes the repair refuse the base, so the damaged index stays as it is.
  auto spoil6 = [](Files& f) { put32(f.sqd, f.frame(6), 0x12345678u); };
  const Case cases[] = {
      {"repeated UMSGID in neighbouring entries, repair refused",
       [&](Files& f) {
         f.entry(3, f.frame(3), 2);
         spoil6(f);
       },
       {1, 2, 3, 4, 5}},
      {"one frame in two neighbouring entries, repair refused",
       [&](Files& f) {
         f.entry(3, f.frame(2), 2);
         spoil6(f);
       },
       {1, 2, 4, 5}},
      {"index leads back to an earlier frame under a rising UMSGID",
       [](Files& f) { f.entry(4, f.frame(2), 4); }, {1, 2, 3, 5, 6}},
      {"every entry names the first frame, repair refused",
       [&](Files& f) {
         for (int n = 1; n <= kCount; ++n) f.entry(n, f.frame(1), 1);
         spoil6(f);
       },
       {1}},
  };
  for (const Case& c : cases) {
    for (bool backwards : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (backwards ? ", backwards" : ""));
      TempDir dir;
      const std::string base = dir / "bad";
      Files f = makeSound(base, kCount);
      c.damage(f);
      writeBytes(base + ".sqd", f.sqd);
      writeBytes(base + ".sqi", f.sqi);
      HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
      ASSERT_NE(a, nullptr) << "error " << msgapierr;
      std::vector<int> seen = walk(a, backwards, false);
      std::set<int> once(seen.begin(), seen.end());
      EXPECT_EQ(once.size(), seen.size()) << "a message was yielded twice";
      EXPECT_EQ(once, c.reached);
      ASSERT_EQ(MsgCloseArea(a), 0);
    }
    // The same, killing every message the walk yields, under the lock as the scan does it:
    // the walk ends, and what was readable is either killed or still there.
    SCOPED_TRACE(std::string(c.name) + ", killing");
    TempDir dir;
    const std::string base = dir / "bad";
    Files f = makeSound(base, kCount);
    c.damage(f);
    writeBytes(base + ".sqd", f.sqd);
    writeBytes(base + ".sqi", f.sqi);
    HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
    ASSERT_NE(a, nullptr);
    const std::set<int> before = readable(a);
    ASSERT_EQ(MsgLock(a), 0) << "error " << msgapierr;
    std::vector<int> seen = walk(a, false, true);
    (void)MsgUnlock(a);
    std::set<int> once(seen.begin(), seen.end());
    EXPECT_EQ(once.size(), seen.size()) << "a message was yielded twice";
    ASSERT_EQ(MsgCloseArea(a), 0);
    a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
    ASSERT_NE(a, nullptr);
    const std::set<int> after = readable(a);
    ASSERT_EQ(MsgCloseArea(a), 0);
    for (int id : before) {
      if (!once.count(id)) {
        EXPECT_TRUE(after.count(id)) << "message " << id << " was lost";
      }
    }
  }
}

// An index whose UMSGIDs repeat, read while another process holds the lock (so nobody repairs
// at the open): the repair that the kill's lock then runs renumbers the second of them, and
// the kill must still take the message the caller read, not the first one with its old UMSGID.
TEST(SquishDamagedWalk, AKillTakesTheMessageReadEvenWhenTheRepairRenumbers) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs fork: the lock is held by another process (POSIX only)";
#else
  ApiSession api;
  TempDir dir;
  const std::string base = dir / "bad";
  Files f = makeSound(base, kCount);
  f.entry(3, f.frame(3), 2);
  put32(f.sqd, f.frame(3) + 28 + 214, 2);  // the XMSG of frame 3 claims UMSGID 2 as well
  writeBytes(base + ".sqd", f.sqd);
  writeBytes(base + ".sqi", f.sqi);

  // The base's lock as a writer at work holds it, without the library (whose lock would
  // repair the base first).
  test_support::HeldInChild holder;
  ASSERT_TRUE(holder.hold(
      [&] {
        int fd = open((base + ".sqd").c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        return fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0;
      },
      [] { return true; }));
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  Read third = readMsg(a, 3);
  ASSERT_TRUE(third.ok);
  ASSERT_EQ(sampleOf(third), 3);
  EXPECT_TRUE(holder.release());

  EXPECT_EQ(MsgKillMsg(a, 3), 0) << "error " << msgapierr;
  EXPECT_EQ(readable(a), (std::set<int>{1, 2, 4, 5, 6}));
  ASSERT_EQ(MsgCloseArea(a), 0);
#endif
}

// The other side of the same rule: between a caller's read and its kill, another writer kills
// that message and appends a new one into its frame.  The kill finds its message gone and
// must not take the new one, which is no copy of anything.
TEST(SquishDamagedWalk, AKillDoesNotTakeANewMessageInTheFrameOfTheOneRead) {
  ApiSession api;
  TempDir dir;
  const std::string base = dir / "area";
  Files f = makeSound(base, kCount);
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  HAREA other = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(other, nullptr);
  Read third = readMsg(a, 3);
  ASSERT_TRUE(third.ok);
  ASSERT_EQ(MsgKillMsg(other, 3), 0);
  Msg newcomer = sample(3);
  newcomer.subj = "Subject 9";  // the same length: the freed frame takes it
  ASSERT_TRUE(append(other, newcomer));
  ASSERT_EQ(fileBytes(base + ".sqd").size(), f.sqd.size()) << "the new message did not reuse the frame";
  EXPECT_EQ(MsgKillMsg(a, 3), -1);
  EXPECT_EQ(msgapierr, MERR_NOENT);
  EXPECT_EQ(readable(a), (std::set<int>{1, 2, 4, 5, 6, 9}));
  ASSERT_EQ(MsgCloseArea(other), 0);
  ASSERT_EQ(MsgCloseArea(a), 0);
}

// The repair's decisions.  Each base is damaged by hand, then walked as the scan walks it
// with every message disposable: under the lock, each message read and then killed.  The
// kills that meet the damage make the library repair the base.  Every message must end up
// killed after it was read, or still in the base, except the frames our own interrupted
// session left: the kill under way completes, the append that was not linked goes.
TEST(SquishRepair, FreesOnlyWhatOurInterruptedSessionExplainsAndKeepsEveryOtherMessage) {
  ApiSession api;
  struct Case {
    const char* name;
    std::function<void(Files&)> damage;
    std::set<int> gone;             // with the .sqi: freed by the repair
    std::set<int> goneWithoutIndex; // with the .sqi removed as well
  };
  // Frame n leaves the chain: its predecessor (or the header) links past it.
  auto unlink = [](Files& f, int n) {
    if (n == 1) put32(f.sqd, 104, f.frame(2));
    else put32(f.sqd, f.frame(n - 1) + 4, n < kCount ? f.frame(n + 1) : 0);
    if (n == kCount) put32(f.sqd, 108, f.frame(n - 1));
  };
  const Case cases[] = {
      // No mark of an interrupted session: whatever the chain lost is linked back.
      {"chain skips a message the index lists", [&](Files& f) { unlink(f, 3); }, {}, {}},
      {"chain skips two messages", [&](Files& f) { unlink(f, 2), unlink(f, 4); }, {}, {}},
      {"chain cut after message 2", [](Files& f) { put32(f.sqd, f.frame(2) + 4, 0); }, {}, {}},
      {"chain loops back after message 4", [](Files& f) { put32(f.sqd, f.frame(4) + 4, f.frame(2)); }, {}, {}},
      // Our own kill under way: the one frame the index lists that the chain lost, which the
      // kill named in the header's free heads before its commit (the free chain being empty),
      // is freed.  Without the index the free heads alone say it: our kill or our append into
      // a free frame, both of which may go.
      {"interrupted kill of message 3", [&](Files& f) { unlink(f, 3), namedFree(f, 3), dirty(f); }, {3}, {3}},
      {"interrupted kill of message 1", [&](Files& f) { unlink(f, 1), namedFree(f, 1), dirty(f); }, {1}, {1}},
      // A session that died (an append, say) on a base whose chain skips a message: nothing
      // names the lost frame as a kill would, so it is kept.
      {"dirty mark and a message lost that no kill named", [&](Files& f) { unlink(f, 3), dirty(f); }, {}, {}},
      // Our writers leave at most one message outside the chain at a time: both are kept,
      // also where no index says that both were messages before the session.
      {"dirty mark and two messages lost",
       [&](Files& f) { unlink(f, 2), unlink(f, 4), namedFree(f, 4), dirty(f); }, {}, {}},
      // Our own append that had not linked its frame: past the end the header knew, and the
      // index does not list it.
      {"interrupted append of message 6",
       [&](Files& f) {
         unlink(f, kCount);
         f.sqi.resize((kCount - 1) * 12);
         put32(f.sqd, 4, kCount - 1);
         put32(f.sqd, 8, kCount - 1);
         put32(f.sqd, 120, f.frame(kCount));
         dirty(f);
       },
       {6}, {}},
      // The same frame inside the end the header knew: no append of ours leaves one there
      // that the free chain does not name, so it is a message the index lost.
      {"dirty mark and a message inside end_frame that neither chain nor index has",
       [&](Files& f) {
         unlink(f, kCount);
         f.sqi.resize((kCount - 1) * 12);
         put32(f.sqd, 4, kCount - 1);
         put32(f.sqd, 8, kCount - 1);
         dirty(f);
       },
       {}, {}},
  };
  for (bool withIndex : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (withIndex ? "" : ", .sqi missing"));
      TempDir dir;
      const std::string base = dir / "bad";
      Files f = makeSound(base, kCount);
      c.damage(f);
      writeBytes(base + ".sqd", f.sqd);
      if (withIndex) writeBytes(base + ".sqi", f.sqi);
      else ASSERT_EQ(std::remove((base + ".sqi").c_str()), 0);
      HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
      ASSERT_NE(a, nullptr) << "error " << msgapierr;
      ASSERT_EQ(MsgLock(a), 0) << "error " << msgapierr;
      std::vector<int> seen = walk(a, false, true);
      EXPECT_EQ(MsgUnlock(a), 0) << "error " << msgapierr;
      const std::set<int> killed(seen.begin(), seen.end());
      EXPECT_EQ(killed.size(), seen.size()) << "a message was yielded twice";
      const std::set<int> left = readable(a);
      ASSERT_EQ(MsgCloseArea(a), 0);
      EXPECT_TRUE(left.empty()) << "the walk did not kill " << left.size() << " message(s)";
      std::set<int> want;
      for (int id = 1; id <= kCount; ++id) want.insert(id);
      for (int id : withIndex ? c.gone : c.goneWithoutIndex) want.erase(id);
      std::set<int> accounted = killed;
      accounted.insert(left.begin(), left.end());
      EXPECT_EQ(accounted, want);
      if (haveShared()) {
        std::string report;
        EXPECT_TRUE(msgrefSound(base, &report)) << report;
      }
    }
  }
}

}  // namespace

namespace {

// The sample numbers of every frame a byte-by-byte scan of a data file finds: a frame id at
// any offset, a message frame, an XMSG inside the file whose subject names a sample.
std::set<int> frameScan(const std::string& sqd) {
  std::set<int> found;
  for (std::size_t p = 256; p + 28 + 238 <= sqd.size(); ++p) {
    if (get32(sqd, p) != 0xAFAE4453u || get32(sqd, p + 24) % 65536 != 0) continue;
    const std::string subj = sqd.substr(p + 28 + 76, 72).c_str();
    if (subj.rfind("Subject ", 0) == 0) found.insert(std::stoi(subj.substr(8)));
  }
  return found;
}

// The sample numbers of the messages the reference reader reads from a base.
std::set<int> referenceReads(const std::string& base) {
  std::set<int> found;
  std::string out;
  (void)run("python3 '" + sharedDir() + "/tools/msgref.py' dump '$" + base + "' 2>/dev/null", &out);
  const std::string key = "\"subj\": \"Subject ";
  for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
    found.insert(std::stoi(out.substr(at + key.size())));
  }
  return found;
}

// One run of the scan over a base with every message disposable: under the lock, each message
// of a MSGNUM_NEXT walk read and killed.  Answers the samples whose kill succeeded.
std::set<int> killRun(const std::string& base) {
  std::set<int> killed;
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  if (!a) return killed;
  if (MsgLock(a) == 0) {
    a->cur_msg = 0;
    walkArea(a, {.limit = 100}, [&](const WalkedMessage& m) {
      if (m.read && MsgKillMsg(a, m.number) == 0) killed.insert(std::stoi(std::string(m.header.subj).substr(8)));
    });
    (void)MsgUnlock(a);
  }
  (void)MsgCloseArea(a);
  return killed;
}

}  // namespace

// Bases damaged as a hostile network or a crashing writer leaves them.  Each is run over twice
// as the scan runs (every message read and killed), with an append of a large message after
// each run, which takes the end of the base or a free frame and so overwrites whatever the
// repair wrongly gave up.  Every message that the reference reader or a frame scan found
// before must then have been killed after it was read, or still be in the data file.
TEST(SquishRepair, HostileDamageLosesNoMessageAFrameScanReads) {
  ApiSession api;
  struct Case {
    const char* name;
    bool withFree;  // the base has a free frame (sample 7, killed; sample 8 after it) before the damage
    bool mended;
    std::function<void(Files&)> damage;
  };
  // `mended`: the repair rebuilds the base, and what the library writes passes the reference
  // check.  The others are refused (their frames do not tile the file), and stay as they are
  // but for what the library appends without reading every frame.
  const Case cases[] = {
      {"index names a free frame", true, true, [](Files& f) { f.entry(3, get32(f.sqd, 112), 3); }},
      {"end_frame inside the last frame", false, true, [](Files& f) { put32(f.sqd, 120, f.frame(6) + 10); }},
      // The index on disk lists frames past the header's end_frame: no append of the session
      // that died left them, so they are messages, not the session's unlinked appends.
      {"dirty mark, end_frame at frame 5 and the chain cut after 4", false, true,
       [&](Files& f) {
         put32(f.sqd, 120, f.frame(5));
         put32(f.sqd, f.frame(4) + 4, 0);
         put32(f.sqd, 108, f.frame(4));
         dirty(f);
       }},
      // A data file shorter than end_frame, whose frames stop at damage before the file's
      // end: the frames after the damage must not end up past a new end_frame.
      {"end_frame past the file and frame 4's id destroyed", false, false,
       [](Files& f) {
         put32(f.sqd, 120, static_cast<std::uint32_t>(f.sqd.size()) + 4000);
         put32(f.sqd, f.frame(4), 0x12345678u);
       }},
      {"end_frame past the file and frame 4's length past it", false, false,
       [](Files& f) {
         put32(f.sqd, 120, static_cast<std::uint32_t>(f.sqd.size()) + 4000);
         put32(f.sqd, f.frame(4) + 12, 1000000);
       }},
      {"frame 3 of length 0", false, false, [](Files& f) { put32(f.sqd, f.frame(3) + 12, 0); }},
      {"frame 3 overlaps frame 4", false, false,
       [](Files& f) { put32(f.sqd, f.frame(3) + 12, get32(f.sqd, f.frame(3) + 12) + 40); }},
      {"link into the middle of frame 3", false, true, [](Files& f) { put32(f.sqd, f.frame(2) + 4, f.frame(3) + 8); }},
      {"free chain runs into the message chain", true, true,
       [](Files& f) { put32(f.sqd, get32(f.sqd, 112) + 4, f.frame(3)); }},
      {"dirty mark and the free chain runs into the message chain", true, true,
       [&](Files& f) {
         put32(f.sqd, get32(f.sqd, 112) + 4, f.frame(3));
         dirty(f);
       }},
      {"dirty mark and frame 5 marked free inside the chain", false, true,
       [&](Files& f) {
         put16(f.sqd, f.frame(5) + 24, 1);
         dirty(f);
       }},
      // The free heads lead to the frame marked free inside the chain: it is still a message,
      // and its next link names no kill or append.
      {"dirty mark, frame 5 marked free inside the chain and named by the free heads", false, true,
       [&](Files& f) {
         put16(f.sqd, f.frame(5) + 24, 1);
         namedFree(f, 5);
         dirty(f);
       }},
      {"dirty mark, frame 5 marked free inside the chain and the free heads name 6", false, true,
       [&](Files& f) {
         put16(f.sqd, f.frame(5) + 24, 1);
         namedFree(f, 6);
         dirty(f);
       }},
      // A kill or an append under way leaves one message outside the chain, never three.
      {"dirty mark, the chain skips messages 2 to 4 and the free heads name 3", false, true,
       [&](Files& f) {
         put32(f.sqd, f.frame(1) + 4, f.frame(5));
         namedFree(f, 3);
         dirty(f);
       }},
      // An append under way names one frame on the free chain, never two.
      {"dirty mark, the chain cut after 1, the free heads name messages 3 and 5", false, true,
       [&](Files& f) {
         put32(f.sqd, f.frame(1) + 4, 0);
         put32(f.sqd, 108, f.frame(1));
         put32(f.sqd, 112, f.frame(5));
         put32(f.sqd, 116, f.frame(3));
         dirty(f);
       }},
      {"base of only a header", false, true, [](Files& f) { f.sqd.resize(256); }},
      {"index longer than the data file could hold", false, true,
       [](Files& f) {
         f.sqi += std::string(12 * 50000, '\x7F');
         for (std::size_t at : {4, 8}) put32(f.sqd, at, kCount + 50000);  // num_msg, high_msg
         put32(f.sqd, 20, kCount + 50001);                                  // uid
       }},
      {"8 MiB of garbage after the frames", false, true,
       [](Files& f) {
         std::string junk(8 << 20, '\0');
         std::uint32_t s = 12345;
         for (char& c : junk) c = static_cast<char>((s = s * 1103515245u + 12345u) >> 24);
         f.sqd += junk;
       }},
  };
  for (bool withIndex : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (withIndex ? "" : ", .sqi missing"));
      TempDir dir;
      const std::string base = dir / "bad";
      Files f = makeSound(base, kCount);
      if (c.withFree) {
        HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
        ASSERT_NE(a, nullptr);
        // Not the last frame: freed space at the end of the data shortens the base instead.
        ASSERT_TRUE(append(a, sample(7)));
        ASSERT_TRUE(append(a, sample(8)));
        ASSERT_EQ(MsgKillMsg(a, kCount + 1), 0);
        ASSERT_EQ(MsgCloseArea(a), 0);
        f.sqd = fileBytes(base + ".sqd");
        f.sqi = fileBytes(base + ".sqi");
      }
      c.damage(f);
      writeBytes(base + ".sqd", f.sqd);
      if (withIndex) writeBytes(base + ".sqi", f.sqi);
      else ASSERT_EQ(std::remove((base + ".sqi").c_str()), 0);
      std::set<int> before = frameScan(f.sqd);
      if (haveShared()) {
        const std::set<int> ref = referenceReads(base);
        before.insert(ref.begin(), ref.end());
      }
      std::set<int> killed;
      bool appended = false;
      for (int run = 1; run <= 2; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::set<int> k = killRun(base);
        killed.insert(k.begin(), k.end());
        HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
        if (a) {
          Msg big = sample(40 + run);
          big.text = std::string(6000, 'z');
          appended = append(a, big) || appended;
          (void)MsgCloseArea(a);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "run " << run;
      }
      const std::set<int> after = frameScan(fileBytes(base + ".sqd"));
      for (int id : before) {
        EXPECT_TRUE(killed.count(id) || after.count(id)) << "message " << id << " was lost";
      }
      if (c.mended) {
        // A mended base is walked whole: every message in it was read and killed.
        EXPECT_TRUE(appended);
        for (int id : before) EXPECT_TRUE(killed.count(id)) << "message " << id << " was never reached";
      }
      if (c.mended && appended && haveShared()) {
        std::string report;
        EXPECT_TRUE(msgrefSound(base, &report)) << report;
      }
    }
  }
}
