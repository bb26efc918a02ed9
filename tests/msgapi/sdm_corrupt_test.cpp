// sdm_corrupt_test.cpp: hostile and damaged *.MSG files: each gives its error for itself
// and leaves the rest of the area readable.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform_file.h"
#include "sdm_test_util.h"

using namespace sdmtest;

namespace {

struct CorruptCase {
  const char* name;
  std::function<void(const std::string& path)> make;  // makes the entry 5.msg
  word openError;                                      // MERR_NONE: readable
  std::string text;                                    // when readable
};

TEST(SdmCorrupt, EachDamagedFileFailsAloneAndTheWalkGoesOn) {
  const std::string Z(1, '\0');
  const std::string good = rawHeader("Good") + "fine" + Z;
  std::vector<CorruptCase> cases = {
      {"empty file", [](const std::string& p) { writeFile(p, ""); }, MERR_BADF, ""},
      {"cut inside the header", [](const std::string& p) { writeFile(p, std::string(100, 'x')); }, MERR_BADF, ""},
      {"one byte short of a header", [](const std::string& p) { writeFile(p, std::string(189, '\0')); }, MERR_BADF, ""},
      {"header only, no text", [](const std::string& p) { writeFile(p, rawHeader("H")); }, MERR_NONE, ""},
      {"text without a NUL", [&](const std::string& p) { writeFile(p, rawHeader("H") + "\x01" "A\rno end"); },
       MERR_NONE, "no end"},
      {"text ending in CR LF CR LF and EOF mark", [&](const std::string& p) { writeFile(p, rawHeader("H") + "t\r\n\r\n\x1A"); },
       MERR_NONE, "t\r\n\r\n"},
      {"fields with no NUL at all", [&](const std::string& p) { writeFile(p, std::string(190, 'A') + "x" + Z); },
       MERR_NONE, "x"},
      {"all bytes 0xFF", [&](const std::string& p) { writeFile(p, std::string(4000, '\xFF')); }, MERR_NONE,
       std::string(4000 - 190, '\xFF')},
      {"kludge line running to the end", [&](const std::string& p) { writeFile(p, rawHeader("H") + "\x01" + std::string(3000, 'k')); },
       MERR_NONE, ""},
      {"a directory", [](const std::string& p) { ASSERT_TRUE(std::filesystem::create_directory(p)); }, MERR_BADF, ""},
      {"huge (sparse) file", [](const std::string& p) {
         writeFile(p, "");
         std::filesystem::resize_file(p, std::uintmax_t{65} * 1024 * 1024);
       }, MERR_BADF, ""},
  };
#if !defined(_WIN32)  // no FIFOs on Windows; its links and permissions are of another kind
  cases.insert(cases.end(), {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, MERR_BADF, ""},
      {"a symlink to a directory", [](const std::string& p) { ASSERT_EQ(symlink("/", p.c_str()), 0); }, MERR_BADF, ""},
      {"a dangling symlink", [](const std::string& p) { ASSERT_EQ(symlink("/nonexistent/x", p.c_str()), 0); },
       MERR_NOENT, ""},
      {"unreadable file", [&](const std::string& p) {
         writeFile(p, good);
         ASSERT_EQ(chmod(p.c_str(), 0), 0);
       }, geteuid() == 0 ? MERR_NONE : MERR_EACCES, "fine"},
  });
#endif
  startApi(0);
  for (const CorruptCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    writeFile(d / "2.msg", rawHeader("First") + "one" + Z);
    c.make(d / "5.msg");
    writeFile(d / "9.msg", rawHeader("Last") + "nine" + Z);
    HAREA a = MsgOpenArea(d.path().c_str(), MSGAREA_NORMAL, MSGTYPE_SDM);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->num_msg, 3u);  // listed by name; judged when opened
    HMSG h = MsgOpenMsg(a, MOPEN_READ, 2);
    if (c.openError == MERR_NONE) {
      ASSERT_NE(h, nullptr);
      ReadBack r = readOpen(a, h);
      EXPECT_TRUE(r.ok);
      EXPECT_EQ(hex(r.text), hex(c.text));
      EXPECT_EQ(r.textLen, c.text.size() + 1);
      EXPECT_LE(std::strlen(r.x.from), 35u);
      ASSERT_EQ(MsgCloseMsg(h), 0);
    } else {
      EXPECT_EQ(h, nullptr);
      EXPECT_EQ(msgapierr, c.openError);
    }
    // A walk steps over the damaged message and reads the others.
    std::vector<std::string> texts;
    HAREA w = MsgOpenArea(d.path().c_str(), MSGAREA_NORMAL, MSGTYPE_SDM);
    ASSERT_NE(w, nullptr);
    for (const ReadBack& r : readAll(w)) texts.push_back(r.text);
    if (c.openError == MERR_NONE) {
      EXPECT_EQ(texts.size(), 3u);
    } else {
      EXPECT_EQ(texts, (std::vector<std::string>{"one", "nine"}));
    }
    EXPECT_EQ(MsgCloseArea(w), 0);
    EXPECT_EQ(MsgCloseArea(a), 0);
    chmod((d / "5.msg").c_str(), 0644);  // so that the clean-up can remove it
  }
}

