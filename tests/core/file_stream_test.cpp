// file_stream_test.cpp: text and raw mode, buffering, appending, line reading and failures.
#include "core/file_stream.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/allocation.h"
#include "core/platform_io.h"
#include "tests/support/process_runner.h"

using namespace quarix;

namespace {

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::makeScratchDir("core");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
#if QUARIX_FAULT_HOOKS
    core_io::setFaultPlan({});
    setAllocationFaultPlan({});
#endif
    test_support::removeTree(dir_);
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  static void write(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Another program's append, through a descriptor of its own.
  static void appendFromOutside(const std::string& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::app);
    ASSERT_TRUE(out.good());
    out << bytes;
    out.close();
    ASSERT_TRUE(out.good());
  }
  static std::string slurp(const std::string& p) { return test_support::readFile(p); }
  std::string dir_;
};

// A console-style stream on a borrowed handle of a scratch file.
std::string throughBorrowed(const std::string& p, const std::string& text, std::int32_t bufferSize) {
  int fd = core_io::openFile(p.c_str(), core_io::kReadWrite | core_io::kCreate);
  EXPECT_EQ(core_io::truncateFile(fd, 0), 0);
  {
    FileStream console(FileStream::Borrow{}, fd, bufferSize);
    EXPECT_EQ(console.putText(text.c_str()), static_cast<std::int64_t>(text.size()));
    EXPECT_GE(console.newline(), 0);
    EXPECT_EQ(console.close(), 0);
    EXPECT_EQ(console.close(), 1);
  }
  // A borrowed handle is never closed by the stream.
  EXPECT_EQ(core_io::closeFile(fd), 0);
  return test_support::readFile(p);
}

TEST_F(FileStreamTest, TextModeWritesCrLfRawModeLf) {
  EXPECT_EQ(throughBorrowed(path("c"), "abc", 256), "abc\r\n");
  EXPECT_EQ(throughBorrowed(path("c"), "a\r\nb", 256), "a\r\r\nb\r\n");
  EXPECT_EQ(throughBorrowed(path("c"), "one\ntwo\n\n", 4), "one\r\ntwo\r\n\r\n\r\n");
  // A line that fills the buffer to its last byte, and lines at the size of one translated
  // piece: the CR LF of a single line is made in the buffer only where it fits both.
  EXPECT_EQ(throughBorrowed(path("c"), "abcdefg", 8), "abcdefg\r\n");
  for (std::size_t plain : {1021u, 1022u, 1023u}) {
    EXPECT_EQ(throughBorrowed(path("c"), std::string(plain, 'x'), 4096), std::string(plain, 'x') + "\r\n") << plain;
  }
  EXPECT_EQ(throughBorrowed(path("c"), "unbuffered\n", 0), "unbuffered\n\n");

  FileStream file(path("raw").c_str());
  ASSERT_TRUE(file.open(FileStream::kOpenAppend));
  file.putText("abc");
  file.newline();
  EXPECT_EQ(file.close(), 0);
  EXPECT_EQ(slurp(path("raw")), "abc\n");
}

// A flush of a large text-mode buffer goes out in several pieces of translated bytes: line
// feeds at and around the piece boundaries, in runs and at both ends, all become CR LF in order.
TEST_F(FileStreamTest, LargeTextModeFlushesTranslateEveryLineFeedInOrder) {
  const auto crlf = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  };
  std::vector<std::string> texts;
  for (std::size_t at : {1021u, 1022u, 1023u, 1024u, 2045u, 2046u}) {
    std::string t(3000, 'x');
    t[at] = '\n';
    t[at + 1] = '\n';
    texts.push_back(t);
  }
  texts.push_back(std::string(2500, '\n'));
  texts.push_back("\n" + std::string(4000, 'y') + "\n\nz");
  std::string mixed;
  for (int i = 0; i < 400; ++i) mixed += std::string(static_cast<std::size_t>(i % 7), static_cast<char>('a' + i % 26)) + '\n';
  texts.push_back(mixed);
  for (const std::string& text : texts) {
    // throughBorrowed ends the text with a newline of its own.
    EXPECT_EQ(throughBorrowed(path("big"), text, 4096), crlf(text + '\n')) << text.size();
  }
}

TEST_F(FileStreamTest, ConsoleStreamsAreTextModeOnHandlesOneAndTwo) {
  EXPECT_EQ(consoleStream().handle(), 2);
  EXPECT_EQ(standardOutput().handle(), 1);
  const std::uint32_t expected = FileStream::kBorrowedHandle | FileStream::kTextMode | FileStream::kWriting;
  EXPECT_EQ(consoleStream().flags() & expected, expected);
  EXPECT_EQ(standardOutput().flags() & expected, expected);
}

