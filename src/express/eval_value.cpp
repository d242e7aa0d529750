/*
 * Builds, frees, copies and prints the contents of values. Texts, member lists and entity parts
 * live in boxes held by Shared: the factories construct a box through MakeBox, and Destroy ends it
 * through FreeBox. Both draw on free lists that belong to the running thread, falling back to the
 * heap. DeepCopy and ValueText walk a value recursively, so their stack use grows with its
 * nesting.
 */
#include "express/eval_value.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/sdai/model.h"

namespace express {

namespace {
int InstanceNumber(const DXSdaiAppInstance* i) { return i->GetId(); }
}  // namespace

const std::string Shared::kNoText;
const std::vector<Value> Shared::kNoItems;
const std::vector<EntityPart> Shared::kNoParts;

namespace {

// The memory of the boxes a thread let go of, by size (they are of two or
// three sizes), up to a bound.
class BoxMemory {
 public:
  static constexpr size_t kClasses = 8;  // sizes of 8, 16, ... 64 bytes
  // The bound holds per size class, so a thread keeps at most 4096 * (8 + 16 + ... + 64) = 1179648
  // bytes of free blocks.
  static constexpr size_t kKept = 4096;
  ~BoxMemory();
  void* Take(size_t size) {
    const size_t c = Class(size);
    if (c >= kClasses) return ::operator new(size);
    if (Block* b = free_[c]) {
      free_[c] = b->next;
      --count_[c];
      return b;
    }
    // The request is rounded up to the full class size, since a block given back may next serve
    // any size of its class: 17 and 24 bytes both get 24.
    return ::operator new((c + 1) * 8);
  }
  void Give(void* p, size_t size) {
    const size_t c = Class(size);
    // The size must be the one the block was taken with, or it lands in the wrong class. A block
    // taken on another thread is fine here, as each one comes from operator new.
    if (c >= kClasses || count_[c] >= kKept) {
      ::operator delete(p);
      return;
    }
    Block* b = static_cast<Block*>(p);
    // The link is written over the first bytes of the freed box, so its contents must be destroyed
    // before this.
    b->next = free_[c];
    free_[c] = b;
    ++count_[c];
  }

