// squish_errors_test.cpp: error codes of the Squish driver, and a table of damaged bases that
// must give the right code for the damaged message and leave the rest readable.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <functional>
#include <set>

#include "squish_file_fixture.h"
#include "squish_test_util.h"
#include "tests/support/held_in_child.h"

using namespace sqtest;

namespace {

constexpr int kCount = 6;

#if !defined(_WIN32)
// Another process, a fork of the test, holds the base's lock until the holder releases it.
bool holdLockInChild(test_support::HeldInChild& holder, const std::string& base) {
  static HAREA held = nullptr;  // the child's own copy is the one that counts
  return holder.hold(
      [&base] {
        static ApiSession childApi;  // for the whole life of the child, which never returns
        held = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
        return held && MsgLock(held) == 0;
      },
      [] { return MsgUnlock(held) == 0 && MsgCloseArea(held) == 0; });
}
#endif

TEST(SquishErrors, DamagedBasesGiveTheCodeOfTheDamageAndStayReadable) {
  ApiSession api;
  struct Case {
    const char* name;
    std::function<void(Files&)> damage;
    word openError;          // of MsgOpenArea; MERR_NONE when it opens
    dword count;             // num_msg after opening
    int badMessage;          // opening this number fails...
    word badError;           // ...with this code
    bool soundAfterWrite;    // the open repaired it: after an append the reference tool calls it sound
    int alsoBad = 0;         // a second damaged message, with the same code
    // Links the chain lost: the repair of the first kill that meets them links every frame
    // back, so the damaged messages are killed like the others once it ran.
    bool mendedByKill = false;
  };
  // Damage that no interrupted update explains and that the open cannot see without walking
  // the whole base stays as it is (appends still work); the damaged message keeps its code.
  const Case cases[] = {
      {"bad frame id", [](Files& f) { put32(f.sqd, f.frame(3), 0x12345678); }, MERR_NONE, 6, 3, MERR_BADF, false},
      {"index names a free frame", [](Files& f) { put16(f.sqd, f.frame(3) + 24, 1); }, MERR_NONE, 6, 3, MERR_BADMSG, false},
      {"frame being updated", [](Files& f) { put16(f.sqd, f.frame(3) + 24, 3); }, MERR_NONE, 6, 3, MERR_SHARE, false},
      {"unknown frame type", [](Files& f) { put16(f.sqd, f.frame(3) + 24, 7); }, MERR_NONE, 6, 3, MERR_BADF, false},
      {"placeholder entry", [](Files& f) { put32(f.sqi, 2 * 12, 0); }, MERR_NONE, 6, 3, MERR_NOENT, false},
      // Entries that cannot name a frame make the open rebuild the index from the chain.
      {"entry below 256", [](Files& f) { put32(f.sqi, 2 * 12, 100); }, MERR_NONE, 6, 0, 0, true},
      {"entry beyond the file", [](Files& f) { put32(f.sqi, 2 * 12, 0x7000000); }, MERR_NONE, 6, 0, 0, true},
      {"link beyond end_frame", [](Files& f) { put32(f.sqd, f.frame(3) + 4, 0x7000000); }, MERR_NONE, 6, 3, MERR_BADF, false, 0, true},
      {"links out of the file",
       [](Files& f) {
         put32(f.sqd, f.frame(3) + 4, 0x7FFFFFF0u);
         put32(f.sqd, f.frame(5) + 8, 0x10);
       },
       MERR_NONE, 6, 3, MERR_BADF, false, 5, true},
      {"huge msg_length", [](Files& f) { put32(f.sqd, f.frame(4) + 16, 0xFFFFFFF0u); }, MERR_NONE, 6, 0, 0, false},
      {"huge clen", [](Files& f) { put32(f.sqd, f.frame(4) + 20, 0xFFFFFFF0u); }, MERR_NONE, 6, 0, 0, false},
      {"chain loops back", [](Files& f) { put32(f.sqd, f.frame(6) + 4, f.frame(2)); }, MERR_NONE, 6, 0, 0, true},
      {"index shorter than num_msg", [](Files& f) { f.sqi.resize(3 * 12); }, MERR_NONE, 6, 0, 0, true},
      {"index longer than num_msg", [](Files& f) { f.sqi += std::string(36, '\x7f'); }, MERR_NONE, 6, 0, 0, true},
      {"index missing", [](Files& f) { f.sqi.clear(); }, MERR_NONE, 6, 0, 0, true},
      {"truncated inside message 5", [](Files& f) { f.sqd.resize(f.frame(5) + 100); }, MERR_NONE, 4, 0, 0, true},
      {"header len 100", [](Files& f) { put16(f.sqd, 0, 100); }, MERR_BADF, 0, 0, 0, false},
      {"num_msg != high_msg", [](Files& f) { put32(f.sqd, 8, 7); }, MERR_BADF, 0, 0, 0, false},
      {"begin_frame beyond end", [](Files& f) { put32(f.sqd, 104, get32(f.sqd, 120) + 1); }, MERR_BADF, 0, 0, 0, false},
      {"end_frame 0", [](Files& f) { put32(f.sqd, 120, 0); }, MERR_BADF, 0, 0, 0, false},
      {"file shorter than its header", [](Files& f) { f.sqd.resize(10); }, MERR_BADF, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string base = dir / "bad";
    Files f = makeSound(base, kCount);
    c.damage(f);
    writeBytes(base + ".sqd", f.sqd);
    if (f.sqi.empty() && std::string(c.name) == "index missing") {
      ASSERT_EQ(std::remove((base + ".sqi").c_str()), 0);
    } else {
      writeBytes(base + ".sqi", f.sqi);
    }
    HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
    if (c.openError != MERR_NONE) {
      EXPECT_EQ(a, nullptr);
      EXPECT_EQ(msgapierr, c.openError);
      if (a) (void)MsgCloseArea(a);
      continue;
    }
    ASSERT_NE(a, nullptr) << "error " << msgapierr;
    EXPECT_EQ(a->num_msg, c.count);
    for (dword n = 1; n <= a->num_msg; ++n) {
      Read r = readMsg(a, n);
      if (static_cast<int>(n) == c.badMessage || static_cast<int>(n) == c.alsoBad) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(msgapierr, c.badError);
        continue;
      }
      ASSERT_TRUE(r.ok) << "message " << n << " error " << msgapierr;
      int id = std::stoi(std::string(r.x.subj).substr(8));
      EXPECT_EQ(id, static_cast<int>(n));
      if (std::string(c.name).rfind("huge", 0) != 0) {
        EXPECT_EQ(r.text, sample(id).text);
      }
    }
    std::set<int> readable;
    for (dword n = 1; n <= a->num_msg; ++n) {
      Read r = readMsg(a, n);
      if (r.ok) readable.insert(std::stoi(std::string(r.x.subj).substr(8)));
    }
    // A walk steps over the damaged message instead of ending there.
    a->cur_msg = 0;
    const std::size_t walked = walkArea(a, {.read = WalkRead::Nothing}, [&](const WalkedMessage& m) {
      EXPECT_NE(static_cast<int>(m.number), c.badMessage);
      EXPECT_NE(static_cast<int>(m.number), c.alsoBad);
    });
    EXPECT_EQ(walked, c.count - (c.badMessage ? 1u : 0u) - (c.alsoBad ? 1u : 0u));
    EXPECT_TRUE(append(a, sample(77))) << "error " << msgapierr;
    if (c.badMessage) {
      EXPECT_FALSE(readMsg(a, static_cast<dword>(c.badMessage)).ok);
      EXPECT_EQ(msgapierr, c.badError);
    }
    readable.insert(77);
    // A walk that kills everything it can under the lock: a kill either happens or is refused
    // with the base left as it was, and no message it did not kill becomes unreachable.
    std::set<int> killed;
    ASSERT_EQ(MsgLock(a), 0);
    for (dword n = 1; n <= a->num_msg;) {
      Read r = readMsg(a, n);
      if (MsgKillMsg(a, n) != 0) {
        ++n;
        continue;
      }
      EXPECT_TRUE(r.ok || c.mendedByKill) << "killed unreadable message " << n;
      if (r.ok) killed.insert(std::stoi(std::string(r.x.subj).substr(8)));
    }
    EXPECT_EQ(MsgUnlock(a), 0) << "error " << msgapierr;
    ASSERT_EQ(MsgCloseArea(a), 0);
    a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
    ASSERT_NE(a, nullptr) << "error " << msgapierr;
    std::set<int> left;
    for (dword n = 1; n <= a->num_msg; ++n) {
      Read r = readMsg(a, n);
      if (r.ok) left.insert(std::stoi(std::string(r.x.subj).substr(8)));
    }
    for (int id : readable) {
      if (!killed.count(id)) {
        EXPECT_TRUE(left.count(id)) << "message " << id << " unreachable after the kills";
      }
    }
    if (c.mendedByKill) {
      EXPECT_EQ(a->num_msg, 0u) << "the relinked messages were not all killed";
    }
    ASSERT_EQ(MsgCloseArea(a), 0);
    if (c.soundAfterWrite && haveShared()) {
      std::string report;
      EXPECT_TRUE(msgrefSound(base, &report)) << report;
    }
  }
}

TEST(SquishErrors, DamageFoundDuringAnUpdateRefusesWritesAndChangesNothing) {
  ApiSession api;
  TempDir dir;
  std::string base = dir / "bad";
  Files f = makeSound(base, kCount);
  put32(f.sqd, f.frame(3), 0x12345678);  // frames no longer tile the base
  writeBytes(base + ".sqd", f.sqd);
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  // Killing message 2 needs its neighbour, frame 3: the repair that follows cannot rebuild a
  // base whose frames do not tile, so the base is left alone from then on.
  EXPECT_EQ(MsgKillMsg(a, 2), -1);
  EXPECT_EQ(msgapierr, MERR_BADF);
  EXPECT_FALSE(append(a, sample(9)));
  EXPECT_EQ(msgapierr, MERR_BADF);
  EXPECT_TRUE(readMsg(a, 4).ok) << "reading goes on";
  ASSERT_EQ(MsgCloseArea(a), 0);
  EXPECT_TRUE(fileBytes(base + ".sqd") == f.sqd) << "a damaged base was written";
  EXPECT_TRUE(fileBytes(base + ".sqi") == f.sqi);
}

// Bases of three messages with an empty index and damage the repair refuses: the second
// frame's id spoiled (the frames no longer tile, and the chain the open rebuilds the index
// from stops at message 1), or the second message's UMSGID 0xFFFFFFFE, which leaves no rising
// number for the third (numbering on would wrap the header's uid to 0 and make the base fail
// its own sanity rules after the next append).  The area must not pass the messages it
// reaches off as the whole base, and it must write nothing.  Beside them, the same index
// loss on an intact chain, which the open repairs.
TEST(SquishErrors, DamageTheRepairRefusesShowsInTheCountAndTheWalk) {
  ApiSession api;
  struct Case {
    const char* name;
    std::function<void(Files&)> damage;
    bool lockHeldAtOpen;  // another process holds the lock while the area opens
    dword walked;         // messages a MSGNUM_NEXT walk reaches
    bool refused;
  };
  auto spoilFrame2 = [](Files& f) { put32(f.sqd, f.frame(2), 0x12345678); };
  const Case cases[] = {
      {"spoiled frame", spoilFrame2, false, 1, true},
      {"spoiled frame, lock held at open", spoilFrame2, true, 1, true},
      {"UMSGIDs run out", [](Files& f) { put32(f.sqd, f.frame(2) + 28 + 214, 0xFFFFFFFEu); }, false, 2, true},
      {"intact chain", [](Files&) {}, false, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string base = dir / "bad";
    HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
    ASSERT_NE(a, nullptr);
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(append(a, sample(i)));
    ASSERT_EQ(MsgCloseArea(a), 0);
    Files f = Files::read(base);
    c.damage(f);
    f.sqi.clear();
    writeBytes(base + ".sqd", f.sqd);
    writeBytes(base + ".sqi", f.sqi);

#if defined(_WIN32)
    if (c.lockHeldAtOpen) continue;  // the holder is another process, made with fork (POSIX only)
#else
    test_support::HeldInChild holder;
    if (c.lockHeldAtOpen) {
      ASSERT_TRUE(holdLockInChild(holder, base));
    }
#endif
    a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
    ASSERT_NE(a, nullptr) << "error " << msgapierr;
#if !defined(_WIN32)
    if (c.lockHeldAtOpen) {
      // Nobody could repair yet, so nothing is known: the lock, once free, tries and refuses.
      EXPECT_TRUE(holder.release()) << "the holder did not let go cleanly";
      EXPECT_EQ(MsgLock(a), -1);
      EXPECT_EQ(msgapierr, MERR_BADF);
    }
#endif
    EXPECT_EQ(a->num_msg, 3u);
    EXPECT_EQ(a->high_msg, 3u);
    a->cur_msg = 0;
    const std::size_t walked = walkArea(a, {.read = WalkRead::Nothing}, [](const WalkedMessage&) {});
    EXPECT_EQ(walked, c.walked);
    EXPECT_EQ(a->cur_msg, c.walked);
    if (c.refused) {
      EXPECT_EQ(msgapierr, MERR_BADF) << "the walk ends with the code of the damage";
      for (dword n = c.walked + 1; n <= 3; ++n) {
        EXPECT_EQ(MsgOpenMsg(a, MOPEN_READ, n), nullptr);
        EXPECT_EQ(msgapierr, MERR_BADF) << "message " << n;
      }
      EXPECT_EQ(MsgKillMsg(a, 3), -1);
      EXPECT_EQ(msgapierr, MERR_BADF);
      EXPECT_FALSE(append(a, sample(9)));
      EXPECT_EQ(msgapierr, MERR_BADF);
      EXPECT_TRUE(readMsg(a, 1).ok) << "what is reachable stays readable";
      // Locking and letting go writes nothing either (the scan's lock around its walk).
      if (MsgLock(a) == 0) {
        EXPECT_EQ(MsgUnlock(a), 0);
      }
    } else {
      EXPECT_EQ(msgapierr, MERR_NOENT) << "the end of the area";
    }
    EXPECT_EQ(MsgOpenMsg(a, MOPEN_READ, 4), nullptr);
    EXPECT_EQ(msgapierr, MERR_NOENT);
    ASSERT_EQ(MsgCloseArea(a), 0);
    if (c.refused) {
      EXPECT_TRUE(fileBytes(base + ".sqd") == f.sqd) << "the refused base was written";
      EXPECT_TRUE(fileBytes(base + ".sqi") == f.sqi) << "the refused base's index was written";
    } else {
      EXPECT_EQ(fileBytes(base + ".sqi").size(), 3u * 12) << "the index was not rebuilt";
      if (haveShared()) {
        std::string report;
        EXPECT_TRUE(msgrefSound(base, &report)) << report;
      }
    }
  }
}

// What the squish_reader fuzz target does with a base: under the lock, a walk that kills by
// mask, then one append; after a reopen the appended message must be found by number if the
// library accepted it.  Every message readable before and not killed must still be readable.
void appendAfterKillsSurvivesReopen(const std::string& base, unsigned killMask, std::size_t markerText) {
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr) << "error " << msgapierr;
  std::set<std::string> readable, killed;
  for (dword n = 1; n <= a->num_msg; ++n) {
    Read r = readMsg(a, n);
    if (r.ok) readable.insert(r.x.subj);
  }
  ASSERT_EQ(MsgLock(a), 0);
  a->cur_msg = 0;
  int step = 0;
  walkArea(a, {.read = WalkRead::Whole, .limit = 100}, [&](const WalkedMessage& m) {
    if (((killMask >> (step++ % 8)) & 1) && MsgKillMsg(a, m.number) == 0 && m.read) killed.insert(m.header.subj);
  });
  Msg marker = sample(77);
  marker.subj = "marker";
  marker.text = std::string(markerText, 'm');
  const bool written = append(a, marker);
  EXPECT_EQ(MsgUnlock(a), 0);
  ASSERT_EQ(MsgCloseArea(a), 0);
  a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr) << "error " << msgapierr;
  std::set<std::string> left;
  bool found = false;
  for (dword n = 1; n <= a->num_msg; ++n) {
    Read r = readMsg(a, n);
    if (!r.ok) continue;
    left.insert(r.x.subj);
    if (std::string(r.x.subj) == "marker" && r.text == marker.text && r.ctrl == marker.ctrl) found = true;
  }
  ASSERT_EQ(MsgCloseArea(a), 0);
  EXPECT_TRUE(found || !written) << "an append answered with success is gone after the reopen";
  for (const std::string& subj : readable) {
    if (!killed.count(subj)) {
      EXPECT_TRUE(left.count(subj)) << subj << " unreachable";
    }
  }
}

