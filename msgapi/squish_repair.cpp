// squish_repair.cpp: rebuilding chains, free list and index of a base from its frames.
#include "squish_repair.h"

#include <cstring>
#include <initializer_list>

#include "le_bytes.h"
#include "platform_file.h"
#include "xmsg_codec.h"

namespace squish {
namespace {

struct PhysFrame {
  dword ofs;
  FrameHeader fh;
  unsigned char inChain;
  unsigned char listed;       // the old index names it
  unsigned char namedByFree;  // the header's free heads or the free chain from them name it
  unsigned char freeWalked;
};

// A frame of the new chain, with what its XMSG says of it.
struct MessageFrame {
  std::size_t phys;
  UMSGID uid;  // the UMSGID it claims (XMSG where MSGUID vouches for it, else the old index); 0 if none
  dword hash;
  unsigned char haveX;
  unsigned char msguid;
};

struct OldUid {
  dword ofs;
  UMSGID umsgid;
};

std::size_t findFrame(const PodArray<PhysFrame>& phys, dword ofs) {
  std::size_t lo = 0, hi = phys.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (phys[mid].ofs < ofs) lo = mid + 1; else hi = mid;
  }
  return lo < phys.size() && phys[lo].ofs == ofs ? lo : phys.size();
}

void sortByOffset(PodArray<OldUid>& a) {
  // Heap sort: no allocation, no recursion, O(n log n) on hostile input.
  std::size_t n = a.size();
  auto sift = [&a](std::size_t root, std::size_t end) {
    for (;;) {
      std::size_t child = 2 * root + 1;
      if (child >= end) return;
      if (child + 1 < end && a[child].ofs < a[child + 1].ofs) ++child;
      if (!(a[root].ofs < a[child].ofs)) return;
      OldUid t = a[root];
      a[root] = a[child];
      a[child] = t;
      root = child;
    }
  };
  for (std::size_t i = n / 2; i-- > 0;) sift(i, n);
  for (std::size_t end = n; end > 1; --end) {
    OldUid t = a[0];
    a[0] = a[end - 1];
    a[end - 1] = t;
    sift(0, end - 1);
  }
}

UMSGID oldUidOf(const PodArray<OldUid>& a, dword ofs) {
  std::size_t lo = 0, hi = a.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (a[mid].ofs < ofs) lo = mid + 1; else hi = mid;
  }
  return lo < a.size() && a[lo].ofs == ofs ? a[lo].umsgid : 0;
}

// Whether the frame id occurs at any offset from `from` up to `limit`.
bool idFollows(int fd, std::int64_t from, std::int64_t limit) {
  unsigned char buf[65536];
  while (from + 4 <= limit) {
    std::int64_t want = limit - from < static_cast<std::int64_t>(sizeof buf) ? limit - from : static_cast<std::int64_t>(sizeof buf);
    std::int64_t got = mapi_os::readAt(fd, static_cast<std::uint64_t>(from), buf, static_cast<std::size_t>(want));
    if (got < 4) return got < 0;  // an unreadable rest may hold frames as well
    // memchr for the id's first byte: the rest of a big damaged file is read at disk speed.
    const unsigned char* at = buf;
    const unsigned char* end = buf + got - 3;
    while (at < end && (at = static_cast<const unsigned char*>(std::memchr(at, kFrameId & 0xFF, static_cast<std::size_t>(end - at))))) {
      if (le::get32(at) == kFrameId) return true;
      ++at;
    }
    from += got - 3;  // an id may straddle two reads
  }
  return false;
}

bool writeHeaderOf(int fd, dword ofs, const FrameHeader& fh) {
  unsigned char raw[kFrameHeaderSize];
  fh.encode(raw);
  return mapi_os::writeAt(fd, ofs, raw, sizeof raw);
}

}  // namespace