 private:
  struct Block {
    Block* next;
  };
  // Rounds up to units of 8 and counts from 0: 24 gives 2, 64 gives 7, 65 gives 8 and so goes to
  // the heap. A size of 0 wraps round to a huge number and goes there too.
  static size_t Class(size_t size) { return (size + 7) / 8 - 1; }
  Block* free_[kClasses] = {};
  size_t count_[kClasses] = {};
};

thread_local BoxMemory boxMemory;
// Set once the thread's memory is gone: a box let go of later, as the
// thread ends, goes back to the heap.
thread_local bool boxMemoryGone = false;

BoxMemory::~BoxMemory() {
  for (Block*& head : free_)
    while (head) {
      Block* next = head->next;
      ::operator delete(head);
      head = next;
    }
  boxMemoryGone = true;
}

// Boxes are made and let go of at nearly every step: their memory is kept
// for reuse by the thread that lets it go.
void* TakeBox(size_t size) { return boxMemoryGone ? ::operator new(size) : boxMemory.Take(size); }

void GiveBox(void* p, size_t size) {
  if (boxMemoryGone) {
    ::operator delete(p);
    return;
  }
  boxMemory.Give(p, size);
}

template <typename B, typename T>
B* MakeBox(T&& contents) {
  return new (TakeBox(sizeof(B))) B(std::forward<T>(contents));
}

// B must be the type the box was made as, because sizeof(B) picks the free list. Destroying an
// items box may free the boxes of its members first, which re-enters GiveBox before this box is
// given back.
template <typename B>
void FreeBox(B* box) {
  box->~B();
  GiveBox(box, sizeof(B));
}

}  // namespace

Shared Shared::Text(std::string text) { return Shared(MakeBox<TextBox>(std::move(text))); }
Shared Shared::Items(std::vector<Value> items) { return Shared(MakeBox<ItemsBox>(std::move(items))); }
Shared Shared::Parts(std::vector<EntityPart> parts) { return Shared(MakeBox<PartsBox>(std::move(parts))); }

// The tag in holds recovers the concrete type, which decides both the destructor run and the size
// given back.
void Shared::Destroy(Box* box) {
  switch (box->holds) {
    case Holds::kText: FreeBox(static_cast<TextBox*>(box)); return;
    case Holds::kItems: FreeBox(static_cast<ItemsBox*>(box)); return;
    case Holds::kParts: FreeBox(static_cast<PartsBox*>(box)); return;
  }
}

// Reads v alone: its count is not touched, as v may be another thread's.
Value DeepCopy(const Value& v) {
  Value copy;
  copy.kind = v.kind;
  copy.logical = v.logical;
  copy.type = v.type;
  copy.declared = v.declared;
  std::memcpy(static_cast<void*>(&copy.integer), static_cast<const void*>(&v.integer), sizeof copy.integer);
  // A value without a box takes the default branch, whatever its kind, and the copy gets none
  // either.
  switch (v.shared ? v.kind : ValueKind::kIndeterminate) {
    case ValueKind::kString: case ValueKind::kBinary: case ValueKind::kEnum:
      copy.shared = Shared::Text(v.text());
      break;
    case ValueKind::kAggregate: {
      std::vector<Value> items;
      items.reserve(v.items().size());
      for (const Value& m : v.items()) items.push_back(DeepCopy(m));
      copy.shared = Shared::Items(std::move(items));
      break;
    }
    case ValueKind::kEntity: {
      std::vector<EntityPart> parts;
      for (const EntityPart& p : v.parts()) {
        parts.push_back(EntityPart{p.entity, {}});
        for (const Value& m : p.values) parts.back().values.push_back(DeepCopy(m));
      }
      copy.shared = Shared::Parts(std::move(parts));
      break;
    }
    default: break;
  }
  return copy;
}

std::string ValueText(const Value& v, const Tree* tree) {
  switch (v.kind) {
    case ValueKind::kIndeterminate: return "?";
    case ValueKind::kInteger: return std::to_string(v.integer);
    case ValueKind::kReal: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.15g", v.real);
      std::string s = buf;
      // A whole number gets a point so that it doesn't read as an integer: 3 prints as "3.", while
      // 1e+20, inf and nan are left as they are.
      if (s.find_first_of(".eni") == std::string::npos) s += ".";
      return s;
    }
    case ValueKind::kLogical:
      return v.logical == Logical::kTrue ? "TRUE" : v.logical == Logical::kFalse ? "FALSE" : "UNKNOWN";
    case ValueKind::kString: return "'" + v.text() + "'";
    case ValueKind::kBinary: return "%" + v.text();
    case ValueKind::kEnum: return "." + v.text() + ".";
    case ValueKind::kAggregate: {
      std::string s = "[";
      for (size_t i = 0; i < v.items().size(); ++i) {
        if (i) s += ", ";
        s += ValueText(v.items()[i], tree);
      }
      return s + "]";
    }
    case ValueKind::kInstance: return "#" + std::to_string(InstanceNumber(v.instance));
    case ValueKind::kEntity: {
      std::string s;
      for (const EntityPart& part : v.parts()) {
        if (!s.empty()) s += " || ";
        if (tree) {
          for (char c : tree->Name(tree->entities[part.entity].name)) s += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        } else {
          // Without a tree there are no names to look up, so the entity's number stands in.
          s += "#" + std::to_string(part.entity);
        }
        s += "(";
        for (size_t i = 0; i < part.values.size(); ++i) s += (i ? ", " : "") + ValueText(part.values[i], tree);
        s += ")";
      }
      return s;
    }
  }
  return "?";
}

}  // namespace express
