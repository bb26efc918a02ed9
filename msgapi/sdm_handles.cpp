// sdm_handles.cpp: cursor bookkeeping, reading, creating and rewriting *.MSG messages.
#include "sdm_handles.h"

#include <cstring>
#include <utility>

#include "le_bytes.h"
#include "platform_file.h"
#include "sdm_format.h"
#include "sdm_kludges.h"

namespace sdm {
namespace {

// Errors that concern one message only: a walk with MSGNUM_NEXT/PREV steps over it.
bool perMessageError(word e) { return e == MERR_NOENT || e == MERR_BADF || e == MERR_EACCES; }

std::size_t upToNul(const unsigned char* p, std::size_t n) {
  if (!p) return 0;
  const void* nul = std::memchr(p, 0, n);
  return nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - p) : n;
}

}  // namespace

// ---- area --------------------------------------------------------------------------------

SdmArea* SdmArea::open(const char* path, word mode, word type, const ApiFuncs* api) {
  return create(type, api, [&](SdmArea& a) { return a.dir.open(path, mode, a.echo()); });
}

bool SdmArea::closeAndDestroy() {
  // Closing under open messages would leave their handles dangling; the caller closes them.
  if (messages_.first()) {
    msgapierr = MERR_EOPEN;
    return false;
  }
  const word err = dir.finish();  // the open batches end here at the latest
  destroy();
  msgapierr = err;
  return err == MERR_NONE;
}

void SdmArea::publish() {
  pub.num_msg = dir.count();
  pub.high_msg = dir.count();  // message numbers are positions
  pub.cur_msg = dir.countAtOrBelow(curUid_);
  pub.high_water = dir.highWater() ? dir.countAtOrBelow(dir.highWater()) : 0;
  pub.locked = lockDepth_ > 0 ? 1 : 0;
}

word SdmArea::kill(dword n) {
  if (n == 0 || n > dir.count()) return MERR_NOENT;
  const dword told = dir.uidAt(n);
  word err = dir.remove(n, lockDepth_ > 0);
  // A batch of kills that failed to go out leaves its messages listed again, this one too.
  const dword uid = dir.publishedUid(told);
  if (dir.findUid(uid, UID_EXACT) == 0) messages_.markKilled(uid);
  // cur_msg follows curUid_: with the current message gone it names the one before.
  publish();
  return err;
}

word SdmArea::lock() {
  if (lockDepth_ == 0) {
    // No lock convention exists for *.MSG; what the lock buys is a fresh view of the
    // directory, with the messages other programs added since the open, after this
    // handle's own batches are on disk.
    word err = dir.finish();
    if (err == MERR_NONE) err = dir.rescan();
    if (err != MERR_NONE) {
      publish();
      return err;
    }
  }
  ++lockDepth_;
  publish();
  return MERR_NONE;
}

word SdmArea::unlock() {
  if (lockDepth_ == 0) return MERR_NOLOCK;
  --lockDepth_;
  // The lock is let go either way; a batch that failed to end is told here.
  const word err = lockDepth_ == 0 ? dir.finish() : MERR_NONE;
  publish();
  return err;
}

HMSG SdmArea::openMessage(word mode, dword n) {
  if (HMSG created = nullptr; openNewOrRefuse(mode, n, created)) return created;
  dir.publishBeforeReading();
  int step = 0;
  dword target = n;
  dword afterUid = curUid_;  // a forward walk continues above this file number
  if (n == MSGNUM_CUR) {
    target = curUid_ ? dir.findUid(curUid_, UID_EXACT) : 0;
  } else if (n == MSGNUM_NEXT) {
    target = dir.countAtOrBelow(curUid_) + 1;
    step = 1;
  } else if (n == MSGNUM_PREV) {
    target = curUid_ > 1 ? dir.countAtOrBelow(curUid_ - 1) : 0;
    step = -1;
  }
  SdmMessage* m = SdmMessage::create(this, mode);
  if (!m) return nullptr;
  bool rescanned = false;
  word err = MERR_NOENT;
  word steppedOver = MERR_NONE;  // why the last message this call stepped over did not read
  for (;;) {
    if (target == 0 || target > dir.count()) {
      // The end of the list as we knew it: another program may have added messages since.
      // Under MsgLock the view stays the one taken at the lock.
      if (step > 0 && !rescanned && lockDepth_ == 0) {
        rescanned = true;
        if (dir.rescan() == MERR_NONE) {
          target = dir.countAtOrBelow(afterUid) + 1;
          continue;
        }
      }
      // A walk that stepped over messages to get here ends for their reason: the area
      // holds them still, it only could not read them.
      err = steppedOver != MERR_NONE ? steppedOver : MERR_NOENT;
      break;
    }
    dword tried = dir.uidAt(target);
    err = m->load(target);
    if (err == MERR_NONE) break;
    // A name that is still there (a symbolic link to nothing) is a damaged entry, which a
    // walk steps over like any other, so that the caller sees the gap and can name it.
    if (err == MERR_NOENT && !dir.entryPresent(target)) {
      dir.forget(target);  // the file went away under us; the list closes the gap
      if (step == 0) break;
      if (step < 0) --target;
      continue;
    }
    if (step == 0 || !perMessageError(err)) break;
    steppedOver = err;
    afterUid = tried;
    if (step > 0) ++target; else --target;
  }
  if (err != MERR_NONE) {
    (void)m->closeAndDestroy();  // a read handle: nothing to publish
    publish();
    msgapierr = err;
    return nullptr;
  }
  curUid_ = m->uid();
  publish();
  msgapierr = MERR_NONE;
  return &m->pub;
}

