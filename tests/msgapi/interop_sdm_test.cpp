// interop_sdm_test.cpp: the *.MSG driver against the independent reference reader/writer and
// the real crashmail tosser.  Skips when the shared tools (or crashmail) are absent.
#include <gtest/gtest.h>

#include <map>

#include "ref_json.h"
#include "sdm_test_util.h"

using namespace sdmtest;
using refjson::Json;
using refjson::parseLines;

namespace {

// Namespace-scope constants are initialised top to bottom, so the two paths built from this one
// have to stay below it.
const std::string kShared = QUARIX_SHARED_DIR;
const std::string kMsgref = kShared + "/tools/msgref.py";
const std::string kCrashmail = kShared + "/tools/crashmail";

// Only asks whether stat succeeds, so a directory or an unreadable file counts as present too.
bool haveFile(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// The shell's exit status is the answer. The name goes into the command line unquoted, so pass
// plain command names only.
bool haveCommand(const std::string& name) {
  return test_support::runShell("command -v " + name + " >/dev/null 2>&1") == 0;
}

// Runs a shell command; answers its exit code and its standard output.
int run(const std::string& cmd, std::string& out) { return test_support::runShell(cmd, &out); }


// Compares what the library read with msgref's view of the same message.
void expectSame(const ReadBack& r, const Json& j) {
  EXPECT_EQ(r.num, static_cast<dword>(j["num"].num));
  EXPECT_EQ(r.uid, static_cast<dword>(j["uid"].num));
  // Strings are compared through hex() on both sides, since names, subjects and bodies may hold
  // control and 8-bit bytes.
  EXPECT_EQ(hex(r.x.from), hex(j["from"].str));
  EXPECT_EQ(hex(r.x.to), hex(j["to"].str));
  EXPECT_EQ(hex(r.x.subj), hex(j["subj"].str));
  EXPECT_EQ(hex(r.x.ftsc_date), hex(j["ftsc_date"].str));
  EXPECT_EQ(static_cast<long long>(r.x.attr), j["attr"].num);
  NETADDR o = r.x.orig, d = r.x.dest;
  // The element order here must be the one of msgref's "orig" and "dest" arrays: zone, net, node,
  // point. For the netmail sample, orig gives {1, 100, 2, 3}.
  const long long ov[4] = {o.zone, o.net, o.node, o.point}, dv[4] = {d.zone, d.net, d.node, d.point};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ov[i], j["orig"].at(i)) << "orig " << i;
    EXPECT_EQ(dv[i], j["dest"].at(i)) << "dest " << i;
  }
  // Stamps are compared as their two packed numbers, date first and time second, with no calendar
  // conversion that could hide a difference.
  MSGSTAMP w = r.x.date_written, a = r.x.date_arrived;
  EXPECT_EQ(w.date, j["date_written"].at(0));
  EXPECT_EQ(w.time, j["date_written"].at(1));
  EXPECT_EQ(a.date, j["date_arrived"].at(0));
  EXPECT_EQ(a.time, j["date_arrived"].at(1));
  EXPECT_EQ(static_cast<long long>(r.x.replyto), j["replyto"].num);
  // Of the reply links only the first is compared, so msgref has to give at least one element in
  // "replies".
  EXPECT_EQ(static_cast<long long>(r.x.replies[0]), j["replies"].at(0));
  EXPECT_EQ(hex(r.ctrl), hex(j["ctrl"].str));
  EXPECT_EQ(hex(r.text), hex(j["text"].str));
}

// Returns a value, so it can't use ASSERT_*, which needs a void function. A failed open is
// recorded and gives an empty list; callers therefore check the size before they index.
std::vector<ReadBack> readAll(const std::string& dir, word type = MSGTYPE_SDM) {
  std::vector<ReadBack> all;
  HAREA a = MsgOpenArea(dir.c_str(), MSGAREA_NORMAL, type);
  EXPECT_NE(a, nullptr) << dir;
  if (!a) return all;
  // The qualifier is needed: inside this namespace the overload above hides the one taking an open
  // area.
  all = sdmtest::readAll(a);
  EXPECT_EQ(MsgCloseArea(a), 0);
  return all;
}

