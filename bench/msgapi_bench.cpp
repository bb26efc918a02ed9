// msgapi_bench.cpp: throughput of the Squish driver: appends, a walk that loads header and
// control information of every message (what the BAD_MSGS scan does), the same walk reading
// the text too (what a copy reads), a walk that kills every other message, and `cp` of the
// same .sqd for comparison.
//   msgapi_bench [messages (default 100000)] [directory (default TMPDIR or /tmp)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "quarix/msgapi.h"
#include "platform_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// Clock is steady, so a change of the system time during a run cannot distort the elapsed time.
double seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

void report(const char* what, long count, double secs) {
  // A duration of zero prints a rate of 0 rather than dividing by it.
  std::printf("%-34s %8ld msgs %8.3f s %12.0f msgs/s\n", what, count, secs, secs > 0 ? static_cast<double>(count) / secs : 0.0);
}

// The header depends on i alone, so runs with the same count write the same headers. Zeroing first
// leaves every field not set here at 0.
XMSG header(long i) {
  XMSG x;
  std::memset(&x, 0, sizeof x);
  std::snprintf(x.from, sizeof x.from, "Sender %ld", i % 977);
  std::snprintf(x.to, sizeof x.to, "All");
  std::snprintf(x.subj, sizeof x.subj, "Subject of message %ld", i);
  x.orig = NETADDR{2, 5020, static_cast<word>(i % 3000), 0};
  return x;
}

// With locked set, one MsgLock spans the whole batch; without it the loop takes no lock of its
// own, which is the difference the two append timings compare.
bool appendAll(HAREA a, long first, long count, bool locked) {
  std::string ctrl = "\001AREA:SOME.ECHO.TAG\001MSGID: 2:5020/1 12345678\001PID: bench\001TZUTC: 0300";
  std::string text;
  for (int l = 0; l < 20; ++l) text += "A line of message text that is about sixty characters long.\r";
  if (locked && MsgLock(a) != 0) return false;
  for (long i = first; i < first + count; ++i) {
    HMSG h = MsgOpenMsg(a, MOPEN_CREATE, 0);
    if (!h) return false;
    XMSG x = header(i);
    // The text is 20 lines of 60 bytes, 1200 in all, and the length written cycles from 1200 down
    // to 801: i = 0 gives 1200, i = 399 gives 801, i = 400 gives 1200 again. Messages therefore
    // differ in size without the text being rebuilt inside the timed loop.
    dword tl = static_cast<dword>(text.size() - static_cast<std::size_t>(i % 400));
    if (MsgWriteMsg(h, 0, &x, reinterpret_cast<const byte*>(text.data()), tl, tl, static_cast<dword>(ctrl.size()),
                    reinterpret_cast<const byte*>(ctrl.data())) != 0) {
      return false;
    }
    if (MsgCloseMsg(h) != 0) return false;
  }
  return !locked || MsgUnlock(a) == 0;
}

// Walks with MSGNUM_NEXT loading header and control information (and the text when asked);
// kills every other message when asked.  Answers the number of messages seen, or -1.
long walk(HAREA a, bool killEveryOther, bool withText = false) {
  std::vector<byte> ctrl(4096), text(4096);
  long seen = 0;
  if (MsgLock(a) != 0) return -1;
  // MSGNUM_NEXT goes on from the current message, so the position is reset to make a second walk
  // on the same handle start at the first message.
  a->cur_msg = 0;
  while (HMSG h = MsgOpenMsg(a, MOPEN_READ, MSGNUM_NEXT)) {
    dword cl = MsgGetCtrlLen(h);
    // The buffers only grow and are reused for every message, which keeps allocation out of most
    // of the measurement.
    if (cl > ctrl.size()) ctrl.resize(cl);
    dword tl = withText ? MsgGetTextLen(h) : 0;
    if (tl > text.size()) text.resize(tl);
    XMSG x;
    if (MsgReadMsg(h, &x, 0, tl, withText ? text.data() : nullptr, cl, ctrl.data()) == static_cast<dword>(-1)) return -1;
    // The number is saved while the message is still open, because the kill comes after the close
    // and needs it.
    dword n = a->cur_msg;
    if (MsgCloseMsg(h) != 0) return -1;
    // The choice goes by how many messages the walk has passed, not by message number: of ten
    // messages, the 1st, 3rd, 5th, 7th and 9th are killed.
    if (killEveryOther && seen % 2 == 0 && MsgKillMsg(a, n) != 0) return -1;
    ++seen;
  }
  if (MsgUnlock(a) != 0) return -1;
  return seen;
}

}  // namespace