// ---- message -----------------------------------------------------------------------------

bool SdmMessage::closeAndDestroy() {
  word err = MERR_NONE;
  if (mode_ == MOPEN_CREATE && started_ && !published_ && !abandoned_) err = publishNew();
  return destroy(err);
}

word SdmMessage::load(dword n) {
  loaded_ = false;
  mapi_mem::Buffer path;
  if (!area_->dir.pathOf(n, path)) return n == 0 || n > area_->dir.count() ? MERR_NOENT : MERR_NOMEM;
  // openFile refuses directories, devices and other non-regular entries.
  int fd = mapi_os::openFile(reinterpret_cast<const char*>(path.data()), mapi_os::kRead);
  if (fd < 0) {
    switch (mapi_os::lastError()) {
      case mapi_os::Error::noEntry: return MERR_NOENT;
      case mapi_os::Error::access: return MERR_EACCES;
      default: return MERR_BADF;
    }
  }
  std::int64_t size = mapi_os::fileSize(fd);
  word err = MERR_NONE;
  if (size < static_cast<std::int64_t>(kHeaderSize) || size > static_cast<std::int64_t>(kMaxFileSize)) {
    err = MERR_BADF;  // a header cut short (a crashed writer), or no message at all
  } else if (!file_.resize(static_cast<std::size_t>(size))) {
    err = MERR_NOMEM;
  } else {
    std::int64_t got = mapi_os::readAt(fd, 0, file_.data(), static_cast<std::size_t>(size));
    if (got < static_cast<std::int64_t>(kHeaderSize)) err = MERR_BADF;
    else fileLen_ = static_cast<std::size_t>(got);
  }
  (void)mapi_os::closeFile(fd);  // read-only: nothing to lose
  if (err != MERR_NONE) return err;
  err = parse();
  if (err != MERR_NONE) return err;
  uid_ = area_->dir.uidAt(n);
  killed_ = false;
  curPos_ = 0;
  return MERR_NONE;
}

word SdmMessage::parse() {
  decodeHeader(file_.data(), mapi_mem::defaultZone(), header_);
  const unsigned char* body = file_.data() + kHeaderSize;
  std::size_t bodyLen = fileLen_ - kHeaderSize;
  std::size_t rawLen = upToNul(body, bodyLen);
  // Old software ends the text at the end of the file, sometimes with a DOS EOF mark.
  if (rawLen == bodyLen && rawLen > 0 && body[rawLen - 1] == 0x1A) --rawLen;
  std::size_t textStart = 0;
  std::size_t clen = splitLeadingKludges(body, rawLen, nullptr, textStart);
  if (!ctrl_.resize(clen + 1)) return MERR_NOMEM;
  (void)splitLeadingKludges(body, rawLen, ctrl_.data(), textStart);  // same length as above
  ctrl_.data()[clen] = 0;
  ctrlLen_ = clen;
  textStart_ = kHeaderSize + textStart;
  textLen_ = rawLen - textStart;
  applyAddressKludges(ctrl_.data(), ctrlLen_, header_);
  loaded_ = true;
  return MERR_NONE;
}