class SdmInterop : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp and keeps the test body from running, so the tests may take the
  // script and python3 for granted.
  void SetUp() override {
    if (!haveFile(kMsgref)) GTEST_SKIP() << "shared tools not found at " << kShared;
    if (!haveCommand("python3")) GTEST_SKIP() << "python3 not installed";
  }
};

// Each message covers a different shape: echomail with kludges in both control information and
// text, netmail between zones with points and reply links, overlong names with no text, a body
// opening with a blank line, and empty control items. Tests refer to them by position, so append
// new ones at the end.
std::vector<Msg> sampleMessages() {
  const std::string S(1, '\x01');
  std::vector<Msg> v;
  Msg echo;
  echo.from = "Pavel Berg";
  echo.to = "All";
  echo.subj = "Bad echomail";
  echo.ctrl = S + "AREA:FIDO.TEST" + S + "MSGID: 2:5020/100 9e30aa87" + S + "CHRS: CP866 2";
  echo.text = "Hello John!\r\r\x8F\xE0\xA8\xA2\xA5\xE2\r--- test\r * Origin: here (2:5020/100)\rSEEN-BY: 5020/1\r" + S + "PATH: 5020/100\r";
  v.push_back(echo);
  Msg net;
  net.from = "Sysop";
  net.to = "Point Operator";
  net.subj = "Netmail across zones";
  net.attr = MSGPRIVATE | MSGLOCAL | MSGKILL;
  net.orig = NETADDR{1, 100, 2, 3};
  net.dest = NETADDR{2, 5020, 1, 17};
  net.ctrl = S + "MSGID: 1:100/2.3 1";
  net.text = "Routed\r";
  net.replyto = 7;
  net.reply0 = 9;
  v.push_back(net);
  Msg empty;
  // The FTS-0001 header gives the sender 36 bytes and the subject 72, so one exactly fills its
  // field and the other is 8 characters too long.
  empty.from = std::string(36, 'L');
  empty.subj = std::string(80, 's');
  empty.text = "";
  v.push_back(empty);
  Msg blank;
  blank.ctrl = S + "AREA:OTHER";
  blank.text = "\rBody after a blank line\r";
  v.push_back(blank);
  Msg emptyItems;  // an empty item before the AREA item and one at the end: lines of just SOH
  emptyItems.ctrl = S + "MSGID: 2:5020/100 2" + S + S + "AREA:FIDO.TEST" + S;
  emptyItems.text = "Body\r";
  v.push_back(emptyItems);
  return v;
}

TEST_F(SdmInterop, LibraryWrittenAreaPassesTheReferenceCheckAndDump) {
  startApi(0);
  TempDir d;
  std::string dir = d / "area";
  HAREA a = MsgOpenArea(dir.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SDM);
  ASSERT_NE(a, nullptr);
  for (const Msg& m : sampleMessages()) ASSERT_EQ(create(a, m), 0);
  // Message 3 is the one with the overlong names. With it gone, the last sample, index 4 in the
  // list, moves to index 3 in what is read back.
  ASSERT_EQ(MsgKillMsg(a, 3), 0);  // a gap in the file numbers
  ASSERT_EQ(create(a, sampleMessages()[0]), 0);
  ASSERT_EQ(MsgCloseArea(a), 0);

  std::string out;
  EXPECT_EQ(run("python3 '" + kMsgref + "' check '" + dir + "' 2>&1", out), 0) << out;
  // Unlike the check above, stderr stays out of the captured output here, because every line is to
  // be parsed as JSON.
  ASSERT_EQ(run("python3 '" + kMsgref + "' dump '" + dir + "'", out), 0) << out;
  std::vector<Json> ref = parseLines(out);
  std::vector<ReadBack> lib = readAll(dir);
  ASSERT_EQ(ref.size(), 5u);
  ASSERT_EQ(lib.size(), ref.size());
  for (std::size_t i = 0; i < ref.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i + 1));
    expectSame(lib[i], ref[i]);
  }
  // The expected numbering starts at 2: the five samples take 2 to 6, and killing the third leaves
  // 2, 3, 5, 6 ahead of the message added last. Hence index 1 has uid 3 and index 3 has uid 6.
  EXPECT_EQ(lib[1].uid, 3u);
  EXPECT_EQ(lib[3].uid, 6u);
  // The empty items, one in the middle and one at the end, must survive writing and reading
  // unchanged.
  EXPECT_EQ(lib[3].ctrl, sampleMessages()[4].ctrl);
}

