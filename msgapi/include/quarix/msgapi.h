/* quarix/msgapi.h: the message-base interface for Squish (.sqd/.sqi) and *.MSG areas.
 *
 * Programs start the library with MsgOpenApi, open areas with MsgOpenArea and reach every
 * other operation through the function table that an open area handle carries (the Msg*
 * calls below go through it).  Only MsgOpenApi, MsgCloseApi, MsgOpenArea and msgapierr are
 * exported from the shared library, with C linkage.
 *
 * Failures are answered, never thrown: a null handle, -1 or (dword)-1, with the reason in
 * msgapierr (MERR_*).
 *
 * The header serves C (C99 or later) and C++ alike.  Build settings: QUARIX_MSGAPI_BUILD while
 * the shared library itself is compiled, QUARIX_MSGAPI_STATIC for everything that links the
 * static library; a program using the shared library defines neither. */
#ifndef QUARIX_MSGAPI_H
#define QUARIX_MSGAPI_H

#include <stddef.h>
#include <stdint.h>

#if defined(QUARIX_MSGAPI_STATIC)
#  define MSGAPI_EXPORT
#elif defined(_WIN32)
#  if defined(QUARIX_MSGAPI_BUILD)
#    define MSGAPI_EXPORT __declspec(dllexport)
#  else
#    define MSGAPI_EXPORT __declspec(dllimport)
#  endif
#elif defined(QUARIX_MSGAPI_BUILD) && defined(__GNUC__)
#  define MSGAPI_EXPORT __attribute__((visibility("default")))
#else
#  define MSGAPI_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t byte;
typedef uint16_t word;
typedef int16_t sword;
typedef uint32_t dword;
typedef uint32_t UMSGID;

/* ---- constants ------------------------------------------------------------------------- */
/* Each constant has the type of the field or argument it goes into, in C and C++ alike. */
#ifdef __cplusplus
#  define MSGAPI_WORD(v) static_cast<word>(v)
#  define MSGAPI_DWORD(v) static_cast<dword>(v)
#  define MSGAPI_SIZE(v) static_cast<size_t>(v)
#else
#  define MSGAPI_WORD(v) ((word)(v))
#  define MSGAPI_DWORD(v) ((dword)(v))
#  define MSGAPI_SIZE(v) ((size_t)(v))
#endif

#define MSGAPI_VERSION MSGAPI_WORD(1)

#define MSGAREA_NORMAL MSGAPI_WORD(0)
#define MSGAREA_CREATE MSGAPI_WORD(1)
#define MSGAREA_CRIFNEC MSGAPI_WORD(2)

#define MSGTYPE_SDM MSGAPI_WORD(0x01)
#define MSGTYPE_SQUISH MSGAPI_WORD(0x02)
#define MSGTYPE_ECHO MSGAPI_WORD(0x80) /* OR'ed in: an echomail area */

#define MOPEN_CREATE MSGAPI_WORD(0)
#define MOPEN_READ MSGAPI_WORD(1)
#define MOPEN_WRITE MSGAPI_WORD(2)
#define MOPEN_RW MSGAPI_WORD(3)

#define MSGNUM_CUR MSGAPI_DWORD(0xFFFFFFFFu)  /* (dword)-1 */
#define MSGNUM_PREV MSGAPI_DWORD(0xFFFFFFFEu) /* (dword)-2 */
#define MSGNUM_NEXT MSGAPI_DWORD(0xFFFFFFFDu) /* (dword)-3 */

#define UID_EXACT MSGAPI_WORD(0)
#define UID_NEXT MSGAPI_WORD(1)
#define UID_PREV MSGAPI_WORD(2)

#define XMSG_SIZE MSGAPI_SIZE(238)
#define MAX_REPLY 9

/* msgapierr values. */
#define MERR_NONE MSGAPI_WORD(0)    /* No error */
#define MERR_BADH MSGAPI_WORD(1)    /* Invalid handle */
#define MERR_BADF MSGAPI_WORD(2)    /* Invalid or corrupted file */
#define MERR_NOMEM MSGAPI_WORD(3)   /* Not enough memory */
#define MERR_NODS MSGAPI_WORD(4)    /* Maybe out of disk space */
#define MERR_NOENT MSGAPI_WORD(5)   /* File or message does not exist */
#define MERR_BADA MSGAPI_WORD(6)    /* Bad argument */
#define MERR_EOPEN MSGAPI_WORD(7)   /* Messages still open */
#define MERR_NOLOCK MSGAPI_WORD(8)  /* Lock required */
#define MERR_SHARE MSGAPI_WORD(9)   /* Resource in use */
#define MERR_EACCES MSGAPI_WORD(10) /* Access denied */
#define MERR_BADMSG MSGAPI_WORD(11) /* Bad message frame */
#define MERR_TOOBIG MSGAPI_WORD(12) /* Too much text or control information */
#define MERR_FULL MSGAPI_WORD(13)   /* The area takes no more messages (unique ids or room used up) */