TEST_F(FileStreamTest, OpenFlagsCreateAppendAndNeverTruncate) {
  FileStream missing(path("none").c_str());
  EXPECT_FALSE(missing.open(0));
  EXPECT_FALSE(missing.open(FileStream::kOpenText));
  EXPECT_EQ(missing.handle(), -1);
  ASSERT_TRUE(missing.open(FileStream::kOpenAppend));
  EXPECT_EQ(missing.close(), 0);
  EXPECT_EQ(slurp(path("none")), "");

  write(path("out"), "old\n");
  FileStream out(path("out").c_str());
  ASSERT_TRUE(out.open(FileStream::kOpenAppend));
  EXPECT_EQ(out.seek(0, 2), 4);
  out.putText("new");
  out.putNumber(static_cast<std::uint32_t>(-12), true);
  out.putNumber(255, false, 16);
  out.putNumber(7);
  out.putText(nullptr);
  out.newline();
  EXPECT_EQ(out.close(), 0);
  EXPECT_EQ(slurp(path("out")), "old\nnew-12ff7\n");

  FileStream dir(dir_.c_str());
  EXPECT_FALSE(dir.open(0));  // a directory is no file
}

// Another program's append between the open and the stream's write is kept, not overwritten.
TEST_F(FileStreamTest, AppendingWritesLandAfterWhatOthersAppendedMeanwhile) {
  write(path("cfg"), "old\n");
  FileStream out(path("cfg").c_str());
  ASSERT_TRUE(out.open(FileStream::kOpenAppend));
  appendFromOutside(path("cfg"), "theirs\n");
  out.putText("ours\n");
  ASSERT_TRUE(out.flush());
  appendFromOutside(path("cfg"), "theirs again\n");
  out.putText("ours again\n");
  EXPECT_EQ(out.close(), 0);
  EXPECT_EQ(slurp(path("cfg")), "old\ntheirs\nours\ntheirs again\nours again\n");
}

#if QUARIX_FAULT_HOOKS
// After a failed write the stream takes back its own bytes, and only while nothing of another
// program's would go with them.  Each step is a line of ours ('o', one write each), a line of
// another program's ('t'), or the write that fails ('f', nothing of it lands).
TEST_F(FileStreamTest, WithdrawTakesBackOnlyItsOwnBytesAtTheEndOfTheFile) {
  struct Case {
    const char* steps;
    FileStream::Withdrawal expected;
    const char* left;
  };
  const Case cases[] = {
      {"f", FileStream::Withdrawal::all, "old\n"},
      {"oof", FileStream::Withdrawal::all, "old\n"},
      {"toof", FileStream::Withdrawal::all, "old\nt1\n"},
      {"otof", FileStream::Withdrawal::lastRun, "old\no1\nt2\n"},
      {"ootf", FileStream::Withdrawal::none, "old\no1\no2\nt3\n"},
      {"oftf", FileStream::Withdrawal::none, "old\no1\nt3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    write(path("w"), "old\n");
    FileStream out(path("w").c_str());
    ASSERT_TRUE(out.open(FileStream::kOpenAppend));
    int step = 0;
    for (const char* s = c.steps; *s; ++s) {
      std::string line(1, *s == 't' ? 't' : 'o');
      line += std::to_string(++step);
      line += '\n';
      if (*s == 't') {
        appendFromOutside(path("w"), line);
        continue;
      }
      if (*s == 'f') core_io::setFaultPlan({1, false, 0});
      out.putText(line.c_str());
      EXPECT_EQ(out.flush(), *s != 'f');
    }
    EXPECT_EQ(out.withdrawAppended(), c.expected);
    (void)out.close();
    core_io::setFaultPlan({});
    EXPECT_EQ(slurp(path("w")), c.left);
  }
}
#endif

// A file-size limit inside a line: the system takes part of the write, the rest is not tried
// again, the process lives on, and the part that landed is taken back.
TEST_F(FileStreamTest, WriteBeyondTheFileSizeLimitFailsAndIsTakenBack) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs fork and RLIMIT_FSIZE (POSIX only)";
#else
  write(path("lim"), "old\n");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_DFL);  // as a program starts
    core_io::failWritesPastFileSizeLimit();
    struct rlimit lim = {7, 7};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(3);
    FileStream out(path("lim").c_str());
    if (!out.open(FileStream::kOpenAppend)) ::_exit(4);
    out.putText("EchoArea NEW.AREA msgs/new\n");
    if (out.flush() || !out.inError()) ::_exit(5);
    if (slurp(path("lim")) != "old\nEch") ::_exit(6);  // the part below the limit
    ::_exit(out.withdrawAppended() == FileStream::Withdrawal::all ? 0 : 7);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(path("lim")), "old\n");