TEST_F(SdmInterop, ReferenceMadeAreasReadIdentically) {
  startApi(0);
  // This is the six-character JSON escape, not the byte itself; msgref's JSON parser turns it into
  // SOH.
  const std::string S = "\\u0001";
  // The stamps are packed DOS values agreeing with the ftsc_date of the first message: 32*512 +
  // 4*32 + 19 = 16531 is 19 April 2012, and 19*2048 + 51*32 + 1 = 40545 is 19:51:02. The second
  // message leaves zones and points 0 in its address arrays and carries them in INTL, FMPT and
  // TOPT instead.
  const std::string input =
      "{\"from\": \"Pavel Berg\", \"to\": \"All\", \"subj\": \"One\", \"ftsc_date\": \"19 Apr 12  19:51:02\","
      " \"date_written\": [16531, 40545], \"date_arrived\": [16532, 0], \"orig\": [0, 5020, 100, 0],"
      " \"ctrl\": \"" + S + "AREA:FIDO.TEST" + S + "MSGID: 2:5020/100 1\", \"text\": \"Hello\\rWorld\\r\"}\n"
      "{\"from\": \"Sysop\", \"to\": \"Op\", \"subj\": \"Netmail\", \"attr\": 385, \"orig\": [0, 100, 2, 0],"
      " \"dest\": [0, 5020, 1, 0], \"date_written\": [16531, 40545], \"date_arrived\": [16531, 40545],"
      " \"ctrl\": \"" + S + "INTL 2:5020/1 1:100/2" + S + "FMPT 3" + S + "TOPT 17\", \"text\": \"Hi\\r\","
      " \"replyto\": 4, \"replies\": [5]}\n"
      "{\"from\": \"\\u00e0\\u00ff\", \"subj\": \"no kludges\", \"date_written\": [16531, 40545],"
      " \"date_arrived\": [16531, 40545], \"text\": \"Plain \\u00b0 text\\r\"}\n";
  // The expectations in the loop are the same for each option: however msgref lays the area out,
  // the library must read the same three messages.
  const std::string variants[] = {"", "--soh-area", "--first 2"};
  for (const std::string& opt : variants) {
    SCOPED_TRACE("make " + opt);
    TempDir d;
    std::string dir = d / "made";
    writeFile(d / "in.json", input);
    std::string out;
    ASSERT_EQ(run("python3 '" + kMsgref + "' make '" + dir + "' " + opt + " < '" + (d / "in.json") + "' 2>&1", out), 0) << out;
    ASSERT_EQ(run("python3 '" + kMsgref + "' dump '" + dir + "'", out), 0) << out;
    std::vector<Json> ref = parseLines(out);
    std::vector<ReadBack> lib = readAll(dir);
    ASSERT_EQ(ref.size(), 3u);
    ASSERT_EQ(lib.size(), 3u);
    for (std::size_t i = 0; i < ref.size(); ++i) {
      SCOPED_TRACE("message " + std::to_string(i + 1));
      expectSame(lib[i], ref[i]);
    }
    EXPECT_EQ(lib[0].ctrl, std::string(1, '\x01') + "AREA:FIDO.TEST" + std::string(1, '\x01') + "MSGID: 2:5020/100 1");
    NETADDR o = lib[1].x.orig;
    // The input's orig array says 0:100/2.0. Zone 1 can only come from the second address of INTL,
    // and point 3 from FMPT.
    EXPECT_EQ(o.zone, 1);
    EXPECT_EQ(o.point, 3);
  }
}