int main(int argc, char** argv) {
  long count = argc > 1 ? std::atol(argv[1]) : 100000;
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = argc > 2 ? argv[2] : (tmp && *tmp ? tmp : "/tmp");
  // The process id in the name keeps simultaneous runs in one directory apart.
  std::string base = dir + "/msgapi-bench-" + std::to_string(static_cast<long>(::getpid()));
  MINF minf{};
  minf.req_version = 1;
  (void)MsgOpenApi(&minf);  // cannot fail with a valid record

  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  if (!a) {
    std::fprintf(stderr, "cannot create %s: error %u\n", base.c_str(), msgapierr);
    return 1;
  }
  auto t = Clock::now();
  if (!appendAll(a, 0, count, true)) {
    std::fprintf(stderr, "append failed: error %u\n", msgapierr);
    return 1;
  }
  report("append (one MsgLock)", count, seconds(t));
  // Read before the second batch, so that its writes stay out of the per-append figure printed
  // below.
  std::uint64_t writes = mapi_os::writesSoFar();
  long single = count / 10;
  t = Clock::now();
  if (!appendAll(a, count, single, false)) {
    std::fprintf(stderr, "append failed: error %u\n", msgapierr);
    return 1;
  }
  report("append (each call locks itself)", single, seconds(t));
  std::printf("  writes per locked append: %.2f\n", static_cast<double>(writes) / static_cast<double>(count));
  (void)MsgCloseArea(a);

  a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  if (!a) return 1;
  // Kept now because num_msg drops as the last walk kills messages; the default run has 110,000
  // here.
  long total = static_cast<long>(a->num_msg);
  t = Clock::now();
  long seen = walk(a, false);
  double walkSecs = seconds(t);
  report("walk: header + control", seen, walkSecs);
  t = Clock::now();
  seen = walk(a, false, true);
  report("walk: header + control + text", seen, seconds(t));

  std::string sqd = base + ".sqd";
  FILE* f = std::fopen(sqd.c_str(), "rb");
  long size = 0;
  if (f) {
    std::fseek(f, 0, SEEK_END);
    size = std::ftell(f);
    std::fclose(f);
  }
  // The copy is timed before the killing walk, while the .sqd still holds the messages the earlier
  // walks read. The time includes starting the shell.
  t = Clock::now();
  std::string cmd = "cp '" + sqd + "' '" + base + ".copy'";
  int rc = std::system(cmd.c_str());
  double cp = seconds(t);
  std::printf("%-34s %8.1f MB %8.3f s   (the walk takes %.2f times as long)\n", "cp of the .sqd",
              static_cast<double>(size) / 1e6, cp, cp > 0 ? walkSecs / cp : 0.0);
  (void)rc;

  // The counter runs on from the appends, so the kills are measured as a difference from this
  // value.
  std::uint64_t before = mapi_os::writesSoFar();
  t = Clock::now();
  seen = walk(a, true);
  double killSecs = seconds(t);
  report("walk killing every other message", seen, killSecs);
  std::printf("  writes per kill: %.2f\n", static_cast<double>(mapi_os::writesSoFar() - before) / (static_cast<double>(seen) / 2.0));
  std::printf("  messages left: %u of %ld\n", a->num_msg, total);
  (void)MsgCloseArea(a);
  (void)MsgCloseApi();
  for (const char* ext : {".sqd", ".sqi", ".copy"}) std::remove((base + ext).c_str());
  return 0;
}
