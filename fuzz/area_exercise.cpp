// area_exercise.cpp: the shared walk of the Squish and *.MSG reader targets.
#include "fuzz/area_exercise.h"

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "quarix/msgapi.h"

namespace {

// Hostile frames may claim any length; the walk asks for at most this much of each part.
constexpr dword kReadCap = 1u << 20;
constexpr int kWalkLimit = 20000;
const char kMarker[] = "quarix fuzz marker text\r";

struct Api {
  Api() {
    MINF minf{};
    minf.req_version = 1;
    minf.haveshare = 1;
    (void)MsgOpenApi(&minf);
  }
  ~Api() { (void)MsgCloseApi(); }
};

// FNV-1a over bytes, continuing from h.
std::uint64_t hashBytes(std::uint64_t h, const void* bytes, std::size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

// Reads every message by MSGNUM_NEXT; answers whether the marker text was among them.  A
// message the walk yields a second time (the same unique id with the same header, control
// information and text) is a failure: such a walk would never end on its own, and the step
// limit below would only hide it.
bool walk(const char* target, HAREA area, std::uint8_t killMask, bool kill) {
  bool markerSeen = false;
  std::vector<byte> text, ctrl;
  std::set<std::pair<dword, std::uint64_t>> yielded;
  for (int step = 0; step < kWalkLimit; ++step) {
    HMSG msg = MsgOpenMsg(area, MOPEN_READ, MSGNUM_NEXT);
    if (!msg) break;
    dword tlen = MsgGetTextLen(msg);
    dword clen = MsgGetCtrlLen(msg);
    if (tlen == static_cast<dword>(-1)) tlen = 0;
    if (clen == static_cast<dword>(-1)) clen = 0;
    tlen = tlen > kReadCap ? kReadCap : tlen;
    clen = clen > kReadCap ? kReadCap : clen;
    text.assign(tlen + 1, 0);
    ctrl.assign(clen + 1, 0);
    XMSG header;
    std::memset(&header, 0, sizeof header);
    dword got = MsgReadMsg(msg, &header, 0, tlen, text.data(), clen, ctrl.data());
    if (got != static_cast<dword>(-1) && tlen >= sizeof kMarker - 1 &&
        std::memcmp(text.data(), kMarker, sizeof kMarker - 1) == 0) {
      markerSeen = true;
    }
    const dword number = area->cur_msg;
    const dword uid = MsgMsgnToUid(area, number);
    if (got != static_cast<dword>(-1)) {
      std::uint64_t h = hashBytes(14695981039346656037ull, &header, sizeof header);
      h = hashBytes(h, ctrl.data(), clen);
      h = hashBytes(h, text.data(), tlen);
      if (!yielded.insert({uid, h}).second) {
        quarix_fuzz::fuzzFailure(target, "a MSGNUM_NEXT walk yielded a message a second time");
      }
    }
    (void)MsgCloseMsg(msg);
    if (kill && ((killMask >> (step % 8)) & 1)) (void)MsgKillMsg(area, number);
  }
  return markerSeen;
}

// Looks for the marker text by message number, 1 to num_msg: a walk may stop at a damaged
// message that random access steps around.
bool probeByNumber(HAREA area) {
  std::vector<byte> text;
  const dword count = area->num_msg < static_cast<dword>(kWalkLimit) ? area->num_msg : static_cast<dword>(kWalkLimit);
  for (dword n = 1; n <= count; ++n) {
    HMSG msg = MsgOpenMsg(area, MOPEN_READ, n);
    if (!msg) continue;
    text.assign(sizeof kMarker, 0);
    XMSG header;
    const bool hit = MsgReadMsg(msg, &header, 0, sizeof kMarker - 1, text.data(), 0, nullptr) != static_cast<dword>(-1) &&
                     std::memcmp(text.data(), kMarker, sizeof kMarker - 1) == 0;
    (void)MsgCloseMsg(msg);
    if (hit) return true;
  }
  return false;
}

}  // namespace

void exerciseArea(const char* target, const char* path, std::uint16_t type, std::uint8_t killMask) {
  Api api;
  bool written = false;
  if (HAREA area = MsgOpenArea(path, MSGAREA_NORMAL, type)) {
    (void)MsgLock(area);
    (void)walk(target, area, killMask, true);
    (void)MsgUidToMsgn(area, 3, UID_NEXT);
    (void)MsgUidToMsgn(area, 0xFFFFFFF0u, UID_PREV);
    if (HMSG msg = MsgOpenMsg(area, MOPEN_CREATE, 0)) {
      XMSG header;
      std::memset(&header, 0, sizeof header);
      std::strcpy(header.from, "fuzz");
      std::strcpy(header.to, "All");
      const char ctrl[] = "\x01" "AREA:FUZZ";
      const sword w = MsgWriteMsg(msg, 0, &header, reinterpret_cast<const byte*>(kMarker),
                                  sizeof kMarker, sizeof kMarker, sizeof ctrl,
                                  reinterpret_cast<const byte*>(ctrl));
      const sword c = MsgCloseMsg(msg);
      written = w == 0 && c == 0;
    }
    (void)MsgUnlock(area);
    if (MsgCloseArea(area) != 0) written = false;
  }
  if (HAREA again = MsgOpenArea(path, MSGAREA_NORMAL, type)) {
    bool seen = walk(target, again, 0, false) || probeByNumber(again);
    (void)MsgCloseArea(again);
    if (written && !seen) quarix_fuzz::fuzzFailure(target, "a message written and closed with success is gone after reopen");
  } else if (written) {
    quarix_fuzz::fuzzFailure(target, "an area written with success does not open again");
  }
}