class SdmCrashmail : public SdmInterop {
 protected:
  void SetUp() override {
    SdmInterop::SetUp();
    // A skip in the base SetUp returns from that function alone, so without this test the checks
    // below would still run.
    if (IsSkipped()) return;
    if (!haveFile(kCrashmail + "/check_msg_area.sh")) GTEST_SKIP() << "crashmail scripts not found";
    if (!haveCommand("crashmail")) GTEST_SKIP() << "crashmail not installed (apt-get install crashmail)";
  }
  // A BAD area made by the real tosser; false when the script failed.
  bool makeBad(const std::string& dir, const std::string& options) {
    // The third column adds up to 3 + 2 + 2 = 7, the number of messages the tag test expects;
    // change both together.
    writeFile(dir + ".spec", "FIDO.TEST 2:5020/100 3\nOTHER.AREA 2:5020/200 2 2:5020/201\nRU.LINUX 2:5030/830 2\n");
    std::string out;
    int rc = run("bash '" + kCrashmail + "/make_bad_area.sh' " + options + " '" + dir + "' '" + dir + ".spec' 2>&1", out);
    EXPECT_EQ(rc, 0) << out;
    return rc == 0;
  }
};

struct Expected {
  std::string tag, sender;
};

// Rows are keyed by the number in the first column; a repeated number overwrites the earlier row,
// and a first column that isn't numeric makes stoul throw.
std::map<dword, Expected> readExpected(const std::string& path) {
  std::map<dword, Expected> rows;
  std::istringstream in(readFile(path));
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::size_t pos = 0;
    // Splits at tabs and keeps empty columns; the last column has no tab after it and ends the
    // loop.
    for (;;) {
      std::size_t tab = line.find('\t', pos);
      cols.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
      if (tab == std::string::npos) break;
      pos = tab + 1;
    }
    if (cols.size() < 3) continue;
    rows[static_cast<dword>(std::stoul(cols[0]))] = Expected{cols[1], cols[2]};
  }
  return rows;
}

