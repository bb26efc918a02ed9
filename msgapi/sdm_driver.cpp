// sdm_driver.cpp: the *.MSG driver's table of area and message operations, and its opener.
//
// Every entry checks its handle (MERR_BADH), sets msgapierr (MERR_NONE on success) and
// answers the failure value of its kind: -1, (dword)-1, 0 or null.
#include "drivers.h"
#include "sdm_handles.h"

namespace {

using sdm::SdmArea;
using sdm::SdmMessage;

extern const ApiFuncs kSdmApi;

SdmArea* area(HAREA a) {
  SdmArea* sa = SdmArea::from(a, &kSdmApi);
  if (!sa) msgapierr = MERR_BADH;
  return sa;
}

SdmMessage* message(HMSG m) {
  SdmMessage* sm = SdmMessage::from(m);
  if (!sm || m->sq->api != &kSdmApi) {
    msgapierr = MERR_BADH;
    return nullptr;
  }
  return sm;
}

sword answer(word err) {
  msgapierr = err;
  return err == MERR_NONE ? 0 : -1;
}

sword sdmCloseArea(HAREA a) {
  SdmArea* sa = area(a);
  if (!sa) return -1;
  return sa->closeAndDestroy() ? 0 : -1;
}

HMSG sdmOpenMsg(HAREA a, word mode, dword n) {
  SdmArea* sa = area(a);
  if (!sa) return nullptr;
  return sa->openMessage(mode, n);
}

sword sdmCloseMsg(HMSG m) {
  SdmMessage* sm = message(m);
  if (!sm) return -1;
  return sm->closeAndDestroy() ? 0 : -1;
}

dword sdmReadMsg(HMSG m, XMSG* x, dword ofs, dword bytes, byte* text, dword clen, byte* ctrl) {
  SdmMessage* sm = message(m);
  if (!sm) return static_cast<dword>(-1);
  return sm->read(x, ofs, bytes, text, clen, ctrl);
}

sword sdmWriteMsg(HMSG m, word append, const XMSG* x, const byte* text, dword textlen, dword totlen,
                  dword clen, const byte* ctrl) {
  SdmMessage* sm = message(m);
  if (!sm) return -1;
  return answer(sm->write(append, x, text, textlen, totlen, clen, ctrl));
}

sword sdmKillMsg(HAREA a, dword n) {
  SdmArea* sa = area(a);
  if (!sa) return -1;
  return answer(sa->kill(n));
}

sword sdmLock(HAREA a) {
  SdmArea* sa = area(a);
  if (!sa) return -1;
  return answer(sa->lock());
}

sword sdmUnlock(HAREA a) {
  SdmArea* sa = area(a);
  if (!sa) return -1;
  return answer(sa->unlock());
}

sword sdmSetCurPos(HMSG m, dword pos) {
  SdmMessage* sm = message(m);
  if (!sm) return -1;
  sm->setPos(pos);
  return answer(MERR_NONE);
}

dword sdmGetCurPos(HMSG m) {
  SdmMessage* sm = message(m);
  if (!sm) return static_cast<dword>(-1);
  msgapierr = MERR_NONE;
  return sm->pos();
}

UMSGID sdmMsgnToUid(HAREA a, dword n) {
  SdmArea* sa = area(a);
  if (!sa) return 0;
  UMSGID uid = sa->dir.uidAt(n);  // the file number
  msgapierr = uid == 0 ? MERR_NOENT : MERR_NONE;
  return uid;
}

dword sdmUidToMsgn(HAREA a, UMSGID uid, word type) {
  SdmArea* sa = area(a);
  if (!sa) return 0;
  if (type > UID_PREV) {
    msgapierr = MERR_BADA;
    return 0;
  }
  dword n = sa->dir.findUid(uid, type);
  msgapierr = n == 0 ? MERR_NOENT : MERR_NONE;
  return n;
}

dword sdmGetHighWater(HAREA a) {
  SdmArea* sa = area(a);
  if (!sa) return static_cast<dword>(-1);
  msgapierr = MERR_NONE;
  return sa->pub.high_water;
}

sword sdmSetHighWater(HAREA a, dword n) {
  SdmArea* sa = area(a);
  if (!sa) return -1;
  if (n > sa->dir.count()) return answer(MERR_NOENT);
  // Kept in 1.msg as a file number, so that kills and rescans do not move it.
  word err = sa->dir.setHighWater(n == 0 ? 0 : sa->dir.uidAt(n));
  sa->publish();
  return answer(err);
}

dword sdmGetTextLen(HMSG m) {
  SdmMessage* sm = message(m);
  if (!sm) return static_cast<dword>(-1);
  msgapierr = MERR_NONE;
  return sm->textLength();
}

dword sdmGetCtrlLen(HMSG m) {
  SdmMessage* sm = message(m);
  if (!sm) return static_cast<dword>(-1);
  msgapierr = MERR_NONE;
  return sm->controlLength();
}

UMSGID sdmGetNextUid(HAREA a) {
  SdmArea* sa = area(a);
  if (!sa) return 0;
  msgapierr = MERR_NONE;
  return sa->dir.nextUid();
}

const ApiFuncs kSdmApi = {
    sdmCloseArea, sdmOpenMsg,     sdmCloseMsg,     sdmReadMsg,    sdmWriteMsg,   sdmKillMsg,
    sdmLock,      sdmUnlock,      sdmSetCurPos,    sdmGetCurPos,  sdmMsgnToUid,  sdmUidToMsgn,
    sdmGetHighWater, sdmSetHighWater, sdmGetTextLen, sdmGetCtrlLen, sdmGetNextUid,
};

}  // namespace

HAREA sdmOpenArea(const char* path, word mode, word type) {
  SdmArea* sa = SdmArea::open(path, mode, type, &kSdmApi);
  return sa ? &sa->pub : nullptr;
}
