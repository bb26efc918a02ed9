// run_shared_files_test.cpp: quarix on files that other programs use at the same time: the
// Output file appended to while the report goes out, a file-size limit inside the report, and
// a BAD_MSGS area that another process holds locked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::crlf;
using e2e::maskDate;
using e2e::Message;
using e2e::tagged;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

class SharedFiles : public ::testing::Test {
 protected:
  // A node whose BAD_MSGS holds one junk message and `newAreas` messages of areas the uplink
  // offers, each of its own area, so that the report has one EchoArea line per area.
  void makeNode(const e2e::ScratchDir& dir, int newAreas, const std::string& oldOutput) const {
    e2e::writeConfig(dir.path(),
                     "Quarix $bad/bad\nJunk $junk/junk\nOutput out.txt\nNewAreaPath msgs/\n"
                     "BadArea *.SPAM\nUplink 2:5020/52 RU.* . -$\n");
    e2e::writeFile(dir / "out.txt", oldOutput);
    std::vector<Message> messages = {tagged("RU.SPAM")};
    for (int i = 0; i < newAreas; ++i) messages.push_back(tagged("RU.AREA" + std::to_string(i)));
    const e2e::ProcessResult r = e2e::addMessages(dir.path(), "$bad/bad", messages);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  static std::string dump(const e2e::ScratchDir& dir, const std::string& area) {
    const e2e::ProcessResult r = e2e::dumpArea(dir.path(), area);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
  static e2e::ProcessResult run(const e2e::ScratchDir& dir, long long fileSizeLimit = -1) {
    return e2e::runProgram(QUARIX_BIN, {}, dir.path(), "", {}, fileSizeLimit);
  }
  // The console from its "Reading" line of BAD_MSGS on.
  static std::string fromReading(const std::string& console) {
    const std::size_t at = console.find("Reading ");
    return at == std::string::npos ? console : console.substr(at);
  }
};

// Another process holds the BAD_MSGS lock for the whole run: the run says so in one line and
// ends with exit code 2, having moved, killed and written nothing.  Once the lock is free, the
// same node runs as usual.
TEST_F(SharedFiles, ALockedBadMsgsAreaIsLeftAloneWithExitCodeTwo) {
  e2e::ScratchDir dir;
  makeNode(dir, 1, "; old contents\n");
  const std::string before = dump(dir, "$bad/bad");

  e2e::AreaLockHolder holder;
  ASSERT_TRUE(holder.hold(dir / "bad/bad")) << "the holder did not get the lock";
  const e2e::ProcessResult r = run(dir);
  EXPECT_TRUE(holder.release());

  EXPECT_EQ(r.exitCode, 2);
  const std::string area = "bad/bad";  // as the configuration names it
  EXPECT_EQ(fromReading(r.err), crlf("Reading " + area + " ... 2 msg(s)\nUnable to lock BAD_MSGS area '" + area +
                                     "' MSGAPI: Resource in use\n"));
  EXPECT_EQ(dump(dir, "$bad/bad"), before);
  EXPECT_FALSE(e2e::fileExists(dir / "junk/junk.sqd"));
  EXPECT_EQ(e2e::readFile(dir / "out.txt"), "; old contents\n");

  const e2e::ProcessResult free = run(dir);
  EXPECT_EQ(free.exitCode, 0) << free.err;
  EXPECT_NE(free.err.find(" Junk [RU.SPAM] .. moved to junk"), std::string::npos) << free.err;
  EXPECT_NE(e2e::readFile(dir / "out.txt").find("EchoArea RU.AREA0 "), std::string::npos);
}

// A file-size limit that falls inside the report, with SIGXFSZ at its default action: the
// write fails instead of ending the run, the report is taken back out of the file, and the
// console says so.  Without a limit in its way the same node gets its report.
TEST_F(SharedFiles, AFileSizeLimitInsideTheReportFailsTheWriteAndTheFileKeepsItsOldContents) {
  // Old contents larger than anything the run writes elsewhere (the console, BAD_MSGS), so
  // the limit only ever stops the report.
  std::string old;
  while (old.size() < 40000) old += "; an old line of the tosser's configuration\n";
  for (const long long margin : {1LL, 20LL, 47LL, 300LL, 700LL}) {
    SCOPED_TRACE("limit " + std::to_string(margin) + " bytes past the old contents");
    e2e::ScratchDir dir;
    makeNode(dir, 20, old);
    const std::string before = dump(dir, "$bad/bad");
    const e2e::ProcessResult r = run(dir, static_cast<long long>(old.size()) + margin);
    EXPECT_EQ(r.exitCode, 0) << "the run did not end by itself";
    EXPECT_NE(r.err.find(crlf("error writing output file 'out.txt', its old contents are kept\n")), std::string::npos)
        << r.err;
    EXPECT_EQ(e2e::readFile(dir / "out.txt"), old);
    // Only the junk message left BAD_MSGS; the counted ones stay for the next run.
    EXPECT_EQ(linesOf(dump(dir, "$bad/bad")).size() + 1, linesOf(before).size());
  }
  e2e::ScratchDir dir;
  makeNode(dir, 20, old);
  const e2e::ProcessResult r = run(dir, static_cast<long long>(old.size()) + 100000);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err.find("error writing output file"), std::string::npos) << r.err;
  EXPECT_EQ(linesOf(e2e::readFile(dir / "out.txt")).size(), linesOf(old).size() + 3 + 20);
}

// Another program appends lines to the Output file, one write each, for the whole run: every
// one of its lines is there whole and in order, and so is every line of the report, which
// reads as it does in a run that had the file to itself.
TEST_F(SharedFiles, LinesAnotherProgramAppendsDuringTheReportAreKeptWholeBesideIt) {
  constexpr int kAreas = 400;
  const std::string old = "; old contents\n";
  e2e::ScratchDir alone;
  makeNode(alone, kAreas, old);
  ASSERT_EQ(run(alone).exitCode, 0);
  const std::string report = maskDate(e2e::readFile(alone / "out.txt").substr(old.size()));
  ASSERT_EQ(linesOf(report).size(), 3u + kAreas);

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    e2e::ScratchDir dir;
    makeNode(dir, kAreas, old);
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    const pid_t appender = ::fork();
    ASSERT_GE(appender, 0);
    if (appender == 0) {
      ::close(stop[1]);
      ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
      const int fd = ::open((dir / "out.txt").c_str(), O_WRONLY | O_APPEND);
      if (fd < 0) ::_exit(3);
      char c;
      for (int i = 1; i < 1000000 && ::read(stop[0], &c, 1) < 0; ++i) {
        const std::string line = "; appended by the tosser, line " + std::to_string(i) + "\n";
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(4);
        ::usleep(20);
      }
      ::_exit(0);
    }
    ::close(stop[0]);
    const e2e::ProcessResult r = run(dir);
    ::close(stop[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(appender, &status, 0), appender);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(r.exitCode, 0) << r.err;

    const std::string text = e2e::readFile(dir / "out.txt");
    ASSERT_EQ(text.compare(0, old.size(), old), 0);
    ASSERT_EQ(text.back(), '\n');
    std::string ours;
    int expected = 1, interleaved = 0, sinceOurs = 0;
    bool inReport = false;
    for (const std::string& line : linesOf(text.substr(old.size()))) {
      if (line.rfind("; appended by the tosser, line ", 0) == 0) {
        EXPECT_EQ(line, "; appended by the tosser, line " + std::to_string(expected)) << "a line of the tosser lost or cut";
        ++expected;
        if (inReport) ++sinceOurs;
        continue;
      }
      inReport = true;
      interleaved += sinceOurs;
      sinceOurs = 0;
      ours += line + "\n";
    }
    EXPECT_EQ(maskDate(ours), report);
    EXPECT_GT(expected, 1) << "the appender wrote nothing";
    std::printf("round %d: %d lines of the tosser, %d of them among the report's\n", round, expected - 1, interleaved);
  }
}

// A Junk area whose names hold files that are no base (an unrelated file, a link to one, an
// index that is a link to another file): the run reports the area as not opened, moves and
// kills nothing, and every one of those files keeps its bytes.
TEST_F(SharedFiles, AJunkAreaThatIsNoBaseIsNeitherOverwrittenNorUsed) {
  const std::string unrelated = "not a message base\r\n";  // 20 bytes
  const std::string precious = "; somebody's configuration\nAddress 2:5020/9999\n";
  // Each makes its entries in a node folder and names the files that must keep their bytes.
  using Kept = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::function<Kept(const e2e::ScratchDir&)> make;
  };
  const Case cases[] = {
      {"an unrelated .sqd",
       [&](const e2e::ScratchDir& d) {
         e2e::writeFile(d / "junk/junk.sqd", unrelated);
         return Kept{{d / "junk/junk.sqd", unrelated}};
       }},
      {"a .sqd that is a link to an unrelated file",
       [&](const e2e::ScratchDir& d) {
         e2e::writeFile(d / "other", unrelated);
         EXPECT_EQ(::symlink((d / "other").c_str(), (d / "junk/junk.sqd").c_str()), 0);
         return Kept{{d / "other", unrelated}};
       }},
      {"no .sqd, and a .sqi that is a link to another file",
       [&](const e2e::ScratchDir& d) {
         e2e::writeFile(d / "precious.cfg", precious);
         EXPECT_EQ(::symlink((d / "precious.cfg").c_str(), (d / "junk/junk.sqi").c_str()), 0);
         return Kept{{d / "precious.cfg", precious}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::ScratchDir dir;
    makeNode(dir, 1, "");
    e2e::makeDirs(dir / "junk");
    const Kept kept = c.make(dir);
    const std::string before = dump(dir, "$bad/bad");
    const e2e::ProcessResult r = run(dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(crlf(" Junk [RU.SPAM]\n ! error areaOpen! MSGAPI: Invalid/corrupted file\n")), std::string::npos)
        << r.err;
    EXPECT_EQ(dump(dir, "$bad/bad"), before);
    for (const auto& [path, bytes] : kept) EXPECT_EQ(e2e::readFile(path), bytes) << path;
  }
}

// A *.MSG BAD_MSGS whose last file does not read: the walk's end says why, not that a file is
// missing.
TEST_F(SharedFiles, AWalkThatEndsAtAFileThatDoesNotReadSaysWhy) {
  e2e::ScratchDir dir;
  e2e::writeConfig(dir.path(), "Quarix bad\n");
  const e2e::ProcessResult added = e2e::addMessages(dir.path(), "bad", {tagged("RU.AREA")});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  e2e::writeFile(dir / "bad/9.msg", std::string(100, 'x'));  // cut inside its header
  const e2e::ProcessResult r = run(dir);
  EXPECT_EQ(r.exitCode, 0);
  // The message the walk could not read is named with the reason.
  EXPECT_NE(r.err.find(crlf("\n ! error msgOpen! message 2 (id 9) not read MSGAPI: Invalid/corrupted file\n")), std::string::npos)
      << r.err;
}

}  // namespace
