// squish_handles.cpp: area cursor bookkeeping and the open-message operations of the driver.
#include "squish_handles.h"

#include <cstring>

#include "le_bytes.h"
#include "xmsg_codec.h"

namespace squish {
namespace {

// Errors that concern one message only: a walk with MSGNUM_NEXT/PREV steps over it.
bool perMessageError(word e) {
  return e == MERR_NOENT || e == MERR_BADF || e == MERR_BADMSG || e == MERR_BADA || e == MERR_SHARE;
}

}  // namespace

// ---- area --------------------------------------------------------------------------------

SquishArea* SquishArea::open(const char* path, word mode, word type, const ApiFuncs* api) {
  return create(type, api, [&](SquishArea& a) { return a.base.open(path, mode); });
}

bool SquishArea::closeAndDestroy() {
  bool ok = true;
  while (SquishMessage* m = messages_.first()) {
    if (!m->closeAndDestroy()) ok = false;
  }
  word err = base.close();
  destroy();
  if (!ok) {
    msgapierr = MERR_EOPEN;
    return false;
  }
  msgapierr = err;
  return err == MERR_NONE;
}

void SquishArea::publish() {
  const SquishIndex& idx = base.index();
  // A caller may set cur_msg itself (0 to walk again from the start): take it as the new
  // position before re-mapping, and as the start of a new walk.
  if (pub.cur_msg != publishedCur_) {
    standOn(pub.cur_msg <= idx.size() ? pub.cur_msg : idx.size());
    walked_.restart(0);
  }
  // A base whose damage the repair refused is told with the count it claims, so that a walk
  // that reaches the damage comes up short instead of looking complete.
  pub.num_msg = base.claimedCount();
  pub.high_msg = pub.num_msg;
  // Positions move with kills and with other processes' changes; the UMSGID does not.  The
  // entry the cursor stood on is asked first: where it still names the same frame under the
  // same UMSGID the position is right, also in an index whose UMSGIDs repeat, where the
  // look-up by UMSGID would answer the first of them.
  if (curUid_ != 0) {
    dword at = pub.cur_msg;
    bool still = false;
    if (at >= 1 && at <= idx.size()) {
      const IndexEntry e = idx.at(at);
      still = e.umsgid == curUid_ && e.ofs == curOfs_;
    }
    if (!still) pub.cur_msg = idx.findUid(curUid_, UID_PREV);
  } else if (pub.cur_msg > idx.size()) {
    pub.cur_msg = idx.size();
  }
  // No UMSGID is 0: a high-water mark never set names no message.
  const UMSGID highWater = base.header().high_water;
  pub.high_water = highWater != 0 ? idx.findUid(highWater, UID_PREV) : 0;
  pub.locked = base.userLocked() ? 1 : 0;
  publishedCur_ = pub.cur_msg;
}

void SquishArea::standOn(dword n) {
  const SquishIndex& idx = base.index();
  IndexEntry e = n >= 1 && n <= idx.size() ? idx.at(n) : IndexEntry{};
  setCurrent(n, n >= 1 && n <= idx.size() ? e.umsgid : 0, n >= 1 && n <= idx.size() ? e.ofs : 0);
}

word SquishArea::kill(dword n) {
  publish();
  if (base.unreachable(n)) return MERR_BADF;
  if (n == 0 || n > base.count()) return MERR_NOENT;
  // The caller names the message by its number as it last saw it; taking the lock may reload
  // the index (and a repair renumber it), so the kill goes by the UMSGID and the frame it
  // had then.
  const IndexEntry named = base.index().at(n);
  const UMSGID uid = named.umsgid;
  const dword ofs = named.ofs;
  std::uint64_t generation = base.generation();
  dword cur = pub.cur_msg;
  word err = base.beginChange();
  if (err != MERR_NONE) {
    publish();
    return err;
  }
  dword now = base.generation() == generation ? n : base.findMessage(uid, ofs);
  err = now == 0 ? MERR_NOENT : base.killMessage(now);
  bool sameIndex = base.generation() == generation;
  word end = base.endChange();
  if (err == MERR_NONE) {
    messages_.markKilled(uid);
    err = end;
    // Killing the current message (or one before it) leaves the cursor on the message before,
    // so MSGNUM_NEXT yields the message that followed the killed one.  While the index is the
    // one the cursor was placed in, that is one position back, whatever the UMSGIDs say;
    // after a reload cur_msg follows curUid_.
    if (sameIndex && now <= cur) standOn(cur - 1);
  }
  publish();
  return err;
}

HMSG SquishArea::openMessage(word mode, dword n) {
  if (HMSG created = nullptr; openNewOrRefuse(mode, n, created)) return created;
  publish();
  int step = 0;
  dword target = n;
  if (n == MSGNUM_CUR) target = pub.cur_msg;
  else if (n == MSGNUM_NEXT) { target = pub.cur_msg + 1; step = 1; }
  else if (n == MSGNUM_PREV) { target = pub.cur_msg - 1; step = -1; }
  // A walk is a run of opens in one direction, from the message an open by number (or of
  // the current one) stood on; that open, or a turn, begins a new one.
  if (step == 0 || (walked_.direction() != 0 && walked_.direction() != step)) walked_.restart(step);
  else walked_.turnTo(step);

  SquishMessage* m = SquishMessage::create(this, mode);
  if (!m) return nullptr;
  m->adoptPrefix(takeSparePrefix());
  bool refreshed = base.userLocked();  // under MsgLock our copy is current by definition
  word err = MERR_NOENT;
  for (;;) {
    if (target == 0 || target > base.count()) {
      // The end of the base as we knew it: another process may have appended since.
      if (!refreshed && step >= 0) {
        refreshed = true;
        if (base.refresh()) {
          publish();
          if (step > 0) target = pub.cur_msg + 1;
          continue;
        }
      }
      // A number the damaged base counts but cannot reach is damage, not the end of the
      // area: a walk stops there with the code of the damage.
      err = base.unreachable(target) ? MERR_BADF : MERR_NOENT;
      break;
    }
    const IndexEntry entry = base.index().at(target);  // looked up once for the step
    if (step != 0 && walked_.contains(entry.ofs)) {
      // The index leads back to a frame this walk has yielded (a repeated UMSGID or entry):
      // it is stepped over like a damaged message, so the walk always moves on.
      err = MERR_BADF;
      target = step > 0 ? target + 1 : target - 1;
      continue;
    }
    bool stale = false;
    err = m->load(entry, stale);
    if (stale && !refreshed) {
      refreshed = true;
      if (base.refresh()) {
        publish();
        if (step > 0) target = pub.cur_msg + 1;
        else if (step < 0) target = pub.cur_msg - 1;
        else target = n == MSGNUM_CUR ? pub.cur_msg : n;
        continue;
      }
    }
    if (err == MERR_NONE) break;
    if (step == 0 || !perMessageError(err)) break;
    target = step > 0 ? target + 1 : target - 1;  // a damaged message does not end a walk
  }
  if (err == MERR_NONE && !walked_.add(m->frameOffset())) err = MERR_NOMEM;
  if (err != MERR_NONE) {
    (void)m->closeAndDestroy();  // a read handle: nothing to commit
    msgapierr = err;
    return nullptr;
  }
  // Nothing of the counts changed since the last publish (a refresh publishes at once), and
  // the new position names the entry the message was loaded from: publishing again would
  // only recompute what the MSGA already says.
  setCurrent(target, m->uid(), m->frameOffset());
  msgapierr = MERR_NONE;
  return &m->pub;
}

// ---- message -----------------------------------------------------------------------------

bool SquishMessage::closeAndDestroy() {
  word err = MERR_NONE;
  if (mode_ == MOPEN_CREATE && started_ && !committed_ && !killed_) err = commit();
  area_->keepSparePrefix(prefix_);
  area_->keepSpareFrame(frame_);
  return destroy(err);
}

word SquishMessage::load(const IndexEntry& e, bool& stale) {
  stale = false;
  word err = area_->base.readMessage(e, prefix_, view_);
  if (err != MERR_NONE) {
    stale = err != MERR_NOMEM;
    return err;
  }
  // The frame must be the message the index names; a mismatch means our index is old.  Only
  // the XMSG's attr and umsgid fields are needed for that.
  const unsigned char* xmsg = prefix_.data() + area_->base.frameHeaderSize();
  if ((le::get32(xmsg + xmsg_codec::kAttrOffset) & MSGUID) &&
      le::get32(xmsg + xmsg_codec::kUmsgidOffset) != e.umsgid) {
    stale = true;
  }
  uid_ = e.umsgid;
  viewLoaded_ = true;
  killed_ = false;
  curPos_ = 0;
  writePos_ = 0;
  return MERR_NONE;
}

word SquishMessage::reloadView() {
  dword n = area_->base.index().findUid(uid_, UID_EXACT);
  if (n == 0) return MERR_NOENT;
  bool stale = false;
  return load(area_->base.index().at(n), stale);
}

dword SquishMessage::read(XMSG* header, dword offset, dword bytes, byte* text, dword clen, byte* ctrl) {
  if (mode_ == MOPEN_CREATE || mode_ == MOPEN_WRITE) {
    msgapierr = MERR_EACCES;
    return static_cast<dword>(-1);
  }
  if (killed_ || !viewLoaded_) {
    msgapierr = MERR_NOENT;
    return static_cast<dword>(-1);
  }
  std::size_t hs = area_->base.frameHeaderSize();
  const unsigned char* body = prefix_.data() + hs;
  if (header) {
    // Decoded straight into the caller's record (packed, so any address will do).
    xmsg_codec::decode(body, *header);
    // The UMSGID belongs to the library: a copied header takes its new area's own.
    header->attr = header->attr & ~MSGUID;
    header->umsgid = 0;
  }
  if (ctrl && clen > 0) {
    dword n = clen < view_.clen ? clen : view_.clen;
    std::memcpy(ctrl, body + XMSG_SIZE, n);  // readMessage put all of it in the prefix
    if (clen > n) ctrl[n] = 0;  // a terminator after the bytes, where the room allows
  }
  dword got = 0;
  if (text && bytes > 0) {
    dword textLen = view_.textLength;
    if (offset < textLen) {
      dword n = bytes < textLen - offset ? bytes : textLen - offset;
      std::size_t textStart = XMSG_SIZE + view_.clen;  // within the body
      std::size_t inPrefix = view_.prefixBytes > hs + textStart ? view_.prefixBytes - hs - textStart : 0;
      std::size_t fromPrefix = 0;
      if (offset < inPrefix) {
        fromPrefix = inPrefix - offset < n ? inPrefix - offset : n;
        std::memcpy(text, body + textStart + offset, fromPrefix);
      }
      if (fromPrefix < n) {
        word err = area_->base.readBody(view_, textStart + offset + fromPrefix, text + fromPrefix, n - fromPrefix);
        if (err != MERR_NONE) {
          msgapierr = err;
          return static_cast<dword>(-1);
        }
      }
      got = n;
    }
    if (bytes > got) text[got] = 0;
    curPos_ = offset + got;
  }
  msgapierr = MERR_NONE;
  return got;
}

dword SquishMessage::textLength() const {
  if (mode_ == MOPEN_CREATE && !committed_) return createText_;
  return viewLoaded_ ? view_.textLength : 0;
}

dword SquishMessage::controlLength() const {
  if (mode_ == MOPEN_CREATE && !committed_) return createClen_;
  return viewLoaded_ ? view_.clen : 0;
}

word SquishMessage::beginCreate(const XMSG* header, dword textlen, dword totlen, dword clen, const byte* ctrl,
                                bool textLent) {
  if (!header) return MERR_BADA;  // the first write of a new message must carry its header
  if (totlen < textlen) totlen = textlen;
  if (!ctrl) clen = 0;
  std::uint64_t frameLength = static_cast<std::uint64_t>(XMSG_SIZE) + clen + totlen;
  if (frameLength > kMaxFileSize - kBaseHeaderSize - kFrameHeaderSize) return MERR_TOOBIG;
  const std::size_t need = kFrameHeaderSize + static_cast<std::size_t>(frameLength);
  if (frame_.size() < need) frame_ = area_->takeSpareFrame();
  if (frame_.size() < need && !frame_.resize(need)) return MERR_NOMEM;
  // A text that is lent fills the whole rest of the frame (or is copied into it) and the frame
  // header is written whole by the append: only a frame filled piece by piece starts zeroed.
  if (!textLent) std::memset(frame_.data(), 0, need);
  unsigned char* body = frame_.data() + kFrameHeaderSize;
  xmsg_codec::encode(*header, body);
  if (clen > 0) std::memcpy(body + XMSG_SIZE, ctrl, clen);
  createClen_ = clen;
  createTotal_ = totlen;
  createText_ = 0;
  started_ = true;
  return MERR_NONE;
}

word SquishMessage::commit(const byte* text) {
  SquishBase& base = area_->base;
  word err = base.beginChange();
  if (err != MERR_NONE) {
    // Nothing written yet: a later write or close may retry, from the frame, so a lent text
    // goes into it now.
    if (text) std::memcpy(frame_.data() + kFrameHeaderSize + XMSG_SIZE + createClen_, text, createText_);
    return err;
  }
  // From here on a failure may have left the message linked (the repair then keeps it): it
  // is never committed a second time.
  committed_ = true;
  dword msgLength = static_cast<dword>(XMSG_SIZE) + createClen_ + createText_;
  dword frameLength = static_cast<dword>(XMSG_SIZE) + createClen_ + createTotal_;
  UMSGID uid = 0;
  err = base.appendMessage(frame_.data(), msgLength, frameLength, createClen_, uid, text);
  word end = base.endChange();
  if (err == MERR_NONE) err = end;
  area_->publish();
  if (err != MERR_NONE) {
    killed_ = true;  // the handle no longer names a message it can rewrite
    return err;
  }
  uid_ = uid;
  area_->keepSpareFrame(frame_);  // the base took the frame's bytes
  return MERR_NONE;
}

word SquishMessage::write(word append, const XMSG* header, const byte* text, dword textlen,
                          dword totlen, dword clen, const byte* ctrl) {
  if (mode_ == MOPEN_READ) return MERR_EACCES;
  if (killed_) return MERR_NOENT;
  if (mode_ == MOPEN_CREATE && !committed_) {
    if (!started_) {
      // A whole message in one call (a copy, a tossed message) lends its text to the append,
      // which copies it once, into the batch, instead of into the frame first.
      const bool whole = header && text && textlen > 0 && textlen >= totlen;
      word err = beginCreate(header, textlen, totlen, clen, ctrl, whole);
      if (err != MERR_NONE) return err;
      if (whole) {
        createText_ = createTotal_;  // text beyond the declared total is dropped; here there is none
        return commit(text);
      }
    } else {
      unsigned char* body = frame_.data() + kFrameHeaderSize;
      if (header) xmsg_codec::encode(*header, body);
      if (ctrl && clen > 0) std::memcpy(body + XMSG_SIZE, ctrl, clen < createClen_ ? clen : createClen_);
    }
    if (text && textlen > 0) {
      dword pos = append ? createText_ : 0;
      // Text beyond the declared total is dropped, as the format's writers do.
      dword room = createTotal_ > pos ? createTotal_ - pos : 0;
      dword n = textlen < room ? textlen : room;
      std::memcpy(frame_.data() + kFrameHeaderSize + XMSG_SIZE + createClen_ + pos, text, n);
      if (pos + n > createText_) createText_ = pos + n;
    }
    // Complete: written now, in one piece.  Otherwise at CloseMsg, with what arrived.
    if (createText_ >= createTotal_) return commit();
    return MERR_NONE;
  }
  return rewrite(append, header, text, textlen, clen, ctrl);
}

word SquishMessage::rewrite(word append, const XMSG* header, const byte* text, dword textlen,
                            dword clen, const byte* ctrl) {
  SquishBase& base = area_->base;
  word err = base.beginChange();
  if (err != MERR_NONE) return err;
  err = reloadView();  // the frame as it is now, under the lock
  if (err == MERR_NONE && ctrl && clen > view_.clen) err = MERR_TOOBIG;
  dword pos = append ? writePos_ : 0;
  if (err == MERR_NONE && text && textlen > 0 &&
      static_cast<std::uint64_t>(XMSG_SIZE) + view_.clen + pos + textlen > view_.msgLength) {
    err = MERR_TOOBIG;
  }
  if (err == MERR_NONE && header) {
    XMSG x;
    std::memcpy(&x, header, sizeof x);
    x.attr = x.attr | MSGUID;
    x.umsgid = uid_;
    unsigned char raw[XMSG_SIZE];
    xmsg_codec::encode(x, raw);
    dword hash = indexHash(x);
    err = base.rewriteMessage(uid_, view_.ofs, 0, raw, sizeof raw, &hash);
  }
  if (err == MERR_NONE && ctrl && clen > 0) {
    // A shorter control block is written as it is; the stored length stays.
    err = base.rewriteMessage(uid_, view_.ofs, XMSG_SIZE, ctrl, clen, nullptr);
  }
  if (err == MERR_NONE && text && textlen > 0) {
    err = base.rewriteMessage(uid_, view_.ofs, XMSG_SIZE + view_.clen + pos, text, textlen, nullptr);
    if (err == MERR_NONE) writePos_ = pos + textlen;
  }
  word end = base.endChange();
  if (err == MERR_NONE) err = end;
  if (err == MERR_NONE) {
    dword keep = writePos_;
    err = reloadView();
    writePos_ = keep;
  }
  area_->publish();
  return err;
}

}  // namespace squish
