// area_sink.cpp: the tally and the output of the area sinks.
#include "driver/area_sink.h"

#include <cstring>

#include "core/allocation.h"
#include "core/platform_io.h"

namespace quarix {

void* AreaRecord::operator new(std::size_t size) noexcept { return coreAllocate(size); }
void AreaRecord::operator delete(void* block) noexcept { coreRelease(block); }
void* AreaSink::operator new(std::size_t size) noexcept { return coreAllocate(size); }
void AreaSink::operator delete(void* block) noexcept { coreRelease(block); }

namespace {

// Whether lines appended to the file at handle end in CR LF: as its last line does, or where
// it has no ended line yet, as the system's text files do.  Reads back from the end only as far
// as the last line feed.
bool endsLinesWithCrLf(int handle, std::int64_t size) {
#if defined(_WIN32)
  bool crLf = true;
#else
  bool crLf = false;
#endif
  char chunk[512];
  std::int64_t at = size;
  while (at > 0) {
    const std::int64_t from = at > static_cast<std::int64_t>(sizeof chunk) ? at - static_cast<std::int64_t>(sizeof chunk) : 0;
    const auto want = static_cast<std::size_t>(at - from);
    if (core_io::seekFile(handle, from, core_io::kFromStart) != from ||
        core_io::readFile(handle, chunk, want) != static_cast<std::int64_t>(want)) {
      return crLf;  // unreadable: the system's line end, as for a new file
    }
    for (std::size_t i = want; i > 0; --i) {
      if (chunk[i - 1] != '\n') continue;
      if (i >= 2) return chunk[i - 2] == '\r';
      if (from == 0) return false;  // the file begins with a bare line feed
      char before = 0;
      if (core_io::seekFile(handle, from - 1, core_io::kFromStart) != from - 1 ||
          core_io::readFile(handle, &before, 1) != 1) {
        return crLf;
      }
      return before == '\r';
    }
    at = from;
  }
  return crLf;
}

}  // namespace

AreaSink::AreaSink() : output_(&standardOutput()) {}

AreaSink::~AreaSink() {
  // The file stream flushes and closes as it goes; standard output is the run's and stays.
  delete ownedOutput_;
  output_ = nullptr;
  coreRelease(pendingLine_);
  coreRelease(firstByNumber_);
  byTag_.clear();
  clear(records_);
}

void AreaSink::reportRowLeftOut(const char* what) {
  const AreaRecord* record = current();
  FileStream& console = consoleStream();
  console.putText(" ! error out of memory, ");
  console.putText(what);
  console.putText(" for [");
  if (record != nullptr) {
    const std::size_t length = static_cast<std::size_t>(record->tag.length());
    console.putText(record->tag.text(), static_cast<std::ptrdiff_t>(length > 60 ? 60 : length));
    if (length > 60) console.putText("...");
  }
  console.putText("] not written");
  (void)console.newline();
  ++rowsLeftOut_;
}

bool AreaSink::next() {
  if (!walkStarted_) {
    walkStarted_ = true;
    cursor_ = records_.head();
  } else if (cursor_ != nullptr) {
    cursor_ = cursor_->next();
  }
  return cursor_ != nullptr;
}

const AreaRecord* AreaSink::current() const {
  if (cursor_ == nullptr) return nullptr;
  return static_cast<const OwnedNode<AreaRecord>*>(cursor_)->pointer;
}

void AreaSink::write(const char* bytes, std::size_t length) {
  if (ownedOutput_ == nullptr) {
    // Write errors on standard output are not looked at: a full disk loses the report, not mail.
    (void)output_->putBytes(bytes, length);
    return;
  }
  // The Output file gets whole lines, each in one write, so that a crash between two writes
  // never leaves half a line in the tosser's configuration.
  if (outputFailed_) return;
  // In a CR LF file every line feed that comes without its CR gets one.
  std::size_t added = 0;
  if (outputCrLf_) {
    for (std::size_t i = 0; i < length; ++i) {
      if (bytes[i] != '\n') continue;
      const char before = i > 0 ? bytes[i - 1] : (pendingLength_ > 0 ? pendingLine_[pendingLength_ - 1] : 0);
      if (before != '\r') ++added;
    }
  }
  if (pendingLength_ + length + added > pendingCapacity_) {
    std::size_t grown = pendingCapacity_ < 256 ? 256 : pendingCapacity_;
    while (grown < pendingLength_ + length + added) grown *= 2;
    auto* moved = static_cast<char*>(coreReallocate(pendingLine_, grown));
    if (moved == nullptr) {
      // The line cannot be put together: rather no report than one without that line.
      outputFailed_ = true;
      outputOutOfMemory_ = true;
      return;
    }
    pendingLine_ = moved;
    pendingCapacity_ = grown;
  }
  if (added == 0) {
    if (length > 0) std::memcpy(pendingLine_ + pendingLength_, bytes, length);
    pendingLength_ += length;
  } else {
    for (std::size_t i = 0; i < length; ++i) {
      if (bytes[i] == '\n' && (pendingLength_ == 0 || pendingLine_[pendingLength_ - 1] != '\r')) {
        pendingLine_[pendingLength_++] = '\r';
      }
      pendingLine_[pendingLength_++] = bytes[i];
    }
  }
  if (pendingLength_ == 0 || pendingLine_[pendingLength_ - 1] != '\n') return;
  const std::uint64_t refusedBefore = allocationFailures();
  if (ownedOutput_->putBytes(pendingLine_, pendingLength_) < 0 || !ownedOutput_->flush() ||
      ownedOutput_->inError()) {
    outputFailed_ = true;
    // The file's buffer could not be had: no disk fault, and the console should say which.
    if (allocationFailures() != refusedBefore) outputOutOfMemory_ = true;
  }
  pendingLength_ = 0;
}

AreaSink::OutputOutcome AreaSink::finishOutput() {
  if (ownedOutput_ == nullptr) return OutputOutcome::written;
  if (!outputFailed_ && pendingLength_ > 0) {
    // Every print ends with a newline, so nothing should wait here; written all the same.
    if (ownedOutput_->putBytes(pendingLine_, pendingLength_) < 0) outputFailed_ = true;
    pendingLength_ = 0;
  }
  if (!outputFailed_ && ownedOutput_->flush() && !ownedOutput_->inError()) return OutputOutcome::written;
  outputFailed_ = true;
  // The stream is in error and writes nothing more, so cutting under it is safe.
  switch (ownedOutput_->withdrawAppended()) {
    case FileStream::Withdrawal::all: return OutputOutcome::restored;
    case FileStream::Withdrawal::lastRun:
    case FileStream::Withdrawal::none: return OutputOutcome::shared;
    case FileStream::Withdrawal::failed: break;
  }
  return OutputOutcome::damaged;
}

void AreaSink::rememberNumber(std::uint32_t tagNumber, AreaRecord* first) {
  if (tagNumber == kUnnumberedTag) return;
  if (tagNumber >= numbersHeld_) {
    std::size_t held = numbersHeld_ < 64 ? 64 : numbersHeld_;
    while (held <= tagNumber) held *= 2;
    auto* grown = static_cast<AreaRecord**>(coreReallocate(firstByNumber_, held * sizeof(AreaRecord*)));
    if (grown == nullptr) return;
    for (std::size_t i = numbersHeld_; i < held; ++i) grown[i] = nullptr;
    firstByNumber_ = grown;
    numbersHeld_ = held;
  }
  firstByNumber_[tagNumber] = first;
}

bool AreaSink::tally(std::string_view key, const FtnAddress& sender, const UplinkEntry* uplink,
                     std::uint32_t tagNumber) {
  tallyOutOfMemory_ = false;
  // The first record of a tag never changes once there is one, so its number leads to it.
  AreaRecord* head = tagNumber < numbersHeld_ ? firstByNumber_[tagNumber] : nullptr;
  AreaRecord** first = nullptr;  // the index's entry, when the number did not lead there
  if (head == nullptr) {
    first = byTag_.find(key);
    if (first != nullptr && *first != nullptr) {
      head = *first;
      rememberNumber(tagNumber, head);
    }
  }
  const bool indexed = head != nullptr || first != nullptr;
  AreaRecord* last = nullptr;
  for (AreaRecord* record = head; record != nullptr; record = record->nextOfTag) {
    if (compareAddress(record->from, sender) == 0) {
      record->count = wrappedAdd(record->count, 1);
      return false;
    }
    last = record;
  }
  if (!DynString::fits(key.size())) return false;

  auto* record = new AreaRecord;
  if (record == nullptr) {
    tallyOutOfMemory_ = true;
    return false;
  }
  record->from = sender;
  record->tag = DynString(key.data(), static_cast<std::ptrdiff_t>(key.size()));
  record->uplink = uplink;
  record->count = 1;
  // The index entry first: a record in the list that the index cannot find would be counted
  // again as a new one by the next message of its tag.
  if (!record->tag.ok() || (!indexed && byTag_.insert(key, record) == nullptr)) {
    delete record;
    tallyOutOfMemory_ = true;
    return false;
  }
  if (!appendOwned(records_, record)) {  // it deleted the record
    if (!indexed) {
      // The index entry just made points at nothing now; a tag without records has none.
      *byTag_.find(key) = nullptr;
    }
    tallyOutOfMemory_ = true;
    return false;
  }
  if (last != nullptr) last->nextOfTag = record;
  else if (first != nullptr) *first = record;
  if (head == nullptr) rememberNumber(tagNumber, record);
  return true;
}

bool AreaSink::openOutputFile(const char* path) {
  auto* file = new FileStream(path, FileStream::kDefaultBufferSize);
  if (file == nullptr) return false;
  if (!file->open(FileStream::kOpenAppend)) {
    delete file;
    return false;
  }
  // The tosser's configuration keeps one kind of line end, whichever it was written with.
  // The look back leaves the file's position at its end, where the stream expects it.
  const std::int64_t end = core_io::seekFile(file->handle(), 0, core_io::kFromEnd);
  outputCrLf_ = end >= 0 && endsLinesWithCrLf(file->handle(), end);
  // Another program may append meanwhile: the position goes back to the end as it is now.
  if (end < 0 || core_io::seekFile(file->handle(), 0, core_io::kFromEnd) < 0) {
    delete file;
    return false;
  }
  pendingLength_ = 0;
  outputFailed_ = false;
  outputOutOfMemory_ = false;
  delete ownedOutput_;
  ownedOutput_ = file;
  output_ = file;
  return true;
}

}  // namespace quarix