#endif
}

// The part of a line that a file-size limit cut short, with another program's line after it:
// nothing is cut, and the part becomes a blank line, so the other line stays a line of its own.
TEST_F(FileStreamTest, APartOfALineThatAnotherProgramWroteAfterBecomesABlankLine) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs fork and RLIMIT_FSIZE (POSIX only)";
#else
  write(path("torn"), "old\n");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    core_io::failWritesPastFileSizeLimit();
    FileStream out(path("torn").c_str());
    if (!out.open(FileStream::kOpenAppend)) ::_exit(3);
    out.putText("whole\n");
    if (!out.flush()) ::_exit(4);
    struct rlimit lim;
    if (::getrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(5);
    const rlim_t unlimited = lim.rlim_cur;
    lim.rlim_cur = 14;  // four bytes into the next line
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(6);
    out.putText("EchoArea X\n");
    if (out.flush()) ::_exit(7);
    lim.rlim_cur = unlimited;
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(8);
    appendFromOutside(path("torn"), "theirs\n");
    ::_exit(out.withdrawAppended() == FileStream::Withdrawal::none ? 0 : 9);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(path("torn")), "old\nwhole\n   \ntheirs\n");
#endif
}

TEST_F(FileStreamTest, LargeRawWriteGoesOutOnceAfterBufferedBytes) {
  FileStream out(path("big").c_str());
  ASSERT_TRUE(out.open(FileStream::kOpenAppend));
  out.putText("head:");
  const std::uint64_t before = core_io::writesSoFar();
  std::string big(5000, 'b');
  EXPECT_EQ(out.putBytes(big.data(), big.size()), 5000);
  EXPECT_EQ(core_io::writesSoFar() - before, 2u);  // the buffered head, then the big write
  out.putText(":tail");
  EXPECT_EQ(out.close(), 0);
  EXPECT_EQ(slurp(path("big")), "head:" + big + ":tail");
}

TEST_F(FileStreamTest, ReadsLinesInTextAndRawMode) {
  write(path("dos"), "A\r\nB\r\n");
  FileStream text(path("dos").c_str());
  ASSERT_TRUE(text.open(FileStream::kOpenText));
  EXPECT_STREQ(text.readLine(), "A\n");
  EXPECT_STREQ(text.readLine(), "B\n");
  EXPECT_STREQ(text.readLine(), "");
  EXPECT_TRUE(text.endOfFile());

  FileStream raw(path("dos").c_str());
  ASSERT_TRUE(raw.open(0));
  EXPECT_STREQ(raw.readLine(), "A\r\n");
  EXPECT_STREQ(raw.readLine(), "B\r\n");
  EXPECT_STREQ(raw.readLine(), "");

  write(path("last"), "one\ntwo");
  FileStream last(path("last").c_str());
  ASSERT_TRUE(last.open(0));
  EXPECT_STREQ(last.readLine(), "one\n");
  EXPECT_STREQ(last.readLine(), "two");
  EXPECT_STREQ(last.readLine(), "");

  write(path("crs"), std::string(5000, '\r') + "x\n");  // a whole buffer of CRs
  FileStream crs(path("crs").c_str());
  ASSERT_TRUE(crs.open(FileStream::kOpenText));
  EXPECT_STREQ(crs.readLine(), "x\n");

  write(path("nul-byte"), std::string("a\0b\n", 4));
  FileStream nul(path("nul-byte").c_str());
  ASSERT_TRUE(nul.open(0));
  (void)nul.readLine();
  EXPECT_EQ(nul.lineLength(), 4u);
}

TEST_F(FileStreamTest, ReadLineHasNoLengthLimit) {
  std::string longLine(100000, 'L');
  write(path("long"), longLine + "\nshort\n");
  FileStream in(path("long").c_str());
  ASSERT_TRUE(in.open(0));
  EXPECT_EQ(std::string(in.readLine()), longLine + "\n");
  EXPECT_EQ(in.lineLength(), longLine.size() + 1);
  EXPECT_STREQ(in.readLine(), "short\n");
}

TEST_F(FileStreamTest, UnbufferedReadLineIsAnError) {
  write(path("u"), "x\n");
  FileStream in(path("u").c_str(), 0);
  ASSERT_TRUE(in.open(0));
  EXPECT_STREQ(in.readLine(), "");
  EXPECT_TRUE(in.inError());
}

