// area_sink.cpp: the tally and the output of the area sinks.
#include "driver/area_sink.h"

#include <cstring>
#include <new>

AreaSink::AreaSink() : output_(&standardOutput()) {}

AreaSink::~AreaSink() {
  // The file stream flushes and closes as it goes; standard output is the run's and stays.
  delete ownedOutput_;
  output_ = nullptr;
  byTag_.clear();
  clear(records_);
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
  pendingLine_.append(bytes, length);
  if (pendingLine_.empty() || pendingLine_.back() != '\n') return;
  if (ownedOutput_->putBytes(pendingLine_.data(), pendingLine_.size()) < 0 || !ownedOutput_->flush() ||
      ownedOutput_->inError()) {
    outputFailed_ = true;
  }
  pendingLine_.clear();
}

AreaSink::OutputOutcome AreaSink::finishOutput() {
  if (ownedOutput_ == nullptr) return OutputOutcome::written;
  if (!outputFailed_ && !pendingLine_.empty()) {
    // Every print ends with a newline, so nothing should wait here; written all the same.
    if (ownedOutput_->putBytes(pendingLine_.data(), pendingLine_.size()) < 0) outputFailed_ = true;
    pendingLine_.clear();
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

bool AreaSink::tally(const char* tag, const FtnAddress& sender, const UplinkEntry* uplink) {
  const std::string_view key(tag);
  std::vector<AreaRecord*>* found = byTag_.find(key);
  if (found != nullptr) {
    for (AreaRecord* record : *found) {
      if (compareAddress(record->from, sender) == 0) {
        record->count = wrappedAdd(record->count, 1);
        return false;
      }
    }
  }
  if (!DynString::fits(key.size())) return false;

  auto* record = new (std::nothrow) AreaRecord;
  if (record == nullptr) return false;
  record->from = sender;
  record->tag = DynString(tag, static_cast<std::ptrdiff_t>(key.size()));
  record->uplink = uplink;
  record->count = 1;
  if (!record->tag.ok()) {
    delete record;
    return false;
  }
  if (!appendOwned(records_, record)) return false;  // it deleted the record
  if (found == nullptr) found = &byTag_.insert(key, {});
  found->push_back(record);
  return true;
}

bool AreaSink::openOutputFile(const char* path) {
  auto* file = new (std::nothrow) FileStream(path, FileStream::kDefaultBufferSize);
  if (file == nullptr) return false;
  if (!file->open(FileStream::kOpenAppend)) {
    delete file;
    return false;
  }
  pendingLine_.clear();
  outputFailed_ = false;
  delete ownedOutput_;
  ownedOutput_ = file;
  output_ = file;
  return true;
}