// A walk that ends because the last files do not read ends with their reason: the area still
// holds them, so "no such message" would pass a short walk off as a complete one.
TEST(SdmCorrupt, AWalkEndingAtFilesThatDoNotReadGivesTheirReason) {
  const std::string Z(1, '\0');
  startApi(0);
  TempDir d;
  writeFile(d / "2.msg", rawHeader("First") + "one" + Z);
  writeFile(d / "5.msg", std::string(100, 'x'));  // cut inside the header
  ASSERT_TRUE(std::filesystem::create_directory(d / "9.msg"));
  HAREA a = MsgOpenArea(d.path().c_str(), MSGAREA_NORMAL, MSGTYPE_SDM);
  ASSERT_NE(a, nullptr);
  HMSG m = MsgOpenMsg(a, MOPEN_READ, MSGNUM_NEXT);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(MsgCloseMsg(m), 0);
  EXPECT_EQ(MsgOpenMsg(a, MOPEN_READ, MSGNUM_NEXT), nullptr);
  EXPECT_EQ(msgapierr, MERR_BADF);
  EXPECT_EQ(a->cur_msg, 1u);
  EXPECT_EQ(a->num_msg, 3u);
  // With nothing stepped over, the end of the area is the end.
  ASSERT_EQ(rmdir((d / "9.msg").c_str()), 0);
  ASSERT_EQ(unlink((d / "5.msg").c_str()), 0);
  HAREA b = MsgOpenArea(d.path().c_str(), MSGAREA_NORMAL, MSGTYPE_SDM);
  ASSERT_NE(b, nullptr);
  m = MsgOpenMsg(b, MOPEN_READ, MSGNUM_NEXT);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(MsgCloseMsg(m), 0);
  EXPECT_EQ(MsgOpenMsg(b, MOPEN_READ, MSGNUM_NEXT), nullptr);
  EXPECT_EQ(msgapierr, MERR_NOENT);
  EXPECT_EQ(MsgCloseArea(b), 0);
  EXPECT_EQ(MsgCloseArea(a), 0);
}

// The highest file number in use: a new message has no number left, and says so.
TEST(SdmCorrupt, AnAreaWithoutFreeNumbersIsFull) {
  const std::string Z(1, '\0');
  startApi(0);
  TempDir d;
  writeFile(d / "4294967294.msg", rawHeader("Last") + "high" + Z);
  HAREA a = MsgOpenArea(d.path().c_str(), MSGAREA_NORMAL, MSGTYPE_SDM);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->num_msg, 1u);
  Msg msg;
  msg.from = "New";
  XMSG x = makeHeader(msg);
  HMSG h = MsgOpenMsg(a, MOPEN_CREATE, 0);
  ASSERT_NE(h, nullptr);
  const std::string text = "new" + Z;
  EXPECT_EQ(MsgWriteMsg(h, 0, &x, reinterpret_cast<const byte*>(text.data()), 4, 4, 0, nullptr), -1);
  EXPECT_EQ(msgapierr, MERR_FULL);
  EXPECT_EQ(MsgCloseMsg(h), 0);
  EXPECT_EQ(a->num_msg, 1u);
  EXPECT_EQ(MsgCloseArea(a), 0);
  EXPECT_EQ(listNames(d.path()), (std::vector<std::string>{"4294967294.msg"}));
}