/* Attribute bits of XMSG.attr (the low 16 are the *.MSG attribute word). */
#define MSGPRIVATE MSGAPI_DWORD(0x00000001u)
#define MSGCRASH MSGAPI_DWORD(0x00000002u)
#define MSGREAD MSGAPI_DWORD(0x00000004u)
#define MSGSENT MSGAPI_DWORD(0x00000008u)
#define MSGFILE MSGAPI_DWORD(0x00000010u)
#define MSGFWD MSGAPI_DWORD(0x00000020u)
#define MSGORPHAN MSGAPI_DWORD(0x00000040u)
#define MSGKILL MSGAPI_DWORD(0x00000080u)
#define MSGLOCAL MSGAPI_DWORD(0x00000100u)
#define MSGHOLD MSGAPI_DWORD(0x00000200u)
#define MSGXX2 MSGAPI_DWORD(0x00000400u)
#define MSGFRQ MSGAPI_DWORD(0x00000800u)
#define MSGRRQ MSGAPI_DWORD(0x00001000u)
#define MSGCPT MSGAPI_DWORD(0x00002000u)
#define MSGARQ MSGAPI_DWORD(0x00004000u)
#define MSGURQ MSGAPI_DWORD(0x00008000u)
#define MSGSCANNED MSGAPI_DWORD(0x00010000u)
#define MSGUID MSGAPI_DWORD(0x00020000u) /* owned by the library: hidden on read, set on write */

/* ---- records --------------------------------------------------------------------------- */

/* Start-up record of MsgOpenApi.  The six memory routines are how the library allocates;
   a null routine means the C library's own. */
typedef struct MINF {
  word req_version;
  word def_zone;
  word haveshare;
  void* (*palloc)(size_t size);
  void (*pfree)(void* ptr);
  void* (*repalloc)(void* ptr, size_t size);
  void* (*farpalloc)(size_t size);
  void (*farpfree)(void* ptr);
  void* (*farrepalloc)(void* ptr, size_t size);
} MINF;

#pragma pack(push, 1)
typedef struct NETADDR {
  word zone;
  word net;
  word node;
  word point;
} NETADDR;

/* Packed local date and time: the date word comes first (day 0-4, month 5-8, year-1980 9-15),
   then the time word (seconds/2 0-4, minutes 5-10, hours 11-15). */
typedef struct MSGSTAMP {
  word date;
  word time;
} MSGSTAMP;

/* The 238-byte message header, in memory exactly as it lies in a Squish frame (packed; read
   members by value, never take their address). */
typedef struct XMSG {
  dword attr;
  char from[36];
  char to[36];
  char subj[72];
  NETADDR orig;
  NETADDR dest;
  MSGSTAMP date_written;
  MSGSTAMP date_arrived;
  sword utc_ofs;
  UMSGID replyto;
  UMSGID replies[MAX_REPLY];
  UMSGID umsgid;
  char ftsc_date[20];
} XMSG;
#pragma pack(pop)

