// file_stream.h: FileStream, the buffered stream over one system file handle.
//
// Raw mode passes bytes unchanged; text mode writes every line feed as CR LF and drops every
// CR on input.  Four uses: the console stream (standard error), the standard output stream,
// text files read line by line, and the file that is appended to.
//
// The buffer (and the storage of readLine's line) comes from core/allocation.h on first use.
// When it cannot be had the stream sets its error flag: writes are refused from then on and
// readLine answers an empty text, which every reader takes as the end of the file.  The two
// console streams instead write every piece unbuffered from then on.
#ifndef QUARIX_CORE_FILE_STREAM_H
#define QUARIX_CORE_FILE_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/dyn_string.h"

namespace quarix {

class FileStream {
 public:
  static constexpr std::int32_t kDefaultBufferSize = 4096;  // every file the program opens
  // Large enough that the progress marks of a long walk on a console nobody watches go out
  // a few hundred at a time; completed lines still go out at once.
  static constexpr std::int32_t kConsoleBufferSize = 8192;

  // flags()
  static constexpr std::uint32_t kEndOfFile = 0x01;
  static constexpr std::uint32_t kError = 0x02;
  static constexpr std::uint32_t kTextMode = 0x04;
  static constexpr std::uint32_t kWriting = 0x08;
  static constexpr std::uint32_t kDirty = 0x10;  // the buffer holds bytes not yet written
  static constexpr std::uint32_t kUnbuffered = 0x20;
  static constexpr std::uint32_t kCollect = 0x40;  // show() waits for the buffer to fill
  static constexpr std::uint32_t kAtEnd = 0x80;    // opened with kOpenAtEnd
  // A console stream whose buffer could not be had: unbuffered, its pieces still translated.
  static constexpr std::uint32_t kWithoutBuffer = 0x100;
  static constexpr std::uint32_t kBorrowedHandle = 0x4000;  // inherited; never closed here

  // open() flags; the program uses 0 (read), kOpenText (read a text file) and kOpenAppend.
  static constexpr unsigned kOpenReadWrite = 0x01;
  // With kOpenReadWrite: every write lands at the end of the file as it is at the time of the
  // write, so what other programs append meanwhile is never overwritten (core_io::kAppend).
  static constexpr unsigned kOpenAtEnd = 0x02;
  static constexpr unsigned kOpenCreate = 0x04;  // create when missing; never truncates
  static constexpr unsigned kOpenText = 0x80;
  static constexpr unsigned kOpenAppend = kOpenReadWrite | kOpenAtEnd | kOpenCreate;

  struct Borrow {};  // tag of the console constructor

  // A stream on a named file, closed until open(); a buffer size of 0 makes it unbuffered.
  explicit FileStream(const char* path, std::int32_t bufferSize = kDefaultBufferSize);
  // A stream on an inherited handle: borrowed, text mode, and writing for every handle but 0.
  FileStream(Borrow, int handle, std::int32_t bufferSize);
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  virtual ~FileStream();  // closes (and so flushes)

  // Streams made on the heap come from core/allocation.h; null when memory runs out.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // Closes first when open.  The file must exist unless kOpenCreate is given.
  [[nodiscard]] bool open(unsigned openFlags);
  // 0 after a clean close, 1 when already closed, -1 when buffered bytes could not be
  // written (the stream is closed all the same).
  int close();

  // The number of bytes taken, or -1 when the stream is (or went) in error.  Inline for the
  // common case, bytes that fit in the room left in an open stream's buffer: the console
  // takes a few small pieces per message of a scan.
  std::int64_t putBytes(const void* data, std::size_t n) {
    if (buffer_ != nullptr && handle_ >= 0 && (flags_ & (kError | kUnbuffered)) == 0 && n != 0 &&
        n <= static_cast<std::size_t>(bufferSize_ - position_)) {
      std::memcpy(buffer_ + position_, data, n);
      position_ += static_cast<std::int32_t>(n);
      flags_ |= kDirty;
      return static_cast<std::int64_t>(n);
    }
    return putBytesThroughBuffer(data, n);
  }
  // Nothing for a null text (answers 0) or a stream in error (-1); n = -1: up to the NUL.
  std::int64_t putText(const char* text, std::ptrdiff_t n = -1) {
    if (!text) return 0;
    if (inError()) return -1;
    if (n < 0) n = static_cast<std::ptrdiff_t>(std::strlen(text));
    return putBytes(text, static_cast<std::size_t>(n));
  }
  std::int64_t putString(const DynString& text) { return putText(text.text(), text.length()); }
  // Base 0 means 10; signed writes a "-" before the magnitude of a negative value.
  std::int64_t putNumber(std::uint32_t value, bool isSigned = false, int base = 0);
  // One line feed, then a flush: every completed line is written at once, terminal or not.
  std::int64_t newline();
  // Makes what was written visible: a flush, except on a console stream that is not a
  // terminal, which collects a line not yet ended until its buffer fills, the line ends or
  // flush() is called.  False on error.
  bool show();
  [[nodiscard]] bool flush();
  // Origin 0 start, 1 current, 2 end; the new position, or -1.  Buffered input is dropped.
  std::int64_t seek(std::int64_t offset, int origin);

