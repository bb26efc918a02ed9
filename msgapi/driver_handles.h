// driver_handles.h: the bookkeeping every driver's area and message handles share.
//
// A handle lives in memory from the MINF routines (so a caller can watch or fail it), is
// known by the magic in its public part (a closed or foreign handle fails with MERR_BADH),
// and an area keeps its open messages in a list linked through the messages themselves.
// A driver derives its classes from these templates and keeps only what its format means:
//   class Area : public AreaHandle<Area, Message, kAreaMagic>           needs: void publish();
//   class Message : public MessageHandle<Message, Area, kMessageMagic, kAreaMagic>
#ifndef QUARIX_MSGAPI_DRIVER_HANDLES_H
#define QUARIX_MSGAPI_DRIVER_HANDLES_H

#include <new>

#include "library_memory.h"
#include "quarix/msgapi.h"

// The open messages of one area.  Linking costs no allocation, so a handle that was
// allocated can always be linked, and closing one can always unlink it.
template <class Message>
class OpenMessageList {
 public:
  Message* first() const { return head_; }

  void link(Message* m) {
    m->nextOpen = head_;
    m->prevOpen = nullptr;
    if (head_) head_->prevOpen = m;
    head_ = m;
  }

  void unlink(Message* m) {
    if (m->prevOpen) m->prevOpen->nextOpen = m->nextOpen; else head_ = m->nextOpen;
    if (m->nextOpen) m->nextOpen->prevOpen = m->prevOpen;
    m->nextOpen = m->prevOpen = nullptr;
  }

  // Every open handle of the killed message hears of it (a read or rewrite then fails).
  template <class Uid>
  void markKilled(Uid uid) {
    for (Message* m = head_; m; m = m->nextOpen) {
      if (m->uid() == uid) m->markKilled();
    }
  }

 private:
  Message* head_ = nullptr;
};

template <class Area, class Message, dword kMagic>
class AreaHandle {
 public:
  MSGA pub{};

  [[nodiscard]] static Area* from(HAREA a, const ApiFuncs* api) {  // null when not ours
    if (!a || a->id != kMagic || a->api != api || !a->apidata) return nullptr;
    return static_cast<Area*>(a->apidata);
  }

  void link(Message* m) { messages_.link(m); }
  void unlink(Message* m) { messages_.unlink(m); }

  // The block of the last message handle closed, kept for the next one opened: a walk opens
  // and closes a message per step, a move creates one per step in the other area, and
  // neither need go to the heap for it.
  [[nodiscard]] void* takeMessageBlock() {
    void* block = spareMessage_;
    spareMessage_ = nullptr;
    return block;
  }
  // False when a block is kept already: the caller releases this one.
  [[nodiscard]] bool keepMessageBlock(void* block) {
    if (spareMessage_) return false;
    spareMessage_ = block;
    return true;
  }

 protected:
  // The part of MsgOpenMsg every driver answers alike.  A mode beyond MOPEN_RW, or
  // MOPEN_CREATE with a number (new messages are added, none is replaced in place), fails
  // with MERR_BADA; MOPEN_CREATE with 0 gives a new message handle.  True when that answered
  // the call (*result is the handle or null); false when the driver opens message n itself.
  [[nodiscard]] bool openNewOrRefuse(word mode, dword n, HMSG& result) {
    if (mode > MOPEN_RW || (mode == MOPEN_CREATE && n != 0)) {
      msgapierr = MERR_BADA;
      result = nullptr;
      return true;
    }
    if (mode != MOPEN_CREATE) return false;
    Message* m = Message::create(static_cast<Area*>(this), mode);
    result = m ? &m->pub : nullptr;
    if (m) msgapierr = MERR_NONE;
    return true;
  }

  // Allocates an area of the given type and lets openFiles(Area&) open what the format keeps
  // on disk (answering a msgapierr code); then fills in and publishes the MSGA.  Null with
  // msgapierr set: nothing stays allocated.
  template <class OpenFiles>
  [[nodiscard]] static Area* create(word type, const ApiFuncs* api, OpenFiles openFiles) {
    void* mem = mapi_mem::allocate(sizeof(Area));
    if (!mem) {
      msgapierr = MERR_NOMEM;
      return nullptr;
    }
    auto* a = new (mem) Area();
    a->pub.type = type;
    word err = openFiles(*a);
    if (err != MERR_NONE) {
      a->~Area();
      mapi_mem::release(mem);
      msgapierr = err;
      return nullptr;
    }
    a->pub.id = kMagic;
    a->pub.len = sizeof(MSGA);
    a->pub.sz_xmsg = static_cast<word>(XMSG_SIZE);
    a->pub.isecho = (type & MSGTYPE_ECHO) ? 1 : 0;
    a->pub.api = api;
    a->pub.apidata = a;
    a->publish();
    msgapierr = MERR_NONE;
    return a;
  }

  // The magic goes first, so a copy of the handle kept by a caller no longer passes as ours.
  void destroy() {
    Area* self = static_cast<Area*>(this);
    pub.id = 0;
    mapi_mem::release(takeMessageBlock());
    self->~Area();
    mapi_mem::release(self);
  }

  OpenMessageList<Message> messages_;

 private:
  void* spareMessage_ = nullptr;
};

template <class Message, class Area, dword kMagic, dword kAreaMagic>
class MessageHandle {
 public:
  MSGH pub{};
  Message* nextOpen = nullptr;
  Message* prevOpen = nullptr;

  // Allocated through the MINF routines and linked into the area's open messages; null with
  // msgapierr = MERR_NOMEM (nothing linked).
  [[nodiscard]] static Message* create(Area* area, word mode) {
    void* mem = area->takeMessageBlock();
    if (!mem) mem = mapi_mem::allocate(sizeof(Message));
    if (!mem) {
      msgapierr = MERR_NOMEM;
      return nullptr;
    }
    auto* m = new (mem) Message();
    m->area_ = area;
    m->mode_ = mode;
    m->pub.sq = &area->pub;
    m->pub.id = kMagic;
    m->pub.drvdata = m;
    area->link(m);
    return m;
  }

  [[nodiscard]] static Message* from(HMSG m) {
    if (!m || m->id != kMagic || !m->drvdata || !m->sq || m->sq->id != kAreaMagic) return nullptr;
    return static_cast<Message*>(m->drvdata);
  }

 protected:
  // The end of closeAndDestroy, after the driver's own last step answered err: unlinks and
  // frees the handle, sets msgapierr = err and answers whether it is MERR_NONE.
  [[nodiscard]] bool destroy(word err) {
    Message* self = static_cast<Message*>(this);
    area_->unlink(self);
    pub.id = 0;
    Area* area = area_;
    self->~Message();
    if (!area->keepMessageBlock(self)) mapi_mem::release(self);
    msgapierr = err;
    return err == MERR_NONE;
  }

  Area* area_ = nullptr;
  word mode_ = MOPEN_READ;
};

#endif