// Takes all from "AREA:" to the next SOH or the end, untrimmed. For SOH "AREA:FIDO.TEST" SOH
// "MSGID...", at is 0, the key 6 long and end 15, which gives 15 - 0 - 6 = 9 characters. No AREA
// item gives an empty string.
std::string areaTag(const std::string& ctrl) {
  const std::string key = std::string(1, '\x01') + "AREA:";
  std::size_t at = ctrl.find(key);
  if (at == std::string::npos) return "";
  std::size_t end = ctrl.find('\x01', at + 1);
  return ctrl.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

TEST_F(SdmCrashmail, BadAreaTagsAndSendersMatchTheTossersList) {
  startApi(2);
  for (const std::string& options : {std::string("--zero-pad --highwater"), std::string("--as-kludge")}) {
    SCOPED_TRACE(options);
    TempDir d;
    std::string bad = d / "bad";
    ASSERT_TRUE(makeBad(bad, options));
    std::map<dword, Expected> expected = readExpected(bad + ".work/expected.tsv");
    ASSERT_EQ(expected.size(), 7u);
    std::vector<ReadBack> lib = readAll(bad);
    ASSERT_EQ(lib.size(), expected.size());  // a high-water 1.msg is not among them
    for (const ReadBack& r : lib) {
      // Must come before the lookup below, as operator[] would quietly add an empty row for an
      // unknown number.
      ASSERT_TRUE(expected.count(r.uid)) << r.uid;
      const Expected& e = expected[r.uid];
      EXPECT_EQ(areaTag(r.ctrl), e.tag);
      EXPECT_EQ(r.ctrl.compare(0, 6, std::string(1, '\x01') + "AREA:"), 0);  // the tag comes first
      // The sender sits in a different place for each option: in the header's origin address with
      // --as-kludge, otherwise in a PKTORIG line opening the text.
      if (options == "--as-kludge") {
        NETADDR o = r.x.orig;
        char addr[48];
        std::snprintf(addr, sizeof addr, "%u:%u/%u.%u", unsigned{o.zone}, unsigned{o.net}, unsigned{o.node},
                      unsigned{o.point});
        EXPECT_EQ(addr, e.sender);
      } else {
        // The length is 8 for "PKTORIG:", then the address, then 1 for the CR, so a longer address
        // that merely starts the same fails.
        EXPECT_EQ(r.text.compare(0, 8 + e.sender.size() + 1, "PKTORIG:" + e.sender + "\r"), 0) << hex(r.text);
      }
    }
  }
}

TEST_F(SdmCrashmail, TosserReadsWhatTheLibraryWrote) {
  startApi(0);
  TempDir d;
  std::string bad = d / "bad", junk = d / "junk", fresh = d / "fresh";
  ASSERT_TRUE(makeBad(bad, "--zero-pad"));
  // Copy every BAD message into a new area, as the junk move does.
  HAREA src = MsgOpenArea(bad.c_str(), MSGAREA_NORMAL, MSGTYPE_SDM);
  HAREA dst = MsgOpenArea(junk.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SDM);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  for (const ReadBack& r : sdmtest::readAll(src)) ASSERT_EQ(createWith(dst, r.x, r.text, r.ctrl), 0);
  EXPECT_EQ(dst->num_msg, src->num_msg);
  // Both areas are closed before the script and the byte comparison read the files.
  ASSERT_EQ(MsgCloseArea(dst), 0);
  ASSERT_EQ(MsgCloseArea(src), 0);
  std::string out;
  EXPECT_EQ(run("bash '" + kCrashmail + "/check_msg_area.sh' --in-place '" + junk + "' 2>&1", out), 0) << out;
  EXPECT_EQ(out.find("NOT READ"), std::string::npos) << out;
  // The copies equal their originals byte for byte, except bytes 176-183: the tosser keeps
  // FTS-0001 zones and points there, the interface carries Opus date stamps in them.
  std::vector<std::string> originals = listNames(bad), copies = listNames(junk);
  // Only the counts are compared here. The loop looks up each original under the copy's name, so
  // the file names have to agree as well.
  ASSERT_EQ(originals.size(), copies.size());
  for (const std::string& name : copies) {
    SCOPED_TRACE(name);
    std::string copy = readFile(junk + "/" + name), original = readFile(bad + "/" + name);
    // 190 bytes is the fixed FTS-0001 header. It also keeps substr(184) below from throwing on a
    // short file.
    ASSERT_GE(copy.size(), 190u);
    ASSERT_EQ(copy.size(), original.size());
    EXPECT_EQ(hex(copy.substr(0, 176)), hex(original.substr(0, 176)));
    // From byte 184 on come the reply links, the attributes and then the whole body.
    EXPECT_EQ(hex(copy.substr(184)), hex(original.substr(184)));
  }

  // Messages made from scratch, echomail style, in an echo-type area.
  HAREA a = MsgOpenArea(fresh.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SDM | MSGTYPE_ECHO);
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 5; ++i) {
    Msg m;
    m.from = "Writer " + std::to_string(i);
    m.orig = NETADDR{2, 5020, 9999, 0};
    m.ctrl = std::string(1, '\x01') + "MSGID: 2:5020/9999 " + std::to_string(100 + i);
    m.text = "Line " + std::to_string(i) + "\r--- test\r * Origin: test (2:5020/9999)\rSEEN-BY: 5020/9999\r";
    ASSERT_EQ(create(a, m), 0);
  }
  ASSERT_EQ(MsgCloseArea(a), 0);
  EXPECT_EQ(run("bash '" + kCrashmail + "/check_msg_area.sh' --in-place '" + fresh + "' 2>&1", out), 0) << out;
  // The script's exit code isn't relied on alone; its output must also be free of messages
  // reported as not read.
  EXPECT_EQ(out.find("NOT READ"), std::string::npos) << out;
}

}  // namespace