TEST(SquishErrors, AppendsIntoFramesThatDoNotTileAreRefusedOrFoundAgain) {
  ApiSession api;
  struct Case {
    const char* name;
    std::function<void(Files&)> damage;
    unsigned killMask;
    std::size_t markerText;  // sized to fit the damaged frame, not the real one
  };
  // A frame_length that runs past the base or into the next frame: freed and handed out
  // again, the frame would take the new message beyond end_frame (cut off on reading) or over
  // the next frame.
  const Case cases[] = {
      {"last frame reaches past the base", [](Files& f) { put32(f.sqd, f.frame(6) + 12, 60000); }, 0x20, 2000},
      {"frame reaches into the next", [](Files& f) { put32(f.sqd, f.frame(3) + 12, get32(f.sqd, f.frame(3) + 12) + 100); }, 0x04,
       sample(3).text.size() + 50},
      {"free frame reaches into the next",
       [](Files& f) {
         // Message 3 killed by a sound writer before, then its length damaged.
         std::uint32_t p = f.frame(2), n = f.frame(4), fr = f.frame(3);
         put32(f.sqd, p + 4, n);
         put32(f.sqd, n + 8, p);
         put32(f.sqd, fr + 4, 0);
         put32(f.sqd, fr + 8, 0);
         put32(f.sqd, fr + 12, get32(f.sqd, fr + 12) + 100);
         put16(f.sqd, fr + 24, 1);
         put32(f.sqd, 4, kCount - 1);
         put32(f.sqd, 8, kCount - 1);
         put32(f.sqd, 112, fr);
         put32(f.sqd, 116, fr);
         f.sqi.erase(2 * 12, 12);
       },
       0, sample(3).text.size() + 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string base = dir / "bad";
    Files f = makeSound(base, kCount);
    c.damage(f);
    writeBytes(base + ".sqd", f.sqd);
    writeBytes(base + ".sqi", f.sqi);
    appendAfterKillsSurvivesReopen(base, c.killMask, c.markerText);
  }
  // The inputs the fuzzer found, written out as the target does: a kill mask byte, the .sqd
  // length (two bytes, little endian), the .sqd bytes, the .sqi bytes.
  std::string source = __FILE__;
  std::string root = source.substr(0, source.rfind("/tests/msgapi/"));
  // The third: begin_frame below the base header and an index of one placeholder; the append
  // was linked after a last frame the chain never reaches, and the repair at the reopen freed it.
  for (const char* name : {"written-message-gone-after-reopen", "written-message-gone-after-reopen-2",
                           "written-message-freed-by-repair"}) {
    SCOPED_TRACE(name);
    std::string input = fileBytes(root + "/fuzz/regressions/squish_reader/" + name);
    ASSERT_GT(input.size(), 3u) << "fuzz input missing";
    std::size_t sqdLength = static_cast<unsigned char>(input[1]) | (static_cast<std::size_t>(static_cast<unsigned char>(input[2])) << 8);
    TempDir dir;
    std::string base = dir / "a";
    writeBytes(base + ".sqd", input.substr(3, sqdLength));
    writeBytes(base + ".sqi", input.substr(3 + sqdLength));
    appendAfterKillsSurvivesReopen(base, static_cast<unsigned char>(input[0]), 40);
  }
}

TEST(SquishErrors, CallErrorCodes) {
  ApiSession api;
  TempDir dir;
  std::string base = dir / "area";
  (void)makeSound(base, kCount);
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);

  // A handle that is not an open area or message of this driver.
  MSGA fake = *a;
  fake.id = 0;
  EXPECT_EQ(a->api->CloseArea(&fake), -1);
  EXPECT_EQ(msgapierr, MERR_BADH);
  EXPECT_EQ(a->api->OpenMsg(nullptr, MOPEN_READ, 1), nullptr);
  EXPECT_EQ(msgapierr, MERR_BADH);
  EXPECT_EQ(a->api->CloseMsg(nullptr), -1);
  EXPECT_EQ(msgapierr, MERR_BADH);

  EXPECT_EQ(MsgOpenMsg(a, MOPEN_READ, 0), nullptr);
  EXPECT_EQ(msgapierr, MERR_NOENT);
  EXPECT_EQ(MsgOpenMsg(a, MOPEN_READ, kCount + 1), nullptr);
  EXPECT_EQ(msgapierr, MERR_NOENT);
  EXPECT_EQ(MsgKillMsg(a, kCount + 1), -1);
  EXPECT_EQ(msgapierr, MERR_NOENT);
  EXPECT_EQ(MsgOpenMsg(a, 9, 1), nullptr);
  EXPECT_EQ(msgapierr, MERR_BADA);
  EXPECT_EQ(MsgUidToMsgn(a, 1, 9), 0u);
  EXPECT_EQ(msgapierr, MERR_BADA);
  EXPECT_EQ(MsgUnlock(a), -1);
  EXPECT_EQ(msgapierr, MERR_NOLOCK);

  HMSG r = MsgOpenMsg(a, MOPEN_READ, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(msgapierr, MERR_NONE);
  EXPECT_EQ(MsgWriteMsg(r, 0, nullptr, reinterpret_cast<const byte*>("x"), 1, 1, 0, nullptr), -1);
  EXPECT_EQ(msgapierr, MERR_EACCES);
  HMSG c = MsgOpenMsg(a, MOPEN_CREATE, 0);
  ASSERT_NE(c, nullptr);
  byte buf[4];
  EXPECT_EQ(MsgReadMsg(c, nullptr, 0, 4, buf, 0, nullptr), static_cast<dword>(-1));
  EXPECT_EQ(msgapierr, MERR_EACCES);
  EXPECT_EQ(MsgWriteMsg(c, 0, nullptr, reinterpret_cast<const byte*>("x"), 1, 1, 0, nullptr), -1);
  EXPECT_EQ(msgapierr, MERR_BADA) << "the first write of a new message needs its header";
  // Control information comes back exactly, with or without a stored NUL.
  Read one = readMsg(a, 1);
  EXPECT_EQ(one.ctrl, sample(1).ctrl);
  EXPECT_EQ(msgapierr, MERR_NONE);

  // A pending create is committed when the area closes with messages still open.
  XMSG x = makeHeader(sample(9));
  ASSERT_EQ(MsgWriteMsg(c, 0, &x, reinterpret_cast<const byte*>("partial"), 7, 50, 0, nullptr), 0);
  EXPECT_EQ(MsgCloseArea(a), 0);
  a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->num_msg, static_cast<dword>(kCount) + 1);
  EXPECT_EQ(readMsg(a, kCount + 1).text, "partial");
  ASSERT_EQ(MsgCloseArea(a), 0);

  // Upper-case names are used when they are all there is.
  ASSERT_EQ(std::rename((base + ".sqd").c_str(), (base + ".SQD").c_str()), 0);
  ASSERT_EQ(std::rename((base + ".sqi").c_str(), (base + ".SQI").c_str()), 0);
  a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->num_msg, static_cast<dword>(kCount) + 1);
  ASSERT_EQ(MsgCloseArea(a), 0);
}

