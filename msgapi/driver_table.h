// driver_table.h: the table of area and message operations, made once for every driver.
//
// Every entry checks its handle (MERR_BADH), sets msgapierr (MERR_NONE on success) and
// answers the failure value of its kind: -1, (dword)-1, 0 or null.  A driver supplies its area
// and message classes and, in Ops, the operations whose meaning differs between formats:
//   static word lock(Area&);  static word unlock(Area&);
//   static UMSGID uidOf(Area&, dword n);                      0: no such message
//   static dword numberOf(Area&, UMSGID uid, word type);     0: none (type is checked here)
//   static dword highWater(Area&);  static word setHighWater(Area&, dword n);
//   static UMSGID nextUid(Area&);
#ifndef QUARIX_MSGAPI_DRIVER_TABLE_H
#define QUARIX_MSGAPI_DRIVER_TABLE_H

#include "quarix/msgapi.h"

template <class Area, class Message, class Ops>
class DriverTable {
 public:
  static const ApiFuncs table;

 private:
  static Area* area(HAREA a) {
    Area* sa = Area::from(a, &table);
    if (!sa) msgapierr = MERR_BADH;
    return sa;
  }

  static Message* message(HMSG m) {
    Message* sm = Message::from(m);
    if (!sm || m->sq->api != &table) {
      msgapierr = MERR_BADH;
      return nullptr;
    }
    return sm;
  }

  static sword answer(word err) {
    msgapierr = err;
    return err == MERR_NONE ? 0 : -1;
  }

  static sword closeArea(HAREA a) {
    Area* sa = area(a);
    return sa && sa->closeAndDestroy() ? 0 : -1;
  }

  static HMSG openMsg(HAREA a, word mode, dword n) {
    Area* sa = area(a);
    return sa ? sa->openMessage(mode, n) : nullptr;
  }

  static sword closeMsg(HMSG m) {
    Message* sm = message(m);
    return sm && sm->closeAndDestroy() ? 0 : -1;
  }

  static dword readMsg(HMSG m, XMSG* x, dword ofs, dword bytes, byte* text, dword clen, byte* ctrl) {
    Message* sm = message(m);
    return sm ? sm->read(x, ofs, bytes, text, clen, ctrl) : static_cast<dword>(-1);
  }

  static sword writeMsg(HMSG m, word append, const XMSG* x, const byte* text, dword textlen,
                        dword totlen, dword clen, const byte* ctrl) {
    Message* sm = message(m);
    return sm ? answer(sm->write(append, x, text, textlen, totlen, clen, ctrl)) : -1;
  }

  static sword killMsg(HAREA a, dword n) {
    Area* sa = area(a);
    return sa ? answer(sa->kill(n)) : -1;
  }

  static sword lock(HAREA a) {
    Area* sa = area(a);
    return sa ? answer(Ops::lock(*sa)) : -1;
  }

  static sword unlock(HAREA a) {
    Area* sa = area(a);
    return sa ? answer(Ops::unlock(*sa)) : -1;
  }

  static sword setCurPos(HMSG m, dword pos) {
    Message* sm = message(m);
    if (!sm) return -1;
    sm->setPos(pos);
    return answer(MERR_NONE);
  }

  static dword getCurPos(HMSG m) {
    Message* sm = message(m);
    if (!sm) return static_cast<dword>(-1);
    msgapierr = MERR_NONE;
    return sm->pos();
  }

  static UMSGID msgnToUid(HAREA a, dword n) {
    Area* sa = area(a);
    if (!sa) return 0;
    UMSGID uid = Ops::uidOf(*sa, n);
    msgapierr = uid == 0 ? MERR_NOENT : MERR_NONE;
    return uid;
  }

  static dword uidToMsgn(HAREA a, UMSGID uid, word type) {
    Area* sa = area(a);
    if (!sa) return 0;
    if (type > UID_PREV) {
      msgapierr = MERR_BADA;
      return 0;
    }
    dword n = Ops::numberOf(*sa, uid, type);
    msgapierr = n == 0 ? MERR_NOENT : MERR_NONE;
    return n;
  }

  static dword getHighWater(HAREA a) {
    Area* sa = area(a);
    if (!sa) return static_cast<dword>(-1);
    msgapierr = MERR_NONE;
    return Ops::highWater(*sa);
  }

  static sword setHighWater(HAREA a, dword n) {
    Area* sa = area(a);
    return sa ? answer(Ops::setHighWater(*sa, n)) : -1;
  }

  static dword getTextLen(HMSG m) {
    Message* sm = message(m);
    if (!sm) return static_cast<dword>(-1);
    msgapierr = MERR_NONE;
    return sm->textLength();
  }

  static dword getCtrlLen(HMSG m) {
    Message* sm = message(m);
    if (!sm) return static_cast<dword>(-1);
    msgapierr = MERR_NONE;
    return sm->controlLength();
  }

  static UMSGID getNextUid(HAREA a) {
    Area* sa = area(a);
    if (!sa) return 0;
    UMSGID uid = Ops::nextUid(*sa);
    msgapierr = MERR_NONE;
    return uid;
  }
};

template <class Area, class Message, class Ops>
const ApiFuncs DriverTable<Area, Message, Ops>::table = {
    closeArea,    openMsg,      closeMsg,   readMsg,    writeMsg,   killMsg,
    lock,         unlock,       setCurPos,  getCurPos,  msgnToUid,  uidToMsgn,
    getHighWater, setHighWater, getTextLen, getCtrlLen, getNextUid,
};

#endif
