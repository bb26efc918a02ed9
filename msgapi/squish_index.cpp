// squish_index.cpp: the in-memory index with dead marks and a Fenwick tree of live entries.
#include "squish_index.h"

namespace squish {
namespace {

// How far from the remembered position a look-up walks the live marks before it asks the
// tree instead.
constexpr std::size_t kNearSlots = 16;

}  // namespace

bool SquishIndex::load(const unsigned char* bytes, std::size_t count) {
  clear();
  if (!slots_.resize(count)) return false;
  for (std::size_t i = 0; i < count; ++i) slots_[i].decode(bytes + i * kIndexEntrySize);
  return rebuildTree();
}

bool SquishIndex::assign(const PodArray<IndexEntry>& entries) {
  clear();
  if (!slots_.resize(entries.size())) return false;
  for (std::size_t i = 0; i < entries.size(); ++i) slots_[i] = entries[i];
  return rebuildTree();
}

void SquishIndex::clear() {
  slots_.clear();
  alive_.clear();
  tree_.clear();
  live_ = 0;
  sorted_ = true;
  treeTop_ = 1;
  prefixDead_ = true;
  deadPrefix_ = 0;
  forgetPosition();
}

bool SquishIndex::rebuildTree() {
  // The slots changed wholesale: a remembered position may lie beyond them now, also when the
  // rebuild fails below.
  forgetPosition();
  std::size_t n = slots_.size();
  // Every slot is live now, so the dead slots are an (empty) prefix and the tree is not kept:
  // only its nodes are made here, and treeFromMarks fills them once a kill elsewhere needs it.
  if (!alive_.resize(n) || !tree_.resize(n + 1)) return false;
  for (std::size_t i = 0; i < n; ++i) alive_[i] = 1;
  treeTop_ = 1;
  while (treeTop_ * 2 <= n) treeTop_ *= 2;
  live_ = static_cast<dword>(n);
  prefixDead_ = true;
  deadPrefix_ = 0;
  checkSorted();
  checkInvariants();
  return true;
}

void SquishIndex::checkInvariants() const {
#if MSGAPI_INVARIANTS_CHECKED
  checkChange();
  const std::size_t n = slots_.size();
  MSGAPI_ASSERT((treeTop_ & (treeTop_ - 1)) == 0);
  // Every prefix sum right means every node right: a node is the difference of two of them.
  dword live = 0;
  for (std::size_t i = 0; i < n; ++i) {
    MSGAPI_ASSERT(alive_[i] <= 1);
    if (prefixDead_) {
      MSGAPI_ASSERT(alive_[i] == (i >= deadPrefix_ ? 1 : 0));
    } else {
      MSGAPI_ASSERT(treeLiveBefore(i) == live);
    }
    live += alive_[i];
  }
  MSGAPI_ASSERT(live == live_);
  // An index taken for one in order would send a binary search astray.
  bool rising = true;
  for (std::size_t i = 1; i < n && rising; ++i) rising = slots_[i - 1].umsgid < slots_[i].umsgid;
  MSGAPI_ASSERT(!sorted_ || rising);
#endif
}

#if MSGAPI_INVARIANTS_CHECKED
void SquishIndex::checkChange() const {
  const std::size_t n = slots_.size();
  MSGAPI_ASSERT(alive_.size() == n && (tree_.size() == n + 1 || (n == 0 && tree_.empty())) && live_ <= n);
  MSGAPI_ASSERT(treeTop_ >= 1 && treeTop_ * 2 > n && (n == 0 || treeTop_ <= n));
  if (prefixDead_) {
    // The prefix's bounds and the total; checkInvariants looks at every mark.
    MSGAPI_ASSERT(deadPrefix_ + live_ == n);
    MSGAPI_ASSERT((deadPrefix_ == 0 || !alive_[deadPrefix_ - 1]) && (deadPrefix_ == n || alive_[deadPrefix_]));
    MSGAPI_ASSERT(hintSlot_ <= n && liveBeforeInPrefixMode(hintSlot_) == hintBefore_);
  } else {
    MSGAPI_ASSERT(treeLiveBefore(n) == live_);
    MSGAPI_ASSERT(hintSlot_ <= n && treeLiveBefore(hintSlot_) == hintBefore_);
  }
}
#endif

void SquishIndex::checkSorted() {
  sorted_ = true;
  UMSGID prev = 0;
  // Dead slots count too: the binary search walks over them.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].umsgid <= prev) {
      sorted_ = false;
      return;
    }
    prev = slots_[i].umsgid;
  }
}