// A whole message written in one call hands its text to the append without a copy of its
// own; when the lock cannot be had, the message keeps the text all the same, and the close
// that commits it once the lock is free stores it as written, whatever the caller's buffer
// holds by then.
TEST(SquishErrors, AWholeMessageRefusedForTheLockIsStoredByItsCloseAsWritten) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs fork: the lock is held by another process (POSIX only)";
#else
  ApiSession api;
  TempDir dir;
  std::string base = dir / "area";
  (void)makeSound(base, kCount);
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  test_support::HeldInChild holder;
  ASSERT_TRUE(holdLockInChild(holder, base));
  Msg m = sample(kCount + 1);
  m.text = "the text as written\r" + std::string(3000, 'w');
  std::string lent = m.text;
  const std::string ctrl = m.ctrl;
  HMSG created = MsgOpenMsg(a, MOPEN_CREATE, 0);
  ASSERT_NE(created, nullptr);
  XMSG x = makeHeader(m);
  EXPECT_EQ(MsgWriteMsg(created, 0, &x, reinterpret_cast<const byte*>(lent.data()), static_cast<dword>(lent.size()),
                        static_cast<dword>(lent.size()), static_cast<dword>(ctrl.size()),
                        reinterpret_cast<const byte*>(ctrl.data())),
            -1);
  EXPECT_EQ(msgapierr, MERR_SHARE);
  lent.assign(lent.size(), '#');  // the caller's buffer is its own again
  EXPECT_TRUE(holder.release()) << "the holder did not let go cleanly";
  ASSERT_EQ(MsgCloseMsg(created), 0) << "error " << msgapierr;
  ASSERT_EQ(MsgCloseArea(a), 0);

  a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->num_msg, static_cast<dword>(kCount) + 1);
  Read r = readMsg(a, kCount + 1);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.text, m.text);
  EXPECT_EQ(r.ctrl, m.ctrl);
  ASSERT_EQ(MsgCloseArea(a), 0);
#endif
}

TEST(SquishErrors, LockHeldElsewhereGivesShareAfterTheWaitAndSurvivesAnotherClose) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs fork: the lock is held by another process (POSIX only)";
#else
  ApiSession api;
  TempDir dir;
  std::string base = dir / "area";
  (void)makeSound(base, kCount);
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(MsgLock(a), 0);
  ASSERT_EQ(MsgLock(a), 0);  // nested
  // Opening and closing the same base again must not drop the lock this process holds.
  HAREA b = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(MsgCloseArea(b), 0);
  pid_t pid = fork();
  if (pid == 0) {
    ApiSession childApi;
    HAREA c = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
    if (!c) _exit(10);
    auto start = std::chrono::steady_clock::now();
    sword rc = MsgLock(c);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    word err = msgapierr;
    (void)MsgCloseArea(c);
    _exit(rc == -1 && err == MERR_SHARE && waited > 3.0 && waited < 10.0 ? 0 : 11);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  ASSERT_EQ(MsgUnlock(a), 0);
  ASSERT_EQ(MsgUnlock(a), 0);
  EXPECT_EQ(MsgUnlock(a), -1);
  ASSERT_EQ(MsgCloseArea(a), 0);
#endif
}

}  // namespace