  // What withdrawAppended did with the bytes a kOpenAtEnd stream's writes put in the file.
  enum class Withdrawal {
    all,      // none of them is left (or none had landed): the file is as the others left it
    lastRun,  // another program wrote between them: only those after its last write are gone
    none,     // another program wrote after them (or where they lie is unknown): nothing is cut
    failed,   // the file could not be cut (core_io::lastError says why)
  };
  // Takes back what this stream appended, as far as it is still the end of the file and can
  // go without taking anything of another program's with it; bytes still buffered are
  // dropped.  Meant for a stream whose last write failed, so that no part of its text stays.
  // When the system took that write only in part and another program wrote after it, the part
  // is overwritten in place with blanks ending in a line feed (none): the other program's
  // text then starts a line of its own instead of continuing half a line of ours.
  [[nodiscard]] Withdrawal withdrawAppended();

  // The next line with its line feed (a last line without one is answered whole), or an
  // empty text at the end of the file; valid until the next call.  No length limit.
  [[nodiscard]] const char* readLine();
  // Bytes in the last line readLine answered (the line may hold NUL bytes).
  [[nodiscard]] std::size_t lineLength() const { return lineLength_; }

  [[nodiscard]] bool isOpen() const { return handle_ >= 0; }
  [[nodiscard]] bool endOfFile() const { return (flags_ & kEndOfFile) != 0; }
  [[nodiscard]] bool inError() const { return (flags_ & kError) != 0; }
  [[nodiscard]] std::uint32_t flags() const { return flags_; }
  [[nodiscard]] int handle() const { return handle_; }
  [[nodiscard]] const char* path() const { return path_ ? path_ : ""; }

 private:
  std::int64_t putBytesThroughBuffer(const void* data, std::size_t n);
  bool ensureBuffer();
  bool writeAll(const char* data, std::size_t n);
  void noteAppended(std::int64_t written, bool whole);
  void blankTornWrite();
  // Writes n bytes with every line feed as CR LF, in pieces of at most kTranslatedPiece bytes.
  static constexpr std::size_t kTranslatedPiece = 1024;
  bool writeTranslated(const char* data, std::size_t n);
  // writeTranslated of the buffer's bytes (at least one).
  bool writeTranslatedBuffer();
  bool fillBuffer();
  bool growLine(std::size_t need);

  int handle_ = -1;
  std::uint32_t flags_ = 0;
  char* path_ = nullptr;
  char* buffer_ = nullptr;
  std::int32_t bufferSize_ = 0;
  std::int32_t readCount_ = 0;
  std::int32_t position_ = 0;
  char* line_ = nullptr;
  std::size_t lineLength_ = 0;
  std::size_t lineCapacity_ = 0;
  // Where the writes of a kOpenAtEnd stream landed: the first byte of the first, the first
  // byte of the latest run of writes that followed each other directly, and the end of the
  // last (-1: nothing landed yet).  appendedUnknown_: a write landed but its place could
  // not be learnt.
  std::int64_t appendedFirst_ = -1;
  std::int64_t appendedRun_ = -1;
  std::int64_t appendedEnd_ = -1;
  bool appendedUnknown_ = false;
  std::int64_t tornStart_ = -1;  // where the last write began, when the system took only part of it
};

// The two console streams of the run, on the inherited handles, each with a buffer of kConsoleBufferSize bytes.
// They live until the program exits, and flush when destroyed.
[[nodiscard]] FileStream& consoleStream();   // standard error (handle 2): all console messages
[[nodiscard]] FileStream& standardOutput();  // standard output (handle 1): the report

}  // namespace quarix

#endif
