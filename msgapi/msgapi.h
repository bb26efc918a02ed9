// msgapi.h: the message-base interface for Squish (.sqd/.sqi) and *.MSG areas.
//
// Programs start the library with MsgOpenApi, open areas with MsgOpenArea and reach every
// other operation through the function table that an open area handle carries (the inline
// Msg* helpers below call through it).  Only MsgOpenApi, MsgCloseApi, MsgOpenArea and
// msgapierr are exported from the shared build.
//
// Failures are answered, never thrown: a null handle, -1 or (dword)-1, with the reason in
// msgapierr (MERR_*).
#ifndef QUARIX_MSGAPI_H
#define QUARIX_MSGAPI_H

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#  define MSGAPI_EXPORT __declspec(dllexport)
#else
#  define MSGAPI_EXPORT __attribute__((visibility("default")))
#endif

using byte = std::uint8_t;
using word = std::uint16_t;
using sword = std::int16_t;
using dword = std::uint32_t;
using UMSGID = std::uint32_t;

// ---- constants ---------------------------------------------------------------------------
inline constexpr word MSGAPI_VERSION = 1;

inline constexpr word MSGAREA_NORMAL = 0;
inline constexpr word MSGAREA_CREATE = 1;
inline constexpr word MSGAREA_CRIFNEC = 2;

inline constexpr word MSGTYPE_SDM = 0x01;
inline constexpr word MSGTYPE_SQUISH = 0x02;
inline constexpr word MSGTYPE_ECHO = 0x80;  // OR'ed in: an echomail area

inline constexpr word MOPEN_CREATE = 0;
inline constexpr word MOPEN_READ = 1;
inline constexpr word MOPEN_WRITE = 2;
inline constexpr word MOPEN_RW = 3;

inline constexpr dword MSGNUM_CUR = 0xFFFFFFFFu;   // (dword)-1
inline constexpr dword MSGNUM_PREV = 0xFFFFFFFEu;  // (dword)-2
inline constexpr dword MSGNUM_NEXT = 0xFFFFFFFDu;  // (dword)-3

inline constexpr word UID_EXACT = 0;
inline constexpr word UID_NEXT = 1;
inline constexpr word UID_PREV = 2;

inline constexpr std::size_t XMSG_SIZE = 238;
inline constexpr int MAX_REPLY = 9;

// msgapierr values.
inline constexpr word MERR_NONE = 0;     // No error
inline constexpr word MERR_BADH = 1;     // Invalid handle
inline constexpr word MERR_BADF = 2;     // Invalid or corrupted file
inline constexpr word MERR_NOMEM = 3;    // Not enough memory
inline constexpr word MERR_NODS = 4;     // Maybe out of disk space
inline constexpr word MERR_NOENT = 5;    // File or message does not exist
inline constexpr word MERR_BADA = 6;     // Bad argument
inline constexpr word MERR_EOPEN = 7;    // Messages still open
inline constexpr word MERR_NOLOCK = 8;   // Lock required
inline constexpr word MERR_SHARE = 9;    // Resource in use
inline constexpr word MERR_EACCES = 10;  // Access denied
inline constexpr word MERR_BADMSG = 11;  // Bad message frame
inline constexpr word MERR_TOOBIG = 12;  // Too much text or control information

// Attribute bits of XMSG::attr (the low 16 are the *.MSG attribute word).
inline constexpr dword MSGPRIVATE = 0x00000001u;
inline constexpr dword MSGCRASH = 0x00000002u;
inline constexpr dword MSGREAD = 0x00000004u;
inline constexpr dword MSGSENT = 0x00000008u;
inline constexpr dword MSGFILE = 0x00000010u;
inline constexpr dword MSGFWD = 0x00000020u;
inline constexpr dword MSGORPHAN = 0x00000040u;
inline constexpr dword MSGKILL = 0x00000080u;
inline constexpr dword MSGLOCAL = 0x00000100u;
inline constexpr dword MSGHOLD = 0x00000200u;
inline constexpr dword MSGXX2 = 0x00000400u;
inline constexpr dword MSGFRQ = 0x00000800u;
inline constexpr dword MSGRRQ = 0x00001000u;
inline constexpr dword MSGCPT = 0x00002000u;
inline constexpr dword MSGARQ = 0x00004000u;
inline constexpr dword MSGURQ = 0x00008000u;
inline constexpr dword MSGSCANNED = 0x00010000u;
inline constexpr dword MSGUID = 0x00020000u;  // owned by the library: hidden on read, set on write