dword SdmMessage::read(XMSG* header, dword offset, dword bytes, byte* text, dword clen, byte* ctrl) {
  if (mode_ == MOPEN_CREATE || mode_ == MOPEN_WRITE) {
    msgapierr = MERR_EACCES;
    return static_cast<dword>(-1);
  }
  if (killed_ || !loaded_) {
    msgapierr = MERR_NOENT;
    return static_cast<dword>(-1);
  }
  if (header) std::memcpy(static_cast<void*>(header), &header_, sizeof header_);
  if (ctrl && clen > 0) {
    std::size_t n = clen < ctrlLen_ + 1 ? clen : ctrlLen_ + 1;
    std::memcpy(ctrl, ctrl_.data(), n);  // the NUL comes along when there is room
  }
  dword got = 0;
  if (text && bytes > 0) {
    std::size_t total = textLen_ + 1;  // the text and its terminating NUL
    if (offset < total) {
      std::size_t n = bytes < total - offset ? bytes : total - offset;
      std::size_t fromFile = offset < textLen_ ? textLen_ - offset : 0;
      if (fromFile > n) fromFile = n;
      if (fromFile > 0) std::memcpy(text, file_.data() + textStart_ + offset, fromFile);
      if (n > fromFile) text[fromFile] = 0;
      got = static_cast<dword>(n);
    }
    if (bytes > got) text[got] = 0;
    curPos_ = offset + got;
  }
  msgapierr = MERR_NONE;
  return got;
}

dword SdmMessage::textLength() const {
  if (mode_ == MOPEN_CREATE && !published_) return static_cast<dword>(newTextLen_);
  return loaded_ ? static_cast<dword>(textLen_ + 1) : 0;
}

dword SdmMessage::controlLength() const {
  if (mode_ == MOPEN_CREATE && !published_) return static_cast<dword>(newCtrlLen_);
  return loaded_ ? static_cast<dword>(ctrlLen_ + 1) : 0;
}

word SdmMessage::build(const XMSG& header, const unsigned char* ctrl, std::size_t clen,
                       const unsigned char* text1, std::size_t len1, const unsigned char* text2,
                       std::size_t len2, mapi_mem::Buffer& out, std::size_t& outLen) const {
  // Readers stop at the first NUL: what lies after it is not part of the message.
  std::size_t t1 = upToNul(text1, len1);
  std::size_t t2 = t1 == len1 ? upToNul(text2, len2) : 0;
  bool echo = area_->echo();
  word defZone = mapi_mem::defaultZone();
  std::size_t lines = kludgeLines(header, ctrl, clen, echo, defZone, nullptr);
  std::uint64_t total = static_cast<std::uint64_t>(kHeaderSize) + lines + t1 + t2 + 1;
  if (total > kMaxFileSize) return MERR_TOOBIG;  // more than our own reader would take back
  if (!out.resize(static_cast<std::size_t>(total))) return MERR_NOMEM;
  unsigned char* p = out.data();
  encodeHeader(header, p);
  (void)kludgeLines(header, ctrl, clen, echo, defZone, p + kHeaderSize);  // sized above
  std::size_t pos = kHeaderSize + lines;
  if (t1) std::memcpy(p + pos, text1, t1);
  pos += t1;
  if (t2) std::memcpy(p + pos, text2, t2);
  pos += t2;
  p[pos++] = 0;
  outLen = pos;
  return MERR_NONE;
}

word SdmMessage::adoptFile(mapi_mem::Buffer& file, std::size_t len) {
  file_ = std::move(file);
  fileLen_ = len;
  return parse();
}

word SdmMessage::publishNew() {
  mapi_mem::Buffer file;
  std::size_t len = 0;
  word err = build(newHeader_, newCtrl_.data(), newCtrlLen_, newText_.data(), newTextLen_, nullptr, 0,
                   file, len);
  if (err != MERR_NONE) return err;
  dword uid = 0;
  err = area_->dir.create(file.data(), len, uid);
  area_->publish();
  if (err != MERR_NONE) return err;
  published_ = true;
  uid_ = uid;
  newText_ = mapi_mem::Buffer();
  newCtrl_ = mapi_mem::Buffer();
  // The handle now shows the message as it was stored.
  if (adoptFile(file, len) != MERR_NONE) loaded_ = false;
  return MERR_NONE;
}

