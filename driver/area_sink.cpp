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
  // Write errors of the report are not looked at: a full disk loses the report, not mail.
  (void)output_->putBytes(bytes, length);
}

bool AreaSink::tally(const char* tag, const FtnAddress& sender, const UplinkEntry* uplink) {
  const std::string_view key(tag);
  auto found = byTag_.find(key);
  if (found != byTag_.end()) {
    for (AreaRecord* record : found->second) {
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
  if (found == byTag_.end()) found = byTag_.emplace(std::string(key), std::vector<AreaRecord*>{}).first;
  found->second.push_back(record);
  return true;
}

bool AreaSink::openOutputFile(const char* path) {
  auto* file = new (std::nothrow) FileStream(path, FileStream::kDefaultBufferSize);
  if (file == nullptr) return false;
  if (!file->open(FileStream::kOpenAppend) || file->seek(0, 2) < 0) {
    delete file;
    return false;
  }
  delete ownedOutput_;
  ownedOutput_ = file;
  output_ = file;
  return true;
}