// ---- records -----------------------------------------------------------------------------
extern "C" {

// Start-up record of MsgOpenApi.  The six memory routines are how the library allocates;
// a null routine means the C library's own.
struct MINF {
  word req_version;
  word def_zone;
  word haveshare;
  void* (*palloc)(std::size_t size);
  void (*pfree)(void* ptr);
  void* (*repalloc)(void* ptr, std::size_t size);
  void* (*farpalloc)(std::size_t size);
  void (*farpfree)(void* ptr);
  void* (*farrepalloc)(void* ptr, std::size_t size);
};

#pragma pack(push, 1)
struct NETADDR {
  word zone;
  word net;
  word node;
  word point;
};

// Packed local date and time: the date word comes first (day 0-4, month 5-8, year-1980 9-15),
// then the time word (seconds/2 0-4, minutes 5-10, hours 11-15).
struct MSGSTAMP {
  word date;
  word time;
};

// The 238-byte message header, in memory exactly as it lies in a Squish frame (packed; read
// members by value, never take their address).
struct XMSG {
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
};
#pragma pack(pop)
static_assert(sizeof(XMSG) == XMSG_SIZE, "XMSG is 238 bytes");

struct MSGA;
struct MSGH;
using HAREA = MSGA*;
using HMSG = MSGH*;

// The table of area and message operations, in this slot order.
struct ApiFuncs {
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
};

// An open area.  Callers read num_msg, cur_msg and high_msg; the rest belongs to the driver.
struct MSGA {
  dword id;        // driver's magic; a closed or foreign handle fails with MERR_BADH
  word len;        // sizeof(MSGA)
  word type;       // MSGTYPE_*
  dword num_msg;   // messages in the area
  dword cur_msg;   // number of the message last opened for reading (0 before the first)
  dword high_msg;  // highest message number
  dword high_water;
  word sz_xmsg;    // XMSG_SIZE
  byte locked;     // inside MsgLock
  byte isecho;
  const ApiFuncs* api;
  void* apidata;   // the driver's own state
};

// An open message.  Only the driver looks inside.
struct MSGH {
  HAREA sq;
  dword id;
  void* drvdata;
};

MSGAPI_EXPORT sword MsgOpenApi(MINF* minf);
MSGAPI_EXPORT sword MsgCloseApi(void);
MSGAPI_EXPORT HAREA MsgOpenArea(const char* name, word mode, word type);
MSGAPI_EXPORT extern word msgapierr;

}  // extern "C"

// ---- calls through the area's table --------------------------------------------------------
inline sword MsgCloseArea(HAREA a) { return a->api->CloseArea(a); }
inline HMSG MsgOpenMsg(HAREA a, word mode, dword n) { return a->api->OpenMsg(a, mode, n); }
inline sword MsgCloseMsg(HMSG m) { return m->sq->api->CloseMsg(m); }
inline dword MsgReadMsg(HMSG m, XMSG* x, dword ofs, dword bytes, byte* text, dword clen, byte* ctrl) {
  return m->sq->api->ReadMsg(m, x, ofs, bytes, text, clen, ctrl);
}
inline sword MsgWriteMsg(HMSG m, word append, const XMSG* x, const byte* text, dword textlen,
                         dword totlen, dword clen, const byte* ctrl) {
  return m->sq->api->WriteMsg(m, append, x, text, textlen, totlen, clen, ctrl);
}
inline sword MsgKillMsg(HAREA a, dword n) { return a->api->KillMsg(a, n); }
inline sword MsgLock(HAREA a) { return a->api->Lock(a); }
inline sword MsgUnlock(HAREA a) { return a->api->Unlock(a); }
inline sword MsgSetCurPos(HMSG m, dword pos) { return m->sq->api->SetCurPos(m, pos); }
inline dword MsgGetCurPos(HMSG m) { return m->sq->api->GetCurPos(m); }
inline UMSGID MsgMsgnToUid(HAREA a, dword n) { return a->api->MsgnToUid(a, n); }
inline dword MsgUidToMsgn(HAREA a, UMSGID uid, word type) { return a->api->UidToMsgn(a, uid, type); }
inline dword MsgGetHighWater(HAREA a) { return a->api->GetHighWater(a); }
inline sword MsgSetHighWater(HAREA a, dword hwm) { return a->api->SetHighWater(a, hwm); }
inline dword MsgGetTextLen(HMSG m) { return m->sq->api->GetTextLen(m); }
inline dword MsgGetCtrlLen(HMSG m) { return m->sq->api->GetCtrlLen(m); }
inline UMSGID MsgGetNextUid(HAREA a) { return a->api->GetNextUid(a); }

#endif  // QUARIX_MSGAPI_H
