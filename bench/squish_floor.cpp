// squish_floor.cpp: the least system work that moving or counting a whole Squish area can do,
// with no per-message work at all; run_bench times it next to quarix, cp and cat, so that what
// is left of quarix's time can be told from what any program doing the same job would pay.
//
//   squish_floor move FROM.sqd TO.sqd MESSAGES
//   squish_floor walk FROM.sqd
//
// move does what a mover that keeps the power-loss order must do, and nothing more: FROM is
// read a megabyte at a time straight into a 4 MB batch (no copy in this process); each batch
// gets its room reserved at the end of TO, is written a megabyte at a time and handed to the
// disk as it goes, synced, committed by one small write, synced again, and only then are the
// originals it stands for unlinked in FROM (one small write), synced, and marked free (one
// small write).  Every message has a console line of its own, written at once, as a log file
// needs.  At the end FROM is cut back to its header.  The frames are not looked at: TO is no
// sound area afterwards, and FROM loses its frames.
//
// walk reads FROM a megabyte at a time and steps from frame header to frame header (the walk
// every count must make), putting an 8-byte progress mark per frame into a console buffer
// that is written when full.  It answers the number of frames on standard output.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kWindow = 1 << 20;
constexpr std::size_t kBatch = 4 << 20;
constexpr off_t kHeader = 256;
constexpr std::size_t kFrameHeader = 28;

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

void writeAt(int fd, const void* data, std::size_t n, off_t at) {
  if (pwrite(fd, data, n, at) != static_cast<ssize_t>(n)) fail("pwrite");
}

void syncData(int fd) {
  if (fdatasync(fd) != 0) fail("fdatasync");
}

void readAt(int fd, char* into, std::size_t n, off_t at) {
  if (pread(fd, into, n, at) != static_cast<ssize_t>(n)) fail("pread");
}

std::uint32_t le32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

int move(const char* fromPath, const char* toPath, long messages) {
  const int from = open(fromPath, O_RDWR);
  const int to = open(toPath, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (from < 0 || to < 0) fail("open");
  const off_t size = lseek(from, 0, SEEK_END);
  if (size <= kHeader || messages <= 0) fail("nothing to move");
  const double messagesPerByte = static_cast<double>(messages) / static_cast<double>(size - kHeader);

  std::vector<char> batch(kBatch);
  const char header[kHeader] = {};
  writeAt(to, header, sizeof header, 0);
  syncData(to);
  const char line[] = "\r\x10 00001 Junk [RU.SPAM1] .. moved to junk\r\n";
  const char commit[kFrameHeader] = {};
  long linesWritten = 0;
  off_t readFrom = kHeader, writeTo = kHeader;
  while (readFrom < size) {
    const auto length = static_cast<std::size_t>(std::min<off_t>(kBatch, size - readFrom));
    if (fallocate(to, FALLOC_FL_KEEP_SIZE, writeTo, static_cast<off_t>(length)) != 0) fail("fallocate");
    for (std::size_t done = 0; done < length; done += kWindow) {
      const std::size_t piece = std::min(kWindow, length - done);
      const auto at = static_cast<off_t>(done);
      readAt(from, batch.data() + done, piece, readFrom + at);
      writeAt(to, batch.data() + done, piece, writeTo + at);
      if (sync_file_range(to, writeTo + at, static_cast<off_t>(piece), SYNC_FILE_RANGE_WRITE) != 0) {
        fail("sync_file_range");
      }
    }
    // The console lines of the messages this batch holds, each its own write.
    const auto upTo = static_cast<long>(static_cast<double>(readFrom + static_cast<off_t>(length) - kHeader) *
                                        messagesPerByte + 0.5);
    for (; linesWritten < upTo && linesWritten < messages; ++linesWritten) {
      if (write(2, line, sizeof line - 1) != static_cast<ssize_t>(sizeof line - 1)) fail("write");
    }
    syncData(to);                                // the copies are on the disk,
    writeAt(to, commit, sizeof commit, 0);       // then their commit,
    syncData(to);
    writeAt(from, commit, sizeof commit, readFrom);  // then the originals are unlinked
    syncData(from);
    writeAt(from, commit, sizeof commit, readFrom + static_cast<off_t>(kFrameHeader));  // and freed
    readFrom += static_cast<off_t>(length);
    writeTo += static_cast<off_t>(length);
  }
  if (ftruncate(from, kHeader) != 0) fail("ftruncate");
  syncData(from);
  syncData(to);
  return close(from) == 0 && close(to) == 0 ? 0 : 1;
}

int walk(const char* fromPath) {
  const int from = open(fromPath, O_RDONLY);
  if (from < 0) fail("open");
  const off_t size = lseek(from, 0, SEEK_END);
  std::vector<char> window(kWindow);
  char console[8192];
  std::size_t consoleUsed = 0;
  off_t windowAt = 0, windowEnd = 0, frame = kHeader;
  long frames = 0;
  while (frame + static_cast<off_t>(kFrameHeader) <= size) {
    if (frame + static_cast<off_t>(kFrameHeader) > windowEnd) {
      windowAt = frame;
      const auto want = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(kWindow), size - frame));
      readAt(from, window.data(), want, windowAt);
      windowEnd = windowAt + static_cast<off_t>(want);
    }
    const std::uint32_t frameLength = le32(window.data() + (frame - windowAt) + 12);
    ++frames;
    if (consoleUsed + 8 > sizeof console) {
      if (write(2, console, consoleUsed) != static_cast<ssize_t>(consoleUsed)) fail("write");
      consoleUsed = 0;
    }
    std::memcpy(console + consoleUsed, "\r\x10 00001", 8);
    consoleUsed += 8;
    frame += static_cast<off_t>(kFrameHeader) + static_cast<off_t>(frameLength);
  }
  if (consoleUsed != 0 && write(2, console, consoleUsed) != static_cast<ssize_t>(consoleUsed)) fail("write");
  std::printf("%ld\n", frames);
  return close(from) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "move") == 0) return move(argv[2], argv[3], std::strtol(argv[4], nullptr, 10));
  if (argc == 3 && std::strcmp(argv[1], "walk") == 0) return walk(argv[2]);
  std::fprintf(stderr, "usage: squish_floor move FROM.sqd TO.sqd MESSAGES | walk FROM.sqd\n");
  return 2;
}
