// squish_index_test.cpp: the in-memory index answers message numbers and UMSGID look-ups
// exactly like a plain list of the live entries, whatever the kill pattern, the order of the
// questions (walks forward and back, jumps) and the compaction of dead slots in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "squish_index.h"

namespace {

using squish::IndexEntry;
using squish::SquishIndex;

IndexEntry entry(dword uid) {
  IndexEntry e;
  e.ofs = 256 + uid * 100;
  e.umsgid = uid;
  e.hash = uid ^ 0x5A5A5A5Au;
  return e;
}

// The reference: the live entries in order.
struct Model {
  std::vector<IndexEntry> live;

  dword find(UMSGID uid, word mode) const {
    if (uid == 0 || live.empty()) return 0;
    auto at = std::lower_bound(live.begin(), live.end(), uid,
                               [](const IndexEntry& e, UMSGID u) { return e.umsgid < u; });
    dword below = static_cast<dword>(at - live.begin());
    if (at != live.end() && at->umsgid == uid) return below + 1;
    switch (mode) {
      case UID_NEXT: return below < live.size() ? below + 1 : 0;
      case UID_PREV: return below;
      default: return 0;
    }
  }
};

void expectSame(const SquishIndex& idx, const Model& m, dword n, const std::string& where) {
  IndexEntry got = idx.at(n), want = m.live[n - 1];
  ASSERT_EQ(got.umsgid, want.umsgid) << where << ", message " << n;
  ASSERT_EQ(got.ofs, want.ofs) << where << ", message " << n;
}

void expectFind(const SquishIndex& idx, const Model& m, UMSGID uid, const std::string& where) {
  for (word mode : {UID_EXACT, UID_NEXT, UID_PREV}) {
    ASSERT_EQ(idx.findUid(uid, mode), m.find(uid, mode)) << where << ", uid " << uid << ", mode " << mode;
  }
}

// Every number forward, then backward, then in jumps; every UMSGID ever handed out and its
// neighbours (dead ones included: their slots are what the search walks over).
void fullCheck(const SquishIndex& idx, const Model& m, dword highestUid, const std::string& where) {
  ASSERT_EQ(idx.size(), m.live.size()) << where;
  dword n = idx.size();
  const std::string forward = where + " forward", backward = where + " backward", jumps = where + " jumps",
                    descending = where + " descending";
  for (dword k = 1; k <= n; ++k) expectSame(idx, m, k, forward);
  for (dword k = n; k >= 1; --k) expectSame(idx, m, k, backward);
  for (dword k = 0; n > 0 && k < n; k += 37) expectSame(idx, m, 1 + (k * 7919u) % n, jumps);
  for (dword u = 0; u <= highestUid + 2; ++u) expectFind(idx, m, u, where);
  for (long long u = highestUid + 2; u >= 1; u -= 3) expectFind(idx, m, static_cast<UMSGID>(u), descending);
}

struct KillPattern {
  const char* name;
  dword entries;
  // Answers the next message to kill (0: stop), given the current count and the step; may
  // ask for appends.
  dword (*next)(dword count, dword step, dword& appends);
};

dword walkKillingAll(dword count, dword, dword&) { return count > 0 ? 1 : 0; }
dword walkKillingEveryOther(dword count, dword step, dword&) {
  dword n = step + 1;  // after k kills the (k+1)-th survivor stands where the walk is
  return n <= count ? n : 0;
}
dword killFromTheEnd(dword count, dword step, dword&) { return step < 3000 && count > 0 ? count : 0; }
dword scattered(dword count, dword step, dword&) {
  if (step >= 3000 || count == 0) return 0;
  std::uint32_t x = step * 2654435761u;
  return 1 + (x >> 7) % count;
}
dword runsWithAppends(dword count, dword step, dword& appends) {
  if (step >= 2500 || count == 0) return 0;
  if (step % 5 == 4) appends = 3;
  dword at = 1 + (step / 5) * 7 % count;
  return at + step % 5 <= count ? at + step % 5 : count;
}

// A walk that kills every message it meets (the dead slots a prefix, while appends go on at
// the end), then kills elsewhere: the tree is built from that state.
dword frontThenScattered(dword count, dword step, dword& appends) {
  if (step >= 3000 || count == 0) return 0;
  if (step >= 2000) return scattered(count, step, appends);
  if (step % 5 == 4) appends = 2;
  return 1;
}

TEST(SquishIndex, FastLookupsAnswerLikeTheLiveList) {
  // 5,000 entries: more than the 4,096 dead slots after which the index compacts itself.
  const KillPattern patterns[] = {
      {"walk killing every message", 5000, walkKillingAll},
      {"walk killing every other message", 5000, walkKillingEveryOther},
      {"kills from the end", 5000, killFromTheEnd},
      {"scattered kills", 5000, scattered},
      {"runs of kills between appends", 5000, runsWithAppends},
      {"kills at the front with appends, then scattered", 5000, frontThenScattered},
  };
  for (const KillPattern& p : patterns) {
    SquishIndex idx;
    Model m;
    dword uid = 0;
    for (dword i = 0; i < p.entries; ++i) {
      uid += 1 + i % 3;  // gaps, so that look-ups between UMSGIDs are asked too
      ASSERT_TRUE(idx.append(entry(uid)));
      m.live.push_back(entry(uid));
    }
    fullCheck(idx, m, uid, std::string(p.name) + ", before");
    for (dword step = 0;; ++step) {
      dword appends = 0;
      dword n = p.next(static_cast<dword>(m.live.size()), step, appends);
      if (n == 0) break;
      std::string where = std::string(p.name) + ", step " + std::to_string(step);
      // What a walk asks around the message it kills: its number, its neighbours, the
      // position of its UMSGID before and after the kill.
      expectSame(idx, m, n, where);
      if (n > 1) expectSame(idx, m, n - 1, where);
      if (n < m.live.size()) expectSame(idx, m, n + 1, where);
      UMSGID killed = m.live[n - 1].umsgid;
      expectFind(idx, m, killed, where);
      idx.remove(n);
      m.live.erase(m.live.begin() + (n - 1));
      expectFind(idx, m, killed, where + " after the kill");
      if (n <= m.live.size()) expectSame(idx, m, n, where + " after the kill");
      for (dword a = 0; a < appends; ++a) {
        uid += 2;
        ASSERT_TRUE(idx.append(entry(uid)));
        m.live.push_back(entry(uid));
      }
      if (step % 401 == 0) fullCheck(idx, m, uid, where);
      if (HasFatalFailure()) return;
    }
    fullCheck(idx, m, uid, std::string(p.name) + ", at the end");
    // Compacted, the entries are the live list as it goes to disk.
    ASSERT_TRUE(idx.compact());
    ASSERT_EQ(idx.size(), m.live.size());
    for (std::size_t i = 0; i < m.live.size(); ++i) ASSERT_EQ(idx.dense()[i].umsgid, m.live[i].umsgid) << p.name;
    fullCheck(idx, m, uid, std::string(p.name) + ", compacted");
  }
}

// A rewrite of an entry keeps the order where its UMSGID stays; a new UMSGID that breaks the
// order is seen (a binary search would go astray), and so is one that mends it.
TEST(SquishIndex, RewritingAnEntryKeepsTheOrderKnown) {
  SquishIndex idx;
  for (dword uid = 1; uid <= 100; ++uid) ASSERT_TRUE(idx.append(entry(uid * 2)));
  idx.remove(50);  // a dead slot between the neighbours of message 50 now
  struct Case {
    const char* what;
    dword n;
    UMSGID uid;
    bool sorted;
  } const cases[] = {
      {"a new hash, the same UMSGID", 10, 20, true},
      {"a UMSGID still between its neighbours", 10, 21, true},
      {"a UMSGID equal to the next one", 10, 22, false},
      {"the order mended", 10, 20, true},
      {"past the dead slot's UMSGID", 49, 101, false},
      {"mended again", 49, 98, true},
      {"the first below the second", 1, 3, true},
      {"the last above the one before", 99, 1000, true},
      {"the last below the one before", 99, 1, false},
  };
  for (const Case& c : cases) {
    IndexEntry e = idx.at(c.n);
    e.umsgid = c.uid;
    e.hash ^= 1;
    idx.set(c.n, e);
    EXPECT_EQ(idx.sorted(), c.sorted) << c.what;
    EXPECT_EQ(idx.at(c.n).umsgid, c.uid) << c.what;
  }
}

}  // namespace