word SdmMessage::write(word append, const XMSG* header, const byte* text, dword textlen,
                       dword totlen, dword clen, const byte* ctrl) {
  if (mode_ == MOPEN_READ) return MERR_EACCES;
  if (killed_ || abandoned_) return MERR_NOENT;
  if (mode_ != MOPEN_CREATE || published_) return rewrite(append, header, text, textlen, clen, ctrl);
  if (!started_ && !header) return MERR_BADA;  // the first write of a new message must carry its header
  word err = collect(append, header, text, textlen, totlen, clen, ctrl);
  // Complete: published now, so that the caller hears of a failure from this call.
  if (err == MERR_NONE && newTextLen_ >= newTotal_) err = publishNew();
  // A write that failed leaves a message the caller does not have whole (a part of it is
  // missing) and believes not stored: it is never published, not even by CloseMsg.
  if (err != MERR_NONE) abandoned_ = true;
  return err;
}

word SdmMessage::collect(word append, const XMSG* header, const byte* text, dword textlen,
                         dword totlen, dword clen, const byte* ctrl) {
  if (!started_) newTotal_ = totlen < textlen ? textlen : totlen;
  if (header) std::memcpy(&newHeader_, header, sizeof newHeader_);
  started_ = true;
  if (ctrl && clen > 0) {
    std::size_t n = upToNul(ctrl, clen);
    if (!newCtrl_.resize(n)) return MERR_NOMEM;
    if (n) std::memcpy(newCtrl_.data(), ctrl, n);
    newCtrlLen_ = n;
  }
  if (text && textlen > 0) {
    std::size_t pos = append ? newTextLen_ : 0;
    std::size_t end = pos + textlen;
    if (end > kMaxFileSize) return MERR_TOOBIG;
    if (newText_.size() < end && !newText_.resize(end)) return MERR_NOMEM;
    std::memcpy(newText_.data() + pos, text, textlen);
    if (end > newTextLen_) newTextLen_ = end;
  }
  return MERR_NONE;
}

word SdmMessage::rewrite(word append, const XMSG* header, const byte* text, dword textlen,
                         dword clen, const byte* ctrl) {
  SdmDirectory& dir = area_->dir;
  dir.publishBeforeReading();
  dword n = dir.findUid(uid(), UID_EXACT);
  if (n == 0) return MERR_NOENT;
  word err = load(n);  // the file as it is now
  if (err != MERR_NONE) return err;
  bool newText = text && textlen > 0;
  bool newCtrl = ctrl && clen > 0;
  if (!header && !newText && !newCtrl) return MERR_NONE;
  mapi_mem::Buffer file;
  std::size_t len = 0;
  if (!newText && !newCtrl) {
    // Only the header: the 190 bytes are rewritten in place and the text stays as it is.
    // (A changed zone or point therefore does not reach the kludges.)
    unsigned char raw[kHeaderSize];
    encodeHeader(*header, raw);
    std::memcpy(raw + 164, file_.data() + 164, 2);  // timesRead and cost are not in the XMSG
    std::memcpy(raw + 170, file_.data() + 170, 2);
    mapi_mem::Buffer path;
    if (!dir.pathOf(n, path)) return MERR_NOMEM;
    int fd = mapi_os::openFile(reinterpret_cast<const char*>(path.data()), mapi_os::kWrite);
    if (fd < 0) return mapi_os::lastError() == mapi_os::Error::noEntry ? MERR_NOENT : MERR_BADF;
    bool ok = mapi_os::writeAt(fd, 0, raw, sizeof raw);
    ok = mapi_os::closeFile(fd) && ok;
    if (!ok) return MERR_NODS;
    std::memcpy(file_.data(), raw, sizeof raw);
    return parse();
  }
  XMSG x;
  std::memcpy(&x, header ? header : &header_, sizeof x);
  const unsigned char* c = newCtrl ? ctrl : ctrl_.data();
  std::size_t cl = newCtrl ? clen : ctrlLen_;
  const unsigned char* oldText = file_.data() + textStart_;
  if (!newText) {
    err = build(x, c, cl, oldText, textLen_, nullptr, 0, file, len);
  } else if (append) {
    err = build(x, c, cl, oldText, textLen_, text, textlen, file, len);
  } else {
    err = build(x, c, cl, text, textlen, nullptr, 0, file, len);
  }
  if (err != MERR_NONE) return err;
  std::memcpy(file.data() + 164, file_.data() + 164, 2);
  std::memcpy(file.data() + 170, file_.data() + 170, 2);
  err = dir.replace(n, file.data(), len);
  if (err != MERR_NONE) return err;
  return adoptFile(file, len);
}

}  // namespace sdm