void SquishIndex::treeAdd(std::size_t slot, int delta) {
  for (std::size_t i = slot + 1; i < tree_.size(); i += i & (~i + 1)) {
    tree_[i] = static_cast<dword>(static_cast<long long>(tree_[i]) + delta);
  }
}

dword SquishIndex::treeLiveBefore(std::size_t slot) const {
  dword sum = 0;
  for (std::size_t i = slot; i > 0; i -= i & (~i + 1)) sum += tree_[i];
  return sum;
}

std::size_t SquishIndex::treeSlotOf(dword n) const {
  // Fenwick descent: the smallest slot whose prefix count reaches n.
  std::size_t pos = 0;
  dword remaining = n;
  std::size_t size = slots_.size();
  for (std::size_t step = treeTop_; step > 0; step >>= 1) {
    std::size_t next = pos + step;
    if (next <= size && tree_[next] < remaining) {
      pos = next;
      remaining -= tree_[next];
    }
  }
  return pos;  // 0-based slot
}

dword SquishIndex::liveBefore(std::size_t slot) const {
  dword before;
  if (prefixDead_) {
    before = liveBeforeInPrefixMode(slot);
  } else if (slot >= hintSlot_ && slot - hintSlot_ <= kNearSlots) {
    before = hintBefore_;
    for (std::size_t i = hintSlot_; i < slot; ++i) before += alive_[i];
  } else if (slot < hintSlot_ && hintSlot_ - slot <= kNearSlots) {
    before = hintBefore_;
    for (std::size_t i = slot; i < hintSlot_; ++i) before -= alive_[i];
  } else {
    before = treeLiveBefore(slot);
  }
  hintSlot_ = slot;
  hintBefore_ = before;
  return before;
}

std::size_t SquishIndex::slotAmongDead(dword n) const {
  std::size_t slot = static_cast<std::size_t>(n) - 1;
  std::size_t size = slots_.size();
  bool found = false;
  if (n > hintBefore_) {
    // Forward from the remembered slot: the (n - hintBefore_)-th live entry from there.
    dword need = n - hintBefore_;
    std::size_t end = size - hintSlot_ > kNearSlots ? hintSlot_ + kNearSlots : size;
    for (std::size_t s = hintSlot_; s < end; ++s) {
      if (alive_[s] && --need == 0) {
        slot = s;
        found = true;
        break;
      }
    }
  } else {
    // Backward: the live entry at s is message n when n-1 live entries lie before it.
    dword before = hintBefore_;
    std::size_t stop = hintSlot_ > kNearSlots ? hintSlot_ - kNearSlots : 0;
    for (std::size_t s = hintSlot_; s > stop;) {
      --s;
      before -= alive_[s];
      if (alive_[s] && before == n - 1) {
        slot = s;
        found = true;
        break;
      }
    }
  }
  if (!found) slot = treeSlotOf(n);
  hintSlot_ = slot;
  hintBefore_ = n - 1;
  return slot;
}

void SquishIndex::set(dword n, const IndexEntry& entry) {
  const std::size_t slot = slotOf(n);
  const UMSGID before = slots_[slot].umsgid;
  slots_[slot] = entry;
  noteChange(n - 1);
  // A rewrite that keeps the UMSGID (a new hash) keeps the order; in an index in order a new
  // UMSGID need only be checked against its neighbours, dead ones included (the binary search
  // walks over them).  Only an index out of order needs the whole walk, the change may mend it.
  if (entry.umsgid != before) {
    if (!sorted_) {
      checkSorted();
    } else {
      sorted_ = (slot == 0 || slots_[slot - 1].umsgid < entry.umsgid) &&
                (slot + 1 == slots_.size() || entry.umsgid < slots_[slot + 1].umsgid);
    }
  }
  checkChange();
}

bool SquishIndex::append(const IndexEntry& entry) {
  std::size_t n = slots_.size();
  // New Fenwick node n+1 covers slots (n+1-lowbit, n+1]: its sum is a prefix difference.
  std::size_t node = n + 1;
  std::size_t low = node & (~node + 1);
  // While the dead slots are a prefix the tree is not kept: the node is made when it is built.
  dword covered = prefixDead_ ? 0 : liveBefore(n) - liveBefore(node - low) + 1;
  // The tree has a node per slot and the unused node 0, which an empty index may lack yet:
  // the new node is pushed (a resize would clear it through memset first).
  const bool grown = tree_.size() == n + 1 ? tree_.push(covered) : tree_.resize(n + 2);
  if (!grown || !slots_.push(entry) || !alive_.push(1)) {
    // Shrinking back never allocates, so these cannot fail.
    (void)tree_.resize(n + 1 < tree_.size() ? n + 1 : tree_.size());
    (void)slots_.resize(n);
    (void)alive_.resize(n);
    return false;
  }
  tree_[node] = covered;
  while (treeTop_ * 2 <= slots_.size()) treeTop_ *= 2;
  if (n > 0 && slots_[n - 1].umsgid >= entry.umsgid) sorted_ = false;
  ++live_;
  noteChange(live_ - 1);
  checkChange();
  return true;
}

