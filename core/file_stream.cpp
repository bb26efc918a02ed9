// file_stream.cpp: buffering, text-mode translation and line reading of FileStream.
#include "core/file_stream.h"

#include <cstring>

#include "core/allocation.h"
#include "core/number_text.h"
#include "core/platform_io.h"

namespace quarix {

void* FileStream::operator new(std::size_t size) noexcept { return coreAllocate(size); }
void FileStream::operator delete(void* block) noexcept { coreRelease(block); }

FileStream::FileStream(const char* path, std::int32_t bufferSize)
    : bufferSize_(bufferSize > 0 ? bufferSize : 0) {
  if (bufferSize_ == 0) flags_ |= kUnbuffered;
  if (path) {
    std::size_t n = std::strlen(path);
    path_ = static_cast<char*>(coreAllocate(n + 1));
    // Without its name the stream simply never opens.
    if (path_) std::memcpy(path_, path, n + 1);
  }
}

FileStream::FileStream(Borrow, int handle, std::int32_t bufferSize)
    : handle_(handle), bufferSize_(bufferSize > 0 ? bufferSize : 0) {
  flags_ = kBorrowedHandle | kTextMode;
  if (!core_io::isTerminal(handle)) flags_ |= kCollect;
  if (handle != 0) flags_ |= kWriting;
  if (bufferSize_ == 0) flags_ |= kUnbuffered;
}

FileStream::~FileStream() {
  (void)close();  // nobody is left to hear about a failed final flush
  coreRelease(path_);
  coreRelease(buffer_);
  coreRelease(line_);
}

bool FileStream::open(unsigned openFlags) {
  if (isOpen()) (void)close();  // reopening starts afresh whatever the old file's fate
  unsigned mode = core_io::kReadOnly;
  if (openFlags & kOpenReadWrite) mode |= core_io::kReadWrite;
  const bool atEnd = (openFlags & kOpenReadWrite) && (openFlags & kOpenAtEnd);
  if (atEnd) mode |= core_io::kAppend;
  if (openFlags & kOpenCreate) mode |= core_io::kCreate;
  if (!path_) return false;
  int h = core_io::openFile(path_, mode);
  if (h < 0) return false;
  handle_ = h;
  readCount_ = 0;
  position_ = 0;
  flags_ = bufferSize_ == 0 ? kUnbuffered : 0;
  if (openFlags & kOpenText) flags_ |= kTextMode;
  if (openFlags & kOpenReadWrite) flags_ |= kWriting;
  if (atEnd) flags_ |= kAtEnd;
  appendedFirst_ = appendedRun_ = appendedEnd_ = tornStart_ = -1;
  appendedUnknown_ = false;
  return true;
}

int FileStream::close() {
  if (!isOpen()) return 1;
  bool clean = flush() && !inError();
  if (!(flags_ & kBorrowedHandle) && core_io::closeFile(handle_) != 0) clean = false;
  handle_ = -1;
  readCount_ = 0;
  position_ = 0;
  return clean ? 0 : -1;
}

bool FileStream::ensureBuffer() {
  if (buffer_) return true;
  buffer_ = static_cast<char*>(coreAllocate(static_cast<std::size_t>(bufferSize_)));
  if (!buffer_) {
    if ((flags_ & (kBorrowedHandle | kWriting)) == (kBorrowedHandle | kWriting)) {
      // The console must still say what went wrong, memory running out above all: without
      // a buffer every piece goes to the handle as it comes.
      flags_ |= kUnbuffered | kWithoutBuffer;
    } else {
      flags_ |= kError;
    }
    return false;
  }
  return true;
}

bool FileStream::writeTranslated(const char* data, std::size_t n) {
  // CR LF for every line feed, gathered so that a flush is one write (the console flushes
  // once per message of a scan).  The bytes between line feeds are copied as runs; a piece
  // goes out whenever fewer than two bytes of room are left before the next byte, as when
  // the bytes were taken one by one.
  char translated[kTranslatedPiece];
  constexpr std::size_t kRoom = sizeof translated;
  std::size_t used = 0;
  const char* next = data;
  const char* const end = data + n;
  while (next < end) {
    const void* found = std::memchr(next, '\n', static_cast<std::size_t>(end - next));
    const char* const lf = found ? static_cast<const char*>(found) : end;
    while (next < lf) {  // the plain bytes before the line feed
      if (used + 2 > kRoom) {
        if (!writeAll(translated, used)) return false;
        used = 0;
      }
      std::size_t piece = kRoom - 1 - used;
      if (piece > static_cast<std::size_t>(lf - next)) piece = static_cast<std::size_t>(lf - next);
      std::memcpy(translated + used, next, piece);
      used += piece;
      next += piece;
    }
    if (lf == end) break;
    if (used + 2 > kRoom) {
      if (!writeAll(translated, used)) return false;
      used = 0;
    }
    translated[used++] = '\r';
    translated[used++] = '\n';
    next = lf + 1;
  }
  return used == 0 || writeAll(translated, used);
}

// The console flushes every completed line, so what it flushes is mostly one line with its
// line feed at the end: that one is turned into CR LF in the buffer itself and written as it
// stands.  The same bytes in the same single write as writeTranslated makes of a line that
// fits its piece; anything else goes through writeTranslated.
bool FileStream::writeTranslatedBuffer() {
  const auto n = static_cast<std::size_t>(position_);
  if (n + 1 <= kTranslatedPiece && position_ < bufferSize_ && buffer_[n - 1] == '\n' &&
      std::memchr(buffer_, '\n', n - 1) == nullptr) {
    buffer_[n - 1] = '\r';
    buffer_[n] = '\n';
    if (writeAll(buffer_, n + 1)) return true;
    buffer_[n - 1] = '\n';  // the buffer keeps what it was given
    return false;
  }
  return writeTranslated(buffer_, n);
}

bool FileStream::writeAll(const char* data, std::size_t n) {
  std::int64_t written = core_io::writeFile(handle_, data, n);
  if ((flags_ & kAtEnd) && written > 0) noteAppended(written, static_cast<std::size_t>(written) == n);
  if (written < 0 || static_cast<std::size_t>(written) != n) {
    flags_ |= kError;
    return false;
  }
  return true;
}

void FileStream::noteAppended(std::int64_t written, bool whole) {
  // The position after an appending write is the end of what it wrote.
  const std::int64_t end = core_io::seekFile(handle_, 0, core_io::kFromCurrent);
  if (end < written) {
    appendedUnknown_ = true;
    return;
  }
  const std::int64_t start = end - written;
  tornStart_ = whole ? -1 : start;
  if (appendedFirst_ < 0) {
    appendedFirst_ = appendedRun_ = start;
  } else if (start != appendedEnd_) {
    appendedRun_ = start;  // someone else's bytes lie between the last write and this one
  }
  appendedEnd_ = end;
}

FileStream::Withdrawal FileStream::withdrawAppended() {
  position_ = 0;  // what is still buffered must not follow the cut
  readCount_ = 0;
  flags_ &= ~kDirty;
  if (appendedFirst_ < 0 && !appendedUnknown_) return Withdrawal::all;
  if (appendedUnknown_ || !isOpen()) return Withdrawal::none;
  // Another program can still append in the instant between this look at the end and the cut,
  // and its bytes would go with ours: no lock is shared with the file's other writers, and no
  // system call cuts a file only while it has a given length.
  const std::int64_t end = core_io::seekFile(handle_, 0, core_io::kFromEnd);
  if (end < 0) return Withdrawal::failed;
  if (end != appendedEnd_) {
    blankTornWrite();
    return Withdrawal::none;
  }
  if (core_io::truncateFile(handle_, appendedRun_) != 0) return Withdrawal::failed;
  appendedEnd_ = appendedRun_;
  if (appendedRun_ == appendedFirst_) {
    appendedFirst_ = appendedRun_ = appendedEnd_ = -1;
    return Withdrawal::all;
  }
  return Withdrawal::lastRun;
}

void FileStream::blankTornWrite() {
  if (tornStart_ < 0 || tornStart_ >= appendedEnd_ || !path_) return;
  // The bytes are ours, and nobody else writes inside a file that is only appended to.  The
  // appending handle cannot write there, so a second one does, once it is known to reach the
  // same file; should anything of that fail, the part stays as it is.
  const int h = core_io::openFile(path_, core_io::kReadWrite);
  if (h < 0) return;
  core_io::FileIdentity ours, second;
  const std::size_t n = static_cast<std::size_t>(appendedEnd_ - tornStart_);
  char* blanks = static_cast<char*>(coreAllocate(n));
  if (blanks && core_io::fileIdentity(handle_, ours) && core_io::fileIdentity(h, second) && ours == second &&
      core_io::seekFile(h, tornStart_, core_io::kFromStart) == tornStart_) {
    std::memset(blanks, ' ', n - 1);
    blanks[n - 1] = '\n';
    if (core_io::writeFile(h, blanks, n) == static_cast<std::int64_t>(n)) tornStart_ = -1;
  }
  coreRelease(blanks);
  (void)core_io::closeFile(h);  // it wrote in place; nothing of it is buffered
}

std::int64_t FileStream::putBytesThroughBuffer(const void* data, std::size_t n) {
  if (inError()) return -1;
  if (!isOpen()) {
    flags_ |= kError;
    return -1;
  }
  if (n == 0) return 0;
  const auto* bytes = static_cast<const char*>(data);
  const bool bypass = !(flags_ & kTextMode) && n > static_cast<std::size_t>(bufferSize_);
  // A console stream whose buffer cannot be had turns unbuffered here instead of failing.
  if (!(flags_ & kUnbuffered) && !bypass && !ensureBuffer() && inError()) return -1;
  if (flags_ & kUnbuffered) {
    // The error flag carries the outcome.
    if ((flags_ & (kWithoutBuffer | kTextMode)) == (kWithoutBuffer | kTextMode)) (void)writeTranslated(bytes, n);
    else (void)writeAll(bytes, n);
  } else if (bypass) {
    // A large raw write bypasses the buffer, after what was buffered before it.
    if (flush()) (void)writeAll(bytes, n);
  } else {
    std::size_t done = 0;
    while (done < n) {
      if (position_ == bufferSize_ && !flush()) return -1;
      std::size_t room = static_cast<std::size_t>(bufferSize_ - position_);
      std::size_t piece = n - done < room ? n - done : room;
      std::memcpy(buffer_ + position_, bytes + done, piece);
      position_ += static_cast<std::int32_t>(piece);
      flags_ |= kDirty;
      done += piece;
    }
  }
  return inError() ? -1 : static_cast<std::int64_t>(n);
}

std::int64_t FileStream::putNumber(std::uint32_t value, bool isSigned, int base) {
  if (base == 0) base = 10;
  if (base < 2 || base > 36) base = 10;
  char digits[kNumberTextRoom];
  char* end = digits + sizeof digits;
  const bool negative = isSigned && static_cast<std::int32_t>(value) < 0;
  const char* p = numberText(end, value, static_cast<std::uint32_t>(base), negative);
  return putText(p, end - p);
}

std::int64_t FileStream::newline() {
  std::int64_t n = putBytes("\n", 1);
  // A completed line goes out at once, also to a log file: a run that then waits on a lock
  // or is killed has said everything up to its last line.
  (void)flush();  // a failed flush leaves the error flag set
  return inError() ? -1 : n;
}

bool FileStream::show() {
  if (flags_ & kCollect) return !inError();
  return (flags_ & kDirty) ? flush() : !inError();
}

bool FileStream::flush() {
  if (flags_ & kError) return false;  // an earlier failure lost bytes; it is not undone
  if ((flags_ & kUnbuffered) || !(flags_ & kDirty) || position_ == 0 || !buffer_) return true;
  if (flags_ & kTextMode) {
    if (!writeTranslatedBuffer()) return false;
  } else if (!writeAll(buffer_, static_cast<std::size_t>(position_))) {
    // A short write loses bytes as surely as a failed one, so both count as failure.
    return false;
  }
  position_ = 0;
  readCount_ = 0;
  flags_ &= ~kDirty;
  return true;
}

std::int64_t FileStream::seek(std::int64_t offset, int origin) {
  (void)flush();  // a failure sets the error flag, which the next line answers
  if (inError() || !isOpen()) return -1;
  std::int64_t at = core_io::seekFile(handle_, offset, origin);
  if (at < 0) return -1;
  readCount_ = 0;
  position_ = 0;
  flags_ &= ~kEndOfFile;
  return at;
}

bool FileStream::fillBuffer() {
  for (;;) {
    std::int64_t n = core_io::readFile(handle_, buffer_, static_cast<std::size_t>(bufferSize_));
    if (n < 0) {
      flags_ |= kError;
      return false;
    }
    if (n == 0) {
      flags_ |= kEndOfFile;
      return false;
    }
    std::int32_t count = static_cast<std::int32_t>(n);
    if (flags_ & kTextMode) {
      std::int32_t kept = 0;
      for (std::int32_t i = 0; i < count; ++i) {
        if (buffer_[i] != '\r') buffer_[kept++] = buffer_[i];
      }
      count = kept;
      if (count == 0) continue;  // a read of nothing but CRs: read on
    }
    readCount_ = count;
    position_ = 0;
    return true;
  }
}

bool FileStream::growLine(std::size_t need) {
  if (need <= lineCapacity_) return true;
  // Exactly what the line needs, keeping what it holds.
  auto* grown = static_cast<char*>(coreReallocate(line_, need));
  if (!grown) return false;
  line_ = grown;
  lineCapacity_ = need;
  return true;
}

const char* FileStream::readLine() {
  if (flags_ & kUnbuffered) {
    flags_ |= kError;
    return line_ ? line_ : "";
  }
  lineLength_ = 0;
  if (line_) line_[0] = '\0';
  if (!isOpen() || !ensureBuffer()) return line_ ? line_ : "";
  if (!growLine(1)) {
    flags_ |= kError;
    return "";
  }
  for (;;) {
    if (position_ >= readCount_) {
      if ((flags_ & (kEndOfFile | kError)) || !fillBuffer()) break;
    }
    const char* start = buffer_ + position_;
    std::size_t available = static_cast<std::size_t>(readCount_ - position_);
    const void* lf = std::memchr(start, '\n', available);
    std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : available;
    if (!growLine(lineLength_ + take + 1)) {
      // Half a line would read as a whole (and different) one: answer the end instead.
      flags_ |= kError;
      lineLength_ = 0;
      break;
    }
    std::memcpy(line_ + lineLength_, start, take);
    lineLength_ += take;
    position_ += static_cast<std::int32_t>(take);
    if (lf) break;
  }
  line_[lineLength_] = '\0';
  return line_;
}

// A console that nobody watches (redirected to a file or a pipe) collects a progress mark
// until its line ends or the buffer fills; on a terminal every mark shows at once.  Every
// completed line is written at once on both.
FileStream& consoleStream() {
  static FileStream stream(FileStream::Borrow{}, 2, FileStream::kConsoleBufferSize);
  return stream;
}

FileStream& standardOutput() {
  static FileStream stream(FileStream::Borrow{}, 1, FileStream::kConsoleBufferSize);
  return stream;
}

}  // namespace quarix
