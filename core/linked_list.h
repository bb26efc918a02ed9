// linked_list.h: LinkedList, ListNode and ListIter, the list that holds what the configuration
// gives (exclusion patterns, known tags, uplinks with their area patterns, the keyword table)
// and the sink's area records.  The look-ups of the scan index these lists with their own
// tables (driver/tag_map.h, std::vector, std::unordered_map); the lists stay the owners.
//
// A doubly linked list of heap nodes in insertion order; every node knows its list, so
// destroying a node takes it out.  Nodes are allocated through core/allocation.h: a `new` of
// any node kind answers null when memory runs out (the node operator new does not throw).
// A list destroys its nodes with delete, so only heap nodes may be linked into a list that
// outlives them.
//
// Node kinds by payload:
//   StringNode      a DynString; destroying the node drops the string's share of its block
//                   (the patterns and tags of the configuration)
//   OwnedNode<T>    a pointer to a heap object the list owns; destroying the node deletes it
//                   (uplink entries, area records)
//   PointerNode<T>  a pointer to an object owned elsewhere; nothing of the object is released
//   ValueNode<T>    a small record copied into the node
// (the last two are used by no list of the program today).  A class may also derive from
// ListNode itself and so be its own node, as the configuration keywords do.
#ifndef QUARIX_CORE_LINKED_LIST_H
#define QUARIX_CORE_LINKED_LIST_H

#include <cstddef>
#include <cstdint>

#include "core/dyn_string.h"

namespace quarix {

class LinkedList;

class ListNode {
 public:
  ListNode() = default;
  ListNode(const ListNode&) = delete;
  ListNode& operator=(const ListNode&) = delete;
  virtual ~ListNode();  // takes the node out of its list

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  [[nodiscard]] LinkedList* list() const { return list_; }
  [[nodiscard]] ListNode* previous() const { return previous_; }
  [[nodiscard]] ListNode* next() const { return next_; }

 private:
  friend void link(ListNode& node, LinkedList* list, ListNode* after, ListNode* before);
  friend void unlink(ListNode& node);
  LinkedList* list_ = nullptr;
  ListNode* previous_ = nullptr;
  ListNode* next_ = nullptr;
};

class LinkedList {
 public:
  LinkedList() = default;
  LinkedList(const LinkedList&) = delete;
  LinkedList& operator=(const LinkedList&) = delete;
  virtual ~LinkedList();  // destroys every node

  [[nodiscard]] ListNode* head() const { return head_; }
  [[nodiscard]] ListNode* tail() const { return tail_; }
  [[nodiscard]] std::uint32_t count() const { return count_; }
  [[nodiscard]] bool empty() const { return head_ == nullptr; }

  // Links a node at the tail (taking it out of any list it was in).
  void append(ListNode& node);
  // Appends a new string node holding a share of text; false when memory ran out.
  [[nodiscard]] bool appendString(const DynString& text);

 private:
  friend void link(ListNode& node, LinkedList* list, ListNode* after, ListNode* before);
  friend void unlink(ListNode& node);
  ListNode* head_ = nullptr;
  ListNode* tail_ = nullptr;
  std::uint32_t count_ = 0;
};

// Takes the node out of any list, then (when list is given) links it behind after, else in
// front of before, else at the tail.
void link(ListNode& node, LinkedList* list, ListNode* after = nullptr, ListNode* before = nullptr);
// Takes the node out of its list; a node in no list is left alone.
void unlink(ListNode& node);
// Destroys every node of the list, head first.
void clear(LinkedList& list);

class StringNode : public ListNode {
 public:
  explicit StringNode(const DynString& text) : value(text) {}
  DynString value;
};

template <class T>
class PointerNode : public ListNode {
 public:
  explicit PointerNode(T* object) : pointer(object) {}
  T* pointer;
};

template <class T>
class ValueNode : public ListNode {
 public:
  explicit ValueNode(const T& record) : value(record) {}
  T value;
};

template <class T>
class OwnedNode : public ListNode {
 public:
  explicit OwnedNode(T* object) : pointer(object) {}
  ~OwnedNode() override { delete pointer; }
  T* pointer;
};

// Appends a pointer node for an object owned elsewhere; when memory runs out nothing is
// appended and false is answered (callers that do not care cast it to void).
template <class T>
[[nodiscard]] bool appendPointer(LinkedList& list, T* object) {
  auto* node = new PointerNode<T>(object);
  if (!node) return false;
  list.append(*node);
  return true;
}

// Appends a node that owns object; when memory runs out the object is deleted at once, so
// the caller never has to tell who owns it.
template <class T>
[[nodiscard]] bool appendOwned(LinkedList& list, T* object) {
  auto* node = new OwnedNode<T>(object);
  if (!node) {
    delete object;
    return false;
  }
  list.append(*node);
  return true;
}

class ListIter {
 public:
  // step codes
  static constexpr int kFirst = 0;
  static constexpr int kLast = 1;
  static constexpr int kPrevious = 2;
  static constexpr int kNext = 3;
  static constexpr int kStay = 4;
  // answers
  static constexpr int kAtNode = 0;
  static constexpr int kEmptyList = -2;
  static constexpr int kOffEnd = -3;

  explicit ListIter(const LinkedList& list) : list_(&list) {}

  // kAtNode, kEmptyList (current unchanged) or kOffEnd (walked off an end).
  [[nodiscard]] int step(int code);
  [[nodiscard]] ListNode* current() const { return current_; }
  // The current node as a node kind the caller knows the list holds.
  template <class NodeKind>
  [[nodiscard]] NodeKind* currentAs() const { return static_cast<NodeKind*>(current_); }

 private:
  const LinkedList* list_;
  ListNode* current_ = nullptr;
};

}  // namespace quarix

#endif
