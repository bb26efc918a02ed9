// linked_list_test.cpp: linking, moving, clearing and iterating lists.
#include "core/linked_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/allocation.h"

using namespace quarix;

namespace {

// Reads each node as a StringNode, so it is only for lists that hold nothing else. The first kNext
// of a fresh iterator lands on the head, and the loop ends on kOffEnd and kEmptyList alike, so an
// empty list gives an empty vector.
std::vector<std::string> texts(const LinkedList& list) {
  std::vector<std::string> out;
  ListIter it(list);
  while (it.step(ListIter::kNext) == ListIter::kAtNode) out.emplace_back(it.currentAs<StringNode>()->value.text());
  return out;
}

// Follows the next links and checks each back link against the node just passed, so a link updated
// on one side only shows up. The last node reached must be the tail, and the nodes passed must
// match the stored count.
void expectInvariants(const LinkedList& list) {
  std::uint32_t n = 0;
  const ListNode* previous = nullptr;
  for (const ListNode* node = list.head(); node; node = node->next()) {
    EXPECT_EQ(node->list(), &list);
    EXPECT_EQ(node->previous(), previous);
    previous = node;
    ++n;
  }
  EXPECT_EQ(list.tail(), previous);
  EXPECT_EQ(list.count(), n);
  EXPECT_EQ(list.head() == nullptr, list.tail() == nullptr);
}

TEST(LinkedList, EmptyListAnswersMinusTwoForEveryCode) {
  LinkedList list;
  ListIter it(list);
  // An empty list has an answer of its own, distinct from kOffEnd, which is for stepping past
  // either end of a list with nodes.
  for (int code = 0; code <= 5; ++code) EXPECT_EQ(it.step(code), ListIter::kEmptyList) << code;
  EXPECT_EQ(it.current(), nullptr);
}

TEST(LinkedList, WalksInInsertionOrderAndWrapsAround) {
  LinkedList list;
  for (const char* t : {"A", "B", "C"}) ASSERT_TRUE(list.appendString(DynString(t)));
  EXPECT_EQ(texts(list), (std::vector<std::string>{"A", "B", "C"}));

  ListIter it(list);
  ASSERT_EQ(it.step(ListIter::kPrevious), ListIter::kAtNode);  // fresh iterator: the tail
  EXPECT_STREQ(it.currentAs<StringNode>()->value.text(), "C");
  // Stepping off the end leaves the iterator as if fresh, which is why the next kNext finds the
  // head again.
  EXPECT_EQ(it.step(ListIter::kNext), ListIter::kOffEnd);
  ASSERT_EQ(it.step(ListIter::kNext), ListIter::kAtNode);  // starts again at the head
  EXPECT_STREQ(it.currentAs<StringNode>()->value.text(), "A");
  EXPECT_EQ(it.step(ListIter::kStay), ListIter::kAtNode);
  // An unknown code acts like kStay: the iterator remains on A.
  EXPECT_EQ(it.step(9), ListIter::kAtNode);
  EXPECT_STREQ(it.currentAs<StringNode>()->value.text(), "A");
  ASSERT_EQ(it.step(ListIter::kLast), ListIter::kAtNode);
  EXPECT_STREQ(it.currentAs<StringNode>()->value.text(), "C");
  ASSERT_EQ(it.step(ListIter::kFirst), ListIter::kAtNode);
  EXPECT_EQ(it.step(ListIter::kPrevious), ListIter::kOffEnd);
}

TEST(LinkedList, LinkPlacesNodesAndMovesBetweenLists) {
  LinkedList a;
  LinkedList b;
  auto* x = new StringNode(DynString("X"));
  auto* y = new StringNode(DynString("Y"));
  auto* z = new StringNode(DynString("Z"));
  link(*x, &a);
  // The third argument names the node to go behind, the fourth the node to go in front of; with
  // neither, as for X, the list takes the node without a neighbour being named.
  link(*z, &a, x);          // behind X
  link(*y, &a, nullptr, z); // in front of Z
  EXPECT_EQ(texts(a), (std::vector<std::string>{"X", "Y", "Z"}));
  auto* w = new StringNode(DynString("W"));
  link(*w, &a, nullptr, x);  // in front of the head
  EXPECT_EQ(texts(a), (std::vector<std::string>{"W", "X", "Y", "Z"}));
  expectInvariants(a);

  // Linking takes the node out of its old list first, so no unlink is needed: a drops from 4 nodes
  // to 3.
  link(*y, &b);  // moves it
  EXPECT_EQ(a.count(), 3u);
  EXPECT_EQ(b.count(), 1u);
  EXPECT_EQ(texts(a), (std::vector<std::string>{"W", "X", "Z"}));
  expectInvariants(a);
  expectInvariants(b);

  // Unlinking does not destroy the node. It then belongs to no list, so the test has to delete it
  // itself.
  unlink(*z);
  EXPECT_EQ(z->list(), nullptr);
  unlink(*z);  // in no list: left alone
  expectInvariants(a);
  delete z;
  delete x;  // destroying a node takes it out of its list
  EXPECT_EQ(texts(a), (std::vector<std::string>{"W"}));
  expectInvariants(a);
  clear(a);
  EXPECT_TRUE(a.empty());
  expectInvariants(a);
}

TEST(LinkedList, DestroyingAListReleasesOnlyItsShares) {
  DynString kept("FIDONEWS");
  {
    LinkedList list;
    ASSERT_TRUE(list.appendString(kept));
    ASSERT_TRUE(list.appendString(kept));  // duplicates are kept
    EXPECT_EQ(list.count(), 2u);
    // Both nodes share the block of kept: 1 + 2 = 3 holders.
    EXPECT_EQ(kept.holders(), 3);
  }
  EXPECT_EQ(kept.holders(), 1);
  EXPECT_STREQ(kept.text(), "FIDONEWS");
}

// Counts destructions in an int of the caller's, which must outlive the object.
struct Counted {
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}
  ~Counted() { ++*destroyed_; }
  int* destroyed_;
};

TEST(LinkedList, PointerNodesLeaveTheObjectOwnedNodesDeleteIt) {
  int destroyed = 0;
  // Declared after the counter, so it is destroyed before it and its own increment still finds a
  // live int.
  Counted outside(&destroyed);
  {
    LinkedList list;
    ASSERT_TRUE(appendPointer(list, &outside));
    ASSERT_TRUE(appendOwned(list, new Counted(&destroyed)));
    auto* value = new ValueNode<int>(42);
    list.append(*value);
    EXPECT_EQ(list.count(), 3u);
  }
  EXPECT_EQ(destroyed, 1);  // only the owned one
}

#if QUARIX_FAULT_HOOKS
TEST(LinkedList, AppendingWithoutMemoryAddsNothing) {
  LinkedList list;
  int destroyed = 0;
  DynString tag("RU.SPAM");
  setAllocationFaultPlan({1, false});
  EXPECT_FALSE(list.appendString(tag));
  EXPECT_EQ(list.count(), 0u);
  EXPECT_EQ(tag.holders(), 1);
  // The failed append used up the plan, which covers one allocation, so it is set again.
  setAllocationFaultPlan({1, false});
  // The object passes to appendOwned even when the call fails, so a caller must not delete it
  // after a false answer.
  EXPECT_FALSE(appendOwned(list, new Counted(&destroyed)));  // the object goes at once
  setAllocationFaultPlan({});
  EXPECT_EQ(destroyed, 1);
  expectInvariants(list);
}
#endif

}  // namespace