#if QUARIX_FAULT_HOOKS
TEST_F(FileStreamTest, WriteFailuresStickAndAreReported) {
  FileStream out(path("fail").c_str());
  ASSERT_TRUE(out.open(FileStream::kOpenAppend));
  core_io::setFaultPlan({1, false, 0});
  EXPECT_EQ(out.putText("lost"), 4);  // only buffered so far
  EXPECT_FALSE(out.flush());
  EXPECT_TRUE(out.inError());
  EXPECT_EQ(out.putText("more"), -1);
  EXPECT_EQ(out.putBytes("x", 1), -1);
  EXPECT_EQ(out.seek(0, 0), -1);
  EXPECT_EQ(out.close(), -1);  // buffered bytes never reached the file
  // Reopening clears the error.
  ASSERT_TRUE(out.open(FileStream::kOpenAppend));
  EXPECT_FALSE(out.inError());
  out.putText("ok");
  EXPECT_EQ(out.close(), 0);
  EXPECT_EQ(slurp(path("fail")), "ok");

  FileStream closed(path("closed").c_str());
  EXPECT_EQ(closed.putText("x"), -1);
}

TEST_F(FileStreamTest, AlwaysFailingWritesInTextMode) {
  int fd = core_io::openFile(path("t").c_str(), core_io::kReadWrite | core_io::kCreate);
  {
    FileStream s(FileStream::Borrow{}, fd, 256);
    s.putText("a\nb");
    EXPECT_TRUE(s.flush());  // the translated buffer goes out in one write
    core_io::setFaultPlan({1, true, 0});  // every write from now on fails
    s.putText("\nc");
    EXPECT_FALSE(s.flush());
    EXPECT_TRUE(s.inError());
    s.putText("d");
    EXPECT_FALSE(s.flush());  // a stream in error stays in error
  }
  core_io::closeFile(fd);
  EXPECT_EQ(slurp(path("t")), "a\r\nb");
}

TEST_F(FileStreamTest, MissingMemoryForBufferOrLineIsAnErrorNotACrash) {
  write(path("m"), "line one\nline two\n");
  FileStream in(path("m").c_str());
  ASSERT_TRUE(in.open(0));
  setAllocationFaultPlan({1, false});  // the buffer
  EXPECT_STREQ(in.readLine(), "");
  EXPECT_TRUE(in.inError());

  FileStream in2(path("m").c_str());
  ASSERT_TRUE(in2.open(0));
  setAllocationFaultPlan({3, false});  // buffer, first line byte, then the line's growth
  EXPECT_STREQ(in2.readLine(), "");
  EXPECT_TRUE(in2.inError());

  FileStream out(path("o").c_str());
  ASSERT_TRUE(out.open(FileStream::kOpenAppend));
  setAllocationFaultPlan({1, false});
  EXPECT_EQ(out.putText("x"), -1);
  EXPECT_TRUE(out.inError());
}
#endif

#if QUARIX_FAULT_HOOKS
// A console stream whose buffer cannot be had still writes everything, unbuffered and with
// the same bytes (CR LF for every line feed); a file stream in the same plight refuses.
TEST_F(FileStreamTest, ConsoleWithoutItsBufferWritesUnbufferedTheSameBytes) {
  int fd = core_io::openFile(path("console").c_str(), core_io::kReadWrite | core_io::kCreate);
  ASSERT_GE(fd, 0);
  {
    FileStream console(FileStream::Borrow{}, fd, FileStream::kConsoleBufferSize);
    setAllocationFaultPlan({1, true});  // every allocation from now on fails
    EXPECT_EQ(console.putText("Reading bad ... 2 msg(s)\n\r\x10 00001"), 33);
    EXPECT_GE(console.newline(), 0);
    setAllocationFaultPlan({});
    EXPECT_FALSE(console.inError());
    EXPECT_NE(console.flags() & FileStream::kUnbuffered, 0u);
  }
  EXPECT_EQ(core_io::closeFile(fd), 0);
  EXPECT_EQ(slurp(path("console")), "Reading bad ... 2 msg(s)\r\n\r\x10 00001\r\n");

  FileStream file(path("file").c_str());
  ASSERT_TRUE(file.open(FileStream::kOpenAppend));
  setAllocationFaultPlan({1, true});
  EXPECT_EQ(file.putText("line\n"), -1);
  setAllocationFaultPlan({});
  EXPECT_TRUE(file.inError());
}
#endif

}  // namespace
