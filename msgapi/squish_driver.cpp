// squish_driver.cpp: the Squish driver's table of area and message operations, and its opener.
//
// Every entry checks its handle (MERR_BADH), sets msgapierr (MERR_NONE on success) and
// answers the failure value of its kind: -1, (dword)-1, 0 or null.
#include <cstring>

#include "drivers.h"
#include "squish_handles.h"

namespace {

using squish::SquishArea;
using squish::SquishMessage;

extern const ApiFuncs kSquishApi;

SquishArea* area(HAREA a) {
  SquishArea* sa = SquishArea::from(a, &kSquishApi);
  if (!sa) msgapierr = MERR_BADH;
  return sa;
}

SquishMessage* message(HMSG m) {
  SquishMessage* sm = SquishMessage::from(m);
  if (!sm || m->sq->api != &kSquishApi) {
    msgapierr = MERR_BADH;
    return nullptr;
  }
  return sm;
}

sword answer(word err) {
  msgapierr = err;
  return err == MERR_NONE ? 0 : -1;
}

sword sqCloseArea(HAREA a) {
  SquishArea* sa = area(a);
  if (!sa) return -1;
  return sa->closeAndDestroy() ? 0 : -1;
}

HMSG sqOpenMsg(HAREA a, word mode, dword n) {
  SquishArea* sa = area(a);
  if (!sa) return nullptr;
  return sa->openMessage(mode, n);
}

sword sqCloseMsg(HMSG m) {
  SquishMessage* sm = message(m);
  if (!sm) return -1;
  return sm->closeAndDestroy() ? 0 : -1;
}

dword sqReadMsg(HMSG m, XMSG* x, dword ofs, dword bytes, byte* text, dword clen, byte* ctrl) {
  SquishMessage* sm = message(m);
  if (!sm) return static_cast<dword>(-1);
  return sm->read(x, ofs, bytes, text, clen, ctrl);
}

sword sqWriteMsg(HMSG m, word append, const XMSG* x, const byte* text, dword textlen, dword totlen,
                 dword clen, const byte* ctrl) {
  SquishMessage* sm = message(m);
  if (!sm) return -1;
  return answer(sm->write(append, x, text, textlen, totlen, clen, ctrl));
}

sword sqKillMsg(HAREA a, dword n) {
  SquishArea* sa = area(a);
  if (!sa) return -1;
  return answer(sa->kill(n));
}

sword sqLock(HAREA a) {
  SquishArea* sa = area(a);
  if (!sa) return -1;
  word err = sa->base.lock();
  sa->publish();
  return answer(err);
}

sword sqUnlock(HAREA a) {
  SquishArea* sa = area(a);
  if (!sa) return -1;
  word err = sa->base.unlock();
  sa->publish();
  return answer(err);
}

sword sqSetCurPos(HMSG m, dword pos) {
  SquishMessage* sm = message(m);
  if (!sm) return -1;
  sm->setPos(pos);
  return answer(MERR_NONE);
}

dword sqGetCurPos(HMSG m) {
  SquishMessage* sm = message(m);
  if (!sm) return static_cast<dword>(-1);
  msgapierr = MERR_NONE;
  return sm->pos();
}

UMSGID sqMsgnToUid(HAREA a, dword n) {
  SquishArea* sa = area(a);
  if (!sa) return 0;
  if (n == 0 || n > sa->base.count()) {
    msgapierr = MERR_NOENT;
    return 0;
  }
  msgapierr = MERR_NONE;
  return sa->base.index().at(n).umsgid;
}

dword sqUidToMsgn(HAREA a, UMSGID uid, word type) {
  SquishArea* sa = area(a);
  if (!sa) return 0;
  if (type > UID_PREV) {
    msgapierr = MERR_BADA;
    return 0;
  }
  dword n = sa->base.index().findUid(uid, type);
  msgapierr = n == 0 ? MERR_NOENT : MERR_NONE;
  return n;
}

dword sqGetHighWater(HAREA a) {
  SquishArea* sa = area(a);
  if (!sa) return static_cast<dword>(-1);
  msgapierr = MERR_NONE;
  // Stored as a UMSGID; answered as the number of the last message at or below it.
  return sa->base.index().findUid(sa->base.header().high_water, UID_PREV);
}

sword sqSetHighWater(HAREA a, dword n) {
  SquishArea* sa = area(a);
  if (!sa) return -1;
  if (n > sa->base.count()) return answer(MERR_NOENT);
  UMSGID uid = n == 0 ? 0 : sa->base.index().at(n).umsgid;
  word err = sa->base.beginChange();
  if (err == MERR_NONE) {
    err = sa->base.setHighWater(uid);
    word end = sa->base.endChange();
    if (err == MERR_NONE) err = end;
  }
  sa->publish();
  return answer(err);
}

dword sqGetTextLen(HMSG m) {
  SquishMessage* sm = message(m);
  if (!sm) return static_cast<dword>(-1);
  msgapierr = MERR_NONE;
  return sm->textLength();
}

dword sqGetCtrlLen(HMSG m) {
  SquishMessage* sm = message(m);
  if (!sm) return static_cast<dword>(-1);
  msgapierr = MERR_NONE;
  return sm->controlLength();
}

UMSGID sqGetNextUid(HAREA a) {
  SquishArea* sa = area(a);
  if (!sa) return 0;
  if (sa->base.refresh()) sa->publish();
  msgapierr = MERR_NONE;
  return sa->base.header().uid;
}

const ApiFuncs kSquishApi = {
    sqCloseArea, sqOpenMsg,     sqCloseMsg,     sqReadMsg,      sqWriteMsg,    sqKillMsg,
    sqLock,      sqUnlock,      sqSetCurPos,    sqGetCurPos,    sqMsgnToUid,   sqUidToMsgn,
    sqGetHighWater, sqSetHighWater, sqGetTextLen, sqGetCtrlLen, sqGetNextUid,
};

}  // namespace

HAREA squishOpenArea(const char* path, word mode, word type) {
  SquishArea* sa = SquishArea::open(path, mode, type, &kSquishApi);
  return sa ? &sa->pub : nullptr;
}