#if defined(__cplusplus)
static_assert(sizeof(XMSG) == XMSG_SIZE, "XMSG is 238 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(XMSG) == XMSG_SIZE, "XMSG is 238 bytes");
#else
typedef char msgapi_xmsg_is_238_bytes[sizeof(XMSG) == XMSG_SIZE ? 1 : -1];
#endif

typedef struct MSGA MSGA;
typedef struct MSGH MSGH;
typedef MSGA* HAREA;
typedef MSGH* HMSG;

/* The table of area and message operations.  Its slot order is the binary interface: a
   program compiled against one version of this header calls through the slots of another. */
typedef struct ApiFuncs {
  sword (*CloseArea)(HAREA area);
  HMSG (*OpenMsg)(HAREA area, word mode, dword msgn);
  sword (*CloseMsg)(HMSG msg);
  dword (*ReadMsg)(HMSG msg, XMSG* header, dword offset, dword bytes, byte* text, dword clen, byte* ctrl);
  sword (*WriteMsg)(HMSG msg, word append, const XMSG* header, const byte* text, dword textlen,
                    dword totlen, dword clen, const byte* ctrl);
  sword (*KillMsg)(HAREA area, dword msgn);
  sword (*Lock)(HAREA area);
  sword (*Unlock)(HAREA area);
  sword (*SetCurPos)(HMSG msg, dword pos);
  dword (*GetCurPos)(HMSG msg);
  UMSGID (*MsgnToUid)(HAREA area, dword msgn);
  dword (*UidToMsgn)(HAREA area, UMSGID uid, word type);
  dword (*GetHighWater)(HAREA area);
  sword (*SetHighWater)(HAREA area, dword hwm);
  dword (*GetTextLen)(HMSG msg);
  dword (*GetCtrlLen)(HMSG msg);
  UMSGID (*GetNextUid)(HAREA area);
} ApiFuncs;

/* An open area.  Callers read num_msg, cur_msg and high_msg; the rest belongs to the driver. */
struct MSGA {
  dword id;       /* driver's magic; a closed or foreign handle fails with MERR_BADH */
  word len;       /* sizeof(MSGA) */
  word type;      /* MSGTYPE_* */
  dword num_msg;  /* messages in the area */
  dword cur_msg;  /* number of the message last opened for reading (0 before the first) */
  dword high_msg; /* highest message number */
  dword high_water;
  word sz_xmsg; /* XMSG_SIZE */
  byte locked;  /* inside MsgLock */
  byte isecho;
  const ApiFuncs* api;
  void* apidata; /* the driver's own state */
};

/* An open message.  Only the driver looks inside. */
struct MSGH {
  HAREA sq;
  dword id;
  void* drvdata;
};

MSGAPI_EXPORT sword MsgOpenApi(MINF* minf);
MSGAPI_EXPORT sword MsgCloseApi(void);
MSGAPI_EXPORT HAREA MsgOpenArea(const char* name, word mode, word type);
MSGAPI_EXPORT extern word msgapierr;

/* ---- calls through the area's table ---------------------------------------------------- */
static inline sword MsgCloseArea(HAREA a) { return a->api->CloseArea(a); }
static inline HMSG MsgOpenMsg(HAREA a, word mode, dword n) { return a->api->OpenMsg(a, mode, n); }
static inline sword MsgCloseMsg(HMSG m) { return m->sq->api->CloseMsg(m); }
static inline dword MsgReadMsg(HMSG m, XMSG* x, dword ofs, dword bytes, byte* text, dword clen, byte* ctrl) {
  return m->sq->api->ReadMsg(m, x, ofs, bytes, text, clen, ctrl);
}
static inline sword MsgWriteMsg(HMSG m, word append, const XMSG* x, const byte* text, dword textlen,
                                dword totlen, dword clen, const byte* ctrl) {
  return m->sq->api->WriteMsg(m, append, x, text, textlen, totlen, clen, ctrl);
}
static inline sword MsgKillMsg(HAREA a, dword n) { return a->api->KillMsg(a, n); }
static inline sword MsgLock(HAREA a) { return a->api->Lock(a); }
static inline sword MsgUnlock(HAREA a) { return a->api->Unlock(a); }
static inline sword MsgSetCurPos(HMSG m, dword pos) { return m->sq->api->SetCurPos(m, pos); }
static inline dword MsgGetCurPos(HMSG m) { return m->sq->api->GetCurPos(m); }
static inline UMSGID MsgMsgnToUid(HAREA a, dword n) { return a->api->MsgnToUid(a, n); }
static inline dword MsgUidToMsgn(HAREA a, UMSGID uid, word type) { return a->api->UidToMsgn(a, uid, type); }
static inline dword MsgGetHighWater(HAREA a) { return a->api->GetHighWater(a); }
static inline sword MsgSetHighWater(HAREA a, dword hwm) { return a->api->SetHighWater(a, hwm); }
static inline dword MsgGetTextLen(HMSG m) { return m->sq->api->GetTextLen(m); }
static inline dword MsgGetCtrlLen(HMSG m) { return m->sq->api->GetCtrlLen(m); }
static inline UMSGID MsgGetNextUid(HAREA a) { return a->api->GetNextUid(a); }

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* QUARIX_MSGAPI_H */