// A process that dies with a batch of new messages open leaves their temporary files behind.
// The next open removes those of another process that nobody wrote for an hour, and nothing
// else: a batch under way, this process's own files and other names stay.
TEST(SdmCorrupt, TemporaryFilesStrandedByADeadProcessGoAtTheNextOpen) {
  const std::string Z(1, '\0');
  startApi(0);
  TempDir d;
  writeFile(d / "2.msg", rawHeader("Kept") + "text" + Z);
  const std::string own = std::to_string(mapi_os::processId());
  struct Stray {
    std::string name;
    bool old;
    bool stays;
  };
  const Stray strays[] = {
      {".sdm-4000000001-7.tmp", true, false},  // another process's, hours old
      {".sdm-4000000001-8.tmp", false, true},  // written a minute ago: a batch may be under way
      {".sdm-" + own + "-9.tmp", true, true},  // this process's own
      {".sdm-x-1.tmp", true, true},            // names that are not ours
      {".sdm-12-1.tmpx", true, true},
      {".sdm-12.tmp", true, true},
      {".sdm-12-.tmp", true, true},
      {"12.tmp", true, true},
  };
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const Stray& s : strays) {
    writeFile(d / s.name, rawHeader("Copy") + "copy" + Z);
    std::filesystem::last_write_time(d / s.name, now - (s.old ? std::chrono::hours(3) : std::chrono::minutes(1)));
  }
  HAREA a = MsgOpenArea(d.path().c_str(), MSGAREA_NORMAL, MSGTYPE_SDM);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->num_msg, 1u);
  EXPECT_EQ(MsgCloseArea(a), 0);
  for (const Stray& s : strays) EXPECT_EQ(std::filesystem::exists(d / s.name), s.stays) << s.name;
  EXPECT_TRUE(std::filesystem::exists(d / "2.msg"));
}

TEST(SdmCorrupt, GarbageNeverReadsOutsideTheFile) {
  // Random bytes after a header, with SOH, CR, LF, NUL and "AREA:" sprinkled in; under ASan
  // any read past the file's bytes would show.
  startApi(0);
  TempDir d;
  unsigned seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFFu;
  };
  const char alphabet[] = {'\x01', '\r', '\n', '\0', 'A', 'R', 'E', ':', 'I', 'N', 'T', 'L', ' ', '1', '/', 'x', '\x1A'};
  HAREA a = MsgOpenArea(d.path().c_str(), MSGAREA_CRIFNEC, MSGTYPE_SDM);
  ASSERT_NE(a, nullptr);
  for (int round = 0; round < 300; ++round) {
    std::string body;
    std::size_t len = next() % 64;
    for (std::size_t i = 0; i < len; ++i) {
      body += next() % 5 == 0 ? std::string("AREA:") : std::string(1, alphabet[next() % sizeof alphabet]);
    }
    std::string header(190, '\0');
    for (char& ch : header) ch = static_cast<char>(next() & 0xFF);
    writeFile(d / "2.msg", header + body);
    ASSERT_EQ(MsgLock(a), 0);
    ASSERT_EQ(MsgUnlock(a), 0);
    HMSG h = MsgOpenMsg(a, MOPEN_READ, 1);
    ASSERT_NE(h, nullptr);
    dword tl = MsgGetTextLen(h), cl = MsgGetCtrlLen(h);
    EXPECT_LE(static_cast<std::size_t>(tl) + cl, body.size() + body.size() / 5 + 3);
    std::vector<byte> text(tl), ctrl(cl);
    XMSG x;
    EXPECT_EQ(MsgReadMsg(h, &x, 0, tl, text.data(), cl, ctrl.data()), tl);
    EXPECT_EQ(text[tl - 1], 0);
    EXPECT_EQ(ctrl[cl - 1], 0);
    ASSERT_EQ(MsgCloseMsg(h), 0);
  }
  EXPECT_EQ(MsgCloseArea(a), 0);
}

}  // namespace