word repairFrames(int fd, std::int64_t fileSize, BaseHeader& hdr, const SquishIndex& oldIndex,
                  bool interrupted, bool indexComplete, PodArray<IndexEntry>& index,
                  PodArray<FreeFrame>& freeList, PodArray<Renumbering>& renumbered, bool& wrote) {
  wrote = false;
  renumbered.clear();
  std::int64_t limit = fileSize < static_cast<std::int64_t>(kMaxFileSize) ? fileSize : kMaxFileSize;

  // 1. The physical frames, from the end of the base header as far as whole frames go.
  //    Frames past end_frame are looked at too: an append that died after linking its frame
  //    but before the header left it there, and the chain names it.
  PodArray<PhysFrame> phys;
  std::int64_t ofs = hdr.len;
  while (ofs + static_cast<std::int64_t>(kFrameHeaderSize) <= limit) {
    unsigned char raw[kFrameHeaderSize];
    if (mapi_os::readAt(fd, static_cast<std::uint64_t>(ofs), raw, sizeof raw) != static_cast<std::int64_t>(sizeof raw)) break;
    PhysFrame pf;
    pf.ofs = static_cast<dword>(ofs);
    pf.fh.decode(raw);
    pf.inChain = 0;
    pf.listed = 0;
    pf.namedByFree = 0;
    pf.freeWalked = 0;
    std::int64_t end = ofs + static_cast<std::int64_t>(kFrameHeaderSize) + pf.fh.frame_length;
    if (pf.fh.id != kFrameId || end > limit) break;
    if (!phys.push(pf)) return MERR_NOMEM;
    ofs = end;
  }
  std::int64_t logicalEnd = hdr.end_frame < limit ? static_cast<std::int64_t>(hdr.end_frame) : limit;
  bool truncated = static_cast<std::int64_t>(hdr.end_frame) > fileSize;
  // A data file shorter than its header says may end in a torn frame; a frame id anywhere past
  // the one the walk stopped at says that frames follow the damage instead, and a new end there
  // would hand them to the next append.
  if (ofs < logicalEnd && (!truncated || idFollows(fd, ofs + 4, limit))) return MERR_BADF;  // the frames do not tile the base

  // 2. The message chain from begin_frame.  Only frames of the physical walk are accepted, each
  //    once, so loops and wild links end the chain; a wrong prev link is fixed, not fatal (a
  //    kill that died after relinking forwards leaves one).
  PodArray<std::size_t> chain;
  // A frame the chain leads to that is not marked as a message: no order of ours links a
  // message to a free frame, so it is a message whose mark was damaged, and it is kept.
  std::size_t misMarked = phys.size();
  for (dword cur = hdr.begin_frame; cur != 0;) {
    std::size_t i = findFrame(phys, cur);
    if (i == phys.size() || phys[i].inChain) break;
    word type = phys[i].fh.frame_type;
    if (type != kFrameNormal && type != kFrameUpdate) {
      misMarked = i;
      break;
    }
    phys[i].inChain = 1;
    if (!chain.push(i)) return MERR_NOMEM;
    cur = phys[i].fh.next_frame;
  }

  // 3. What the old index and the free chain say of the frames.
  PodArray<OldUid> old;
  for (dword n = 1; n <= oldIndex.size(); ++n) {
    IndexEntry e = oldIndex.at(n);
    if (e.ofs == 0) continue;
    if (!old.push(OldUid{e.ofs, e.umsgid})) return MERR_NOMEM;
    std::size_t i = findFrame(phys, e.ofs);
    if (i != phys.size()) phys[i].listed = 1;
  }
  sortByOffset(old);
  // A kill or an append names its frame on the free chain: a free head of the header, or the
  // next link of a free frame reached from one.  A frame marked free elsewhere (inside the
  // message chain, say) names nothing: its next link is a message's.
  for (dword head : {hdr.free_frame, hdr.last_free_frame}) {
    for (dword cur = head; cur != 0;) {
      std::size_t i = findFrame(phys, cur);
      if (i == phys.size()) break;
      phys[i].namedByFree = 1;
      // The frame the message chain leads to is a message, however it is marked.
      if (phys[i].fh.frame_type != kFrameFree || phys[i].freeWalked || i == misMarked) break;
      phys[i].freeWalked = 1;
      cur = phys[i].fh.next_frame;
    }
  }

  // 4. Frames outside the chain that hold a message.  Only our own interrupted session explains
  //    one: the kill under way (a frame the index on disk lists and the free chain or the
  //    header names, as a kill does before its commit), or an append that had not linked its
  //    frame yet (past the old end one the index does not list; inside it the free frame it
  //    took, which the free chain names and the index does not list).  Those are freed.  Our
  //    writers leave at most one message frame outside the chain inside the old end (a kill
  //    marks its frame free before the next, an append finishes a kill's marks first), so with
  //    two or more none is freed.  Every other such frame is a message the chain lost, kept
  //    and linked back: when the repair cannot tell, the message stays.
  std::size_t orphans = 0;  // listed by the old index
  std::size_t strays = 0;   // inside the old end
  for (std::size_t i = 0; i < phys.size(); ++i) {
    const PhysFrame& pf = phys[i];
    // The frame the chain leads to counts, however it is marked: no writer of ours leaves one.
    if (pf.inChain || (pf.fh.frame_type != kFrameNormal && i != misMarked)) continue;
    if (pf.fh.frame_length < XMSG_SIZE || pf.fh.msg_length < XMSG_SIZE) continue;
    if (pf.listed) ++orphans;
    if (static_cast<std::int64_t>(pf.ofs) < logicalEnd) ++strays;
  }
  PodArray<MessageFrame> kept;
  for (std::size_t i = 0; i < phys.size(); ++i) {
    const PhysFrame& pf = phys[i];
    if (pf.inChain) continue;
    if (pf.fh.frame_type != kFrameNormal && pf.fh.frame_type != kFrameUpdate && i != misMarked) continue;
    if (pf.fh.frame_length < XMSG_SIZE || pf.fh.msg_length < XMSG_SIZE) continue;  // holds no message
    if (interrupted && static_cast<std::int64_t>(pf.ofs) >= logicalEnd) {
      // Frames past the end the header knew are appends of the session (the chain holds
      // those that were linked), unless the index on disk lists them: it goes out only after
      // every append of its session is linked.  Without a complete index nobody can tell,
      // and the message stays.
      if (indexComplete && !pf.listed) continue;
    } else if (interrupted) {
      bool kill = pf.listed && orphans == 1;
      bool append = !pf.listed;
      if (!pf.namedByFree || strays != 1) kill = append = false;
      if (pf.fh.frame_type == kFrameNormal && (kill || append)) continue;
    }
    if (!kept.push(MessageFrame{i, 0, 0, 0, 0})) return MERR_NOMEM;
  }

  // 5. What each message frame's XMSG says: its UMSGID where MSGUID vouches for it, else the
  //    old index's; the index hash.
  auto describe = [&](MessageFrame& mf) {
    const PhysFrame& pf = phys[mf.phys];
    XMSG x;
    std::memset(&x, 0, sizeof x);
    unsigned char xb[XMSG_SIZE];
    mf.haveX = pf.fh.frame_length >= XMSG_SIZE &&
               mapi_os::readAt(fd, static_cast<std::uint64_t>(pf.ofs) + kFrameHeaderSize, xb, sizeof xb) == static_cast<std::int64_t>(sizeof xb);
    if (mf.haveX) xmsg_codec::decode(xb, x);
    dword attr = x.attr;
    mf.msguid = mf.haveX && (attr & MSGUID) ? 1 : 0;
    UMSGID u = mf.msguid ? x.umsgid : 0;
    if (u == 0 || u == kBlankUid) u = oldUidOf(old, pf.ofs);
    mf.uid = u == kBlankUid ? 0 : u;
    mf.hash = mf.haveX ? indexHash(x) : 0;
  };
  for (std::size_t k = 0; k < kept.size(); ++k) describe(kept[k]);

  // 6. The new chain: the old chain in its order, with the kept frames (in file order) merged
  //    in by their UMSGIDs, so that a message the chain skipped returns to its place and one
  //    the chain lost behind a cut follows it.
  PodArray<MessageFrame> merged;
  {
    std::size_t a = 0, b = 0;
    MessageFrame next{};
    bool haveNext = false;
    while (a < chain.size() || b < kept.size()) {
      if (a < chain.size() && !haveNext) {
        next = MessageFrame{chain[a], 0, 0, 0, 0};
        describe(next);
        haveNext = true;
      }
      bool takeKept = b < kept.size() &&
                      (a == chain.size() || (kept[b].uid != 0 && next.uid != 0 && kept[b].uid < next.uid));
      if (takeKept) {
        phys[kept[b].phys].inChain = 1;
        if (!merged.push(kept[b++])) return MERR_NOMEM;
      } else {
        if (!merged.push(next)) return MERR_NOMEM;
        haveNext = false;
        ++a;
      }
    }
  }
  chain.clear();
  for (std::size_t k = 0; k < merged.size(); ++k) {
    if (!chain.push(merged[k].phys)) return MERR_NOMEM;
  }

  // 7. The new end: the frames inside the old end_frame, and chain frames beyond it.
  std::int64_t newEnd = hdr.len;
  for (std::size_t i = 0; i < phys.size(); ++i) {
    std::int64_t end = static_cast<std::int64_t>(phys[i].ofs) + static_cast<std::int64_t>(kFrameHeaderSize) + phys[i].fh.frame_length;
    if (static_cast<std::int64_t>(phys[i].ofs) < logicalEnd || phys[i].inChain) {
      if (end > newEnd) newEnd = end;
    }
  }

  // 8. The index: the claimed UMSGIDs kept strictly rising (a clash gets the next free number,
  //    stamped into the XMSG).
  index.clear();
  UMSGID lastUid = 0;
  PodArray<unsigned char> stamps;  // per chain position: the XMSG gets its new UMSGID
  for (std::size_t k = 0; k < merged.size(); ++k) {
    const MessageFrame& mf = merged[k];
    UMSGID u = mf.uid;
    bool stamp = false;
    if (u == 0 || u <= lastUid) {
      // Past 0xFFFFFFFE no number is left that keeps the index rising: the UMSGIDs are
      // damaged, and numbering on would wrap to 0 (and the header's uid with it).
      if (lastUid + 1 >= kBlankUid) return MERR_BADF;
      u = lastUid + 1;
      stamp = mf.msguid != 0;
    }
    IndexEntry e;
    e.ofs = phys[mf.phys].ofs;
    e.umsgid = u;
    e.hash = mf.hash;
    if (!index.push(e) || !stamps.push(stamp ? 1 : 0)) return MERR_NOMEM;
    UMSGID before = oldUidOf(old, e.ofs);
    if (before != 0 && before != u && !renumbered.push(Renumbering{e.ofs, before, u})) return MERR_NOMEM;
    lastUid = u;
  }
  // The new numbers go into the XMSGs only now: a refusal above has written nothing.
  for (std::size_t k = 0; k < chain.size(); ++k) {
    if (!stamps[k]) continue;
    unsigned char b[4];
    le::put32(b, index[k].umsgid);
    wrote = true;
    if (!mapi_os::writeAt(fd, static_cast<std::uint64_t>(phys[chain[k]].ofs) + kFrameHeaderSize + xmsg_codec::kUmsgidOffset, b, 4)) return MERR_NODS;
  }

  // 9. Chain links, and lengths clamped so that every reader finds the parts inside the frame.
  for (std::size_t k = 0; k < chain.size(); ++k) {
    PhysFrame& pf = phys[chain[k]];
    FrameHeader want = pf.fh;
    if (want.frame_type != kFrameUpdate) want.frame_type = kFrameNormal;
    want.prev_frame = k > 0 ? phys[chain[k - 1]].ofs : 0;
    want.next_frame = k + 1 < chain.size() ? phys[chain[k + 1]].ofs : 0;
    if (want.msg_length > want.frame_length) want.msg_length = want.frame_length;
    // The XMSG and the control block must lie inside msg_length (a frame too short for an
    // XMSG is left as it is: reading it answers MERR_BADF).
    if (want.msg_length >= XMSG_SIZE) {
      dword maxClen = want.msg_length - static_cast<dword>(XMSG_SIZE);
      if (want.clen > maxClen) want.clen = maxClen;
    }
    if (std::memcmp(&want, &pf.fh, sizeof want) != 0) {
      wrote = true;
      if (!writeHeaderOf(fd, pf.ofs, want)) return MERR_NODS;
      pf.fh = want;
    }
  }

  // 10. Every other frame inside the base goes on the free chain, in physical order.
  freeList.clear();
  for (std::size_t i = 0; i < phys.size(); ++i) {
    if (phys[i].inChain || static_cast<std::int64_t>(phys[i].ofs) >= newEnd) continue;
    if (!freeList.push(FreeFrame{phys[i].ofs, phys[i].fh.frame_length})) return MERR_NOMEM;
  }
  for (std::size_t k = 0; k < freeList.size(); ++k) {
    std::size_t i = findFrame(phys, freeList[k].ofs);
    FrameHeader want;
    want.frame_length = phys[i].fh.frame_length;
    want.frame_type = kFrameFree;
    want.prev_frame = k > 0 ? freeList[k - 1].ofs : 0;
    want.next_frame = k + 1 < freeList.size() ? freeList[k + 1].ofs : 0;
    const FrameHeader& have = phys[i].fh;
    if (have.frame_type != want.frame_type || have.prev_frame != want.prev_frame ||
        have.next_frame != want.next_frame) {
      wrote = true;
      if (!writeHeaderOf(fd, phys[i].ofs, want)) return MERR_NODS;
    }
  }

  // 11. The header's view of it all.
  dword n = static_cast<dword>(chain.size());
  hdr.num_msg = n;
  hdr.high_msg = n;
  hdr.begin_frame = n ? phys[chain[0]].ofs : 0;
  hdr.last_frame = n ? phys[chain[n - 1]].ofs : 0;
  hdr.free_frame = freeList.empty() ? 0 : freeList[0].ofs;
  hdr.last_free_frame = freeList.empty() ? 0 : freeList.back().ofs;
  hdr.end_frame = static_cast<dword>(newEnd);
  if (hdr.uid <= lastUid || hdr.uid == 0) hdr.uid = lastUid + 1;  // 0 is never a UMSGID
  return MERR_NONE;
}

}  // namespace squish
