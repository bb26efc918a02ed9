// linked_list.cpp: linking, unlinking and walking the program's lists.
#include "core/linked_list.h"

#include "core/allocation.h"
#include "core/invariant.h"

namespace quarix {

namespace {

// The links around a node of a list: its neighbours point back at it, the ends of the list
// are where its links end, and it belongs to the list it is linked in.  Checked in debug
// builds after every link and before every unlink.
void checkLinks(const ListNode& node, const LinkedList& list) {
  QUARIX_ASSERT(node.list() == &list);
  QUARIX_ASSERT(node.previous() != nullptr ? node.previous()->next() == &node : list.head() == &node);
  QUARIX_ASSERT(node.next() != nullptr ? node.next()->previous() == &node : list.tail() == &node);
  QUARIX_ASSERT(list.count() >= 1 && (list.count() == 1) == (list.head() == list.tail()));
}

}  // namespace

void* ListNode::operator new(std::size_t size) noexcept { return coreAllocate(size); }
void ListNode::operator delete(void* block) noexcept { coreRelease(block); }

ListNode::~ListNode() { unlink(*this); }

LinkedList::~LinkedList() { clear(*this); }

void LinkedList::append(ListNode& node) { link(node, this); }

bool LinkedList::appendString(const DynString& text) {
  auto* node = new StringNode(text);
  if (!node) return false;
  append(*node);
  return true;
}

void link(ListNode& node, LinkedList* list, ListNode* after, ListNode* before) {
  unlink(node);
  if (!list) return;
  // A neighbour of another list would tie two lists together: fall back to the tail.
  if (after && after->list_ != list) after = nullptr;
  if (before && before->list_ != list) before = nullptr;
  if (!after && before) after = before->previous_;
  else if (!after && !before) after = list->tail_;
  ListNode* following = after ? after->next_ : list->head_;
  node.previous_ = after;
  node.next_ = following;
  if (after) after->next_ = &node;
  else list->head_ = &node;
  if (following) following->previous_ = &node;
  else list->tail_ = &node;
  node.list_ = list;
  ++list->count_;
  checkLinks(node, *list);
}

void unlink(ListNode& node) {
  LinkedList* list = node.list_;
  if (!list) return;
  checkLinks(node, *list);
  if (node.previous_) node.previous_->next_ = node.next_;
  else list->head_ = node.next_;
  if (node.next_) node.next_->previous_ = node.previous_;
  else list->tail_ = node.previous_;
  --list->count_;
  node.list_ = nullptr;
  node.previous_ = nullptr;
  node.next_ = nullptr;
}

void clear(LinkedList& list) {
  while (ListNode* head = list.head()) delete head;
  QUARIX_ASSERT(list.count() == 0 && list.tail() == nullptr);
}

int ListIter::step(int code) {
  if (!list_->head()) return kEmptyList;
  switch (code) {
    case kFirst: current_ = list_->head(); break;
    case kLast: current_ = list_->tail(); break;
    case kPrevious: current_ = current_ ? current_->previous() : list_->tail(); break;
    case kNext: current_ = current_ ? current_->next() : list_->head(); break;
    default: break;  // kStay and unknown codes do not move
  }
  return current_ ? kAtNode : kOffEnd;
}

}  // namespace quarix