void SquishIndex::remove(dword n) {
  std::size_t slot = slotOf(n);
  alive_[slot] = 0;
  if (!prefixDead_) {
    treeAdd(slot, -1);
  } else if (slot == deadPrefix_) {
    ++deadPrefix_;  // the prefix grows: still no tree needed
  } else {
    treeFromMarks();  // a kill past the first live slot: from now on the tree answers
  }
  --live_;
  if (slot < hintSlot_) --hintBefore_;
  noteChange(n - 1);
  // Dead slots only cost memory and lookups; squeeze them out once they dominate.
  if (slots_.size() > 4096 && slots_.size() > 4u * (live_ + 1u)) {
    std::size_t keep = firstChanged_;
    if (compact()) firstChanged_ = keep;
  }
  checkChange();
}

void SquishIndex::treeFromMarks() {
  // The tree has its n + 1 nodes (appends and rebuilds keep them): built in place, linearly,
  // every node adding itself to its parent.
  const std::size_t n = slots_.size();
  prefixDead_ = false;
  deadPrefix_ = 0;
  if (tree_.size() != n + 1 && !tree_.resize(n + 1)) return;  // only after a rebuild that ran out of memory
  tree_[0] = 0;
  for (std::size_t i = 1; i <= n; ++i) tree_[i] = alive_[i - 1];
  for (std::size_t i = 1; i <= n; ++i) {
    std::size_t parent = i + (i & (~i + 1));
    if (parent <= n) tree_[parent] += tree_[i];
  }
}

bool SquishIndex::compact() {
  if (slots_.size() == live_) return true;  // nothing dead: already dense
  std::size_t out = 0;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (alive_[i]) slots_[out++] = slots_[i];
  }
  std::size_t keep = firstChanged_;
  if (!slots_.resize(out)) return false;  // shrinking never allocates
  bool ok = rebuildTree();
  firstChanged_ = keep;
  if (ok) checkChange();
  return ok;
}

dword SquishIndex::findEntry(UMSGID uid, dword ofs) const {
  if (ofs == 0) return 0;
  if (sorted_) {
    // UMSGIDs are unique: the look-up by UMSGID names the one candidate.
    dword n = findUid(uid, UID_EXACT);
    return n != 0 && at(n).ofs == ofs ? n : 0;
  }
  dword number = 0;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!alive_[i]) continue;
    ++number;
    if (slots_[i].ofs == ofs && slots_[i].umsgid == uid) return number;
  }
  return 0;
}

dword SquishIndex::findUid(UMSGID uid, word mode) const {
  if (uid == 0 || live_ == 0) return 0;
  std::size_t n = slots_.size();
  if (!sorted_) {
    // A damaged index: a linear scan still answers exact look-ups correctly.
    dword number = 0, best = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!alive_[i]) continue;
      ++number;
      UMSGID u = slots_[i].umsgid;
      if (u == uid) return number;
      if (mode == UID_NEXT && u > uid && best == 0) best = number;
      if (mode == UID_PREV && u < uid) best = number;
    }
    return mode == UID_EXACT ? 0 : best;
  }
  // Lower bound over all slots: dead slots keep their UMSGID, so the order still holds.  A
  // walk asks for the message at or next to the one found before: those two slots first.
  auto lowerBoundAt = [&](std::size_t h) {
    return h <= n && (h == n || slots_[h].umsgid >= uid) && (h == 0 || slots_[h - 1].umsgid < uid);
  };
  std::size_t lo = 0;
  if (lowerBoundAt(hintSlot_)) {
    lo = hintSlot_;
  } else if (lowerBoundAt(hintSlot_ + 1)) {
    lo = hintSlot_ + 1;
  } else {
    std::size_t hi = n;
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (slots_[mid].umsgid < uid) lo = mid + 1; else hi = mid;
    }
  }
  dword before = liveBefore(lo);
  bool exact = lo < n && alive_[lo] && slots_[lo].umsgid == uid;
  if (exact) return before + 1;
  switch (mode) {
    case UID_NEXT: return before + 1 <= live_ ? before + 1 : 0;
    case UID_PREV: return before;
    default: return 0;
  }
}

}  // namespace squish
