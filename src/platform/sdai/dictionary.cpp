/*
 * Builds the dictionary of a schema and answers lookups on it. The schema owns the objects it
 * creates or is handed, while its lists and name indexes hold plain pointers to them. Names are
 * stored in upper case, and lookups convert the asked name when needed. An entity works out its
 * supertype list and slot layout on first use and drops them when a supertype or attribute is
 * added to it, but not when one of its supertypes changes; the graph must therefore be complete
 * before it is used. CreateEntityInstance() then sizes new instances by that layout.
 */
#include "platform/sdai/dictionary.h"

#include <cstring>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "platform/sdai/error.h"
#include "platform/sdai/model.h"
#include "platform/sdai/values.h"
#include "platform/sdai/visited_entities.h"

// The As...() methods compare the addresses of these objects, not their text, so each class needs
// exactly one.
const DXSdaiTypeIdentity DXSdaiSimpleType::LeType{"SIMPLE_TYPE"};
const DXSdaiTypeIdentity DXSdaiArrayType::LeType{"ARRAY_TYPE"};
const DXSdaiTypeIdentity DXSdaiListType::LeType{"LIST_TYPE"};
const DXSdaiTypeIdentity DXSdaiBagType::LeType{"BAG_TYPE"};
const DXSdaiTypeIdentity DXSdaiSetType::LeType{"SET_TYPE"};
const DXSdaiTypeIdentity DXSdaiEnumerationType::LeType{"ENUMERATION_TYPE"};
const DXSdaiTypeIdentity DXSdaiSelectType::LeType{"SELECT_TYPE"};
const DXSdaiTypeIdentity DXSdaiDefinedType::LeType{"DEFINED_TYPE"};
const DXSdaiTypeIdentity DXSdaiAttr::LeType{"ATTRIBUTE"};
const DXSdaiTypeIdentity DXSdaiEntity::LeType{"ENTITY_DEFINITION"};
const DXSdaiTypeIdentity DXSdaiSchema::LeType{"SCHEMA_DEFINITION"};

// Changes the letters a to z only, whatever the locale, so the bytes of other UTF-8 characters
// pass through unchanged. A null name gives an empty string.
std::string KIVDXSdaiUpperName(const char* name) {
  std::string s = name ? name : "";
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// --- DXSdaiBaseType ---

const DXSdaiAggrType* DXSdaiBaseType::AsAggregate() const {
  // The four aggregate classes are each known by their own identity, and that match is what makes
  // the cast to their common base valid.
  const DXSdaiTypeIdentity* id = &TypeIdentity();
  if (id == &DXSdaiArrayType::LeType || id == &DXSdaiListType::LeType || id == &DXSdaiBagType::LeType ||
      id == &DXSdaiSetType::LeType)
    return static_cast<const DXSdaiAggrType*>(this);
  return nullptr;
}
const DXSdaiDefinedType* DXSdaiBaseType::AsDefined() const {
  return &TypeIdentity() == &DXSdaiDefinedType::LeType ? static_cast<const DXSdaiDefinedType*>(this) : nullptr;
}
const DXSdaiEntity* DXSdaiBaseType::AsEntity() const {
  return &TypeIdentity() == &DXSdaiEntity::LeType ? static_cast<const DXSdaiEntity*>(this) : nullptr;
}
const DXSdaiEnumerationType* DXSdaiBaseType::AsEnumeration() const {
  return &TypeIdentity() == &DXSdaiEnumerationType::LeType ? static_cast<const DXSdaiEnumerationType*>(this) : nullptr;
}
const DXSdaiSelectType* DXSdaiBaseType::AsSelect() const {
  return &TypeIdentity() == &DXSdaiSelectType::LeType ? static_cast<const DXSdaiSelectType*>(this) : nullptr;
}
const DXSdaiBaseType* DXSdaiBaseType::FinalType() const {
  // Chains of any length are followed; a chain that leads back into itself
  // (only a hand-built dictionary can make one) ends at a defined type of the
  // cycle, found by Brent's method so that no bound cuts a long chain short.
  // Most chains are one defined type over a simple or aggregate type: that
  // case is answered before the loop.
  const DXSdaiDefinedType* first = AsDefined();
  if (!first) return this;
  // A defined type without a domain gives null, here as well as at the end of a longer chain.
  const DXSdaiBaseType* t = first->Domain().get();
  if (!t || !t->AsDefined()) return t;
  const DXSdaiBaseType* mark = t;
  size_t power = 1, steps = 0;
  while (const DXSdaiDefinedType* d = t->AsDefined()) {
    t = d->Domain().get();
    if (!t) return nullptr;
    // For a cycle A, B, C asked of A, t and mark start at B. After one step mark moves to C, after
    // two more it moves back to B, and three steps later t meets B again, which is returned.
    if (t == mark) return t;
    if (++steps == power) {
      mark = t;
      power *= 2;
      steps = 0;
    }
  }
  return t;
}

int DXSdaiDefinedType::Type() const {
  if (domain_ && !domain_->AsDefined()) return domain_->Type();
  // A cycle ends at a defined type. Asking that one for its type would recurse without end, so the
  // answer is 0, as it is for a missing domain.
  const DXSdaiBaseType* final = FinalType();
  return final && !final->AsDefined() ? final->Type() : 0;
}

const char* DXSdaiAggrKindName(int kind) {
  switch (kind) {
    case DXSdaiAggrType::kArray: return "ARRAY";
    case DXSdaiAggrType::kList: return "LIST";
    case DXSdaiAggrType::kBag: return "BAG";
    case DXSdaiAggrType::kSet: return "SET";
  }
  return "";
}

const char* DXSdaiAggrType::KindName() const { return DXSdaiAggrKindName(kind_); }

// --- enumerations and selects ---

void DXSdaiEnumerationType::AddElement(const char* name) {
  std::string upper = KIVDXSdaiUpperName(name);
  // A repeated name is ignored, so the first one keeps its index. Indexes count from 0 in the
  // order of adding.
  if (index_.count(upper)) return;
  auto item = std::make_unique<DXSdaiEnumItem>();
  item->type = this;
  item->index = static_cast<int>(items_.size());
  item->name = DXSdaiString(upper);
  index_.emplace(upper, item->index);
  // The address stays valid when items_ grows, because the vector moves the owning pointers and
  // not the items.
  names_.push_back(&item->name);
  items_.push_back(std::move(item));
}

const DXSdaiEnumItem* DXSdaiEnumerationType::Item(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

int DXSdaiEnumerationType::Find(const char* name) const {
  if (!name) return -1;
  // Names already in upper case are found at once; others are converted and looked up again. The
  // result is -1 when both lookups miss.
  auto it = index_.find(name);
  if (it == index_.end()) it = index_.find(KIVDXSdaiUpperName(name));
  return it == index_.end() ? -1 : it->second;
}

// The caller owns the new value.
DXSdaiEnum* DXSdaiEnumerationType::CreateEnum() const { return new DXSdaiEnum(this); }

void DXSdaiSelectType::AddSelection(const DXSdaiNamedType* t) {
  if (!t) return;
  // Short lists are searched; a long one keeps a set beside it, so that a
  // select of many alternatives is built in linear time.
  constexpr size_t kScanned = 16;
  // The first 16 alternatives are compared one by one. The seventeenth finds 16 in the list, so
  // the set is filled from them, and from then on its insert() tells whether an alternative is
  // new. selections_ keeps the order of adding.
  if (selections_.size() < kScanned) {
    for (const DXSdaiNamedType* s : selections_)
      if (s == t) return;
  } else {
    if (!members_)
      members_ = std::make_unique<std::unordered_set<const DXSdaiNamedType*>>(selections_.begin(), selections_.end());
    if (!members_->insert(t).second) return;
  }
  selections_.push_back(t);
  if (members_) members_->insert(t);
}

DXSdaiSelectH* DXSdaiSelectType::CreateSelect() const { return new DXSdaiSelectH(this); }

// --- named types, attributes ---

DXSdaiNamedType::DXSdaiNamedType(const char* name) : name_(KIVDXSdaiUpperName(name)) {}

DXSdaiAttr::DXSdaiAttr(const char* name, const DXSdaiBaseType* domain, Kind kind, bool optional, DXSdaiEntity* owner)
    : name_(KIVDXSdaiUpperName(name)), domain_(domain), kind_(kind), optional_(optional), owner_(owner) {}

// --- entities ---

namespace {
// Serialises the first computation of an entity's supertype list and slot
// layout across threads. Held only while one is made, once per entity; the
// made results are read without it.
std::mutex& FirstUseMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

DXSdaiEntity::DXSdaiEntity(const char* name) : DXSdaiNamedType(name) {}
DXSdaiEntity::~DXSdaiEntity() = default;

DXSdaiEntity* DXSdaiEntity::Create(const char* name) { return new DXSdaiEntity(name); }

void DXSdaiEntity::AddSuper(DXSdaiEntity* super) {
  // Only a direct link to itself is refused here; longer cycles are stopped by the visited set in
  // CollectAllSupertypes().
  if (!super || super == this) return;
  // As for the alternatives of a select: a long supertype list keeps a set
  // beside it, so that an entity of many supertypes is built in linear time.
  constexpr size_t kScanned = 16;
  if (supers_.size() < kScanned) {
    for (DXSdaiEntity* s : supers_)
      if (s == super) return;
  } else {
    if (!super_set_) super_set_ = std::make_unique<std::unordered_set<const DXSdaiEntity*>>(supers_.begin(), supers_.end());
    if (!super_set_->insert(super).second) return;
  }
  supers_.push_back(super);
  if (super_set_) super_set_->insert(super);
  layout_done_.store(false, std::memory_order_relaxed);
  all_supers_.store(nullptr, std::memory_order_relaxed);
  // This destroys the list that earlier calls of All_supertypes() returned by reference, so no
  // caller or other thread may still be using it.
  all_supers_owned_.reset();
  // -1 means not known: the new supertype may bring redeclared domains with it.
  redeclares_domains_.store(-1, std::memory_order_relaxed);
}

namespace {
// Depth first, each supertype after its own supertypes: an explicit stack,
// since the depth of a supertype graph is the schema's to choose.
void CollectAllSupertypes(const DXSdaiEntity* entity, KIVListPtrDXSdaiEntity& out) {
  KIVDXSdaiVisitedEntities seen;
  seen.Insert(entity);
  // Each entry holds an entity and the index of the supertype to visit next. For D under B and C,
  // both under A, the result is A, B, C: A is listed once, since the second path finds it already
  // seen.
  std::vector<std::pair<const DXSdaiEntity*, size_t>> stack{{entity, 0}};
  while (!stack.empty()) {
    auto& top = stack.back();
    const std::vector<DXSdaiEntity*>& supers = top.first->Supertypes();
    if (top.second == supers.size()) {
      // The bottom entry is the entity asked about, which is not its own supertype.
      if (stack.size() > 1) out.Append(const_cast<DXSdaiEntity*>(top.first));
      stack.pop_back();
      continue;
    }
    // The index is advanced before the push below, which may reallocate the stack and leave top
    // dangling.
    DXSdaiEntity* next = supers[top.second++];
    if (seen.Insert(next)) stack.emplace_back(next, 0);
  }
}
}  // namespace

const KIVListPtrDXSdaiEntity& DXSdaiEntity::All_supertypes() const {
  // Pairs with the release store below: a thread that sees the pointer also sees the filled list,
  // without taking the lock.
  if (const KIVListPtrDXSdaiEntity* done = all_supers_.load(std::memory_order_acquire)) return *done;
  std::lock_guard<std::mutex> hold(FirstUseMutex());
  // Asked again under the lock, since another thread may have made the list while this one waited.
  if (const KIVListPtrDXSdaiEntity* done = all_supers_.load(std::memory_order_relaxed)) return *done;
  auto out = std::make_unique<KIVListPtrDXSdaiEntity>();
  CollectAllSupertypes(this, *out);
  all_supers_owned_ = std::move(out);
  all_supers_.store(all_supers_owned_.get(), std::memory_order_release);
  return *all_supers_owned_;
}

void DXSdaiEntity::AddRedeclaredDomain(const DXSdaiAttr* inherited, const DXSdaiBaseType* domain) {
  if (!inherited || !domain) return;
  for (auto& r : redeclared_domains_)
    if (r.first == inherited) {
      // An attribute has one entry for each entity, and the latest domain given for it wins.
      r.second = domain;
      return;
    }
  redeclared_domains_.emplace_back(inherited, domain);
  redeclares_domains_.store(1, std::memory_order_relaxed);
}

bool DXSdaiEntity::RedeclaresDomains() const {
  // 1 means that the entity or one of its supertypes redeclares a domain, 0 that none does, and -1
  // that it has not been worked out. A 0 spares RedeclaredDomainOf() the search.
  int8_t known = redeclares_domains_.load(std::memory_order_relaxed);
  if (known < 0) {
    // Threads that ask at once work out the same answer: no lock needed.
    bool any = !redeclared_domains_.empty();
    for (const DXSdaiEntity* s : All_supertypes()) any = any || !s->redeclared_domains_.empty();
    known = any ? 1 : 0;
    redeclares_domains_.store(known, std::memory_order_relaxed);
  }
  return known == 1;
}

DXSdaiBaseTypeH DXSdaiEntity::RedeclaredDomainOf(const DXSdaiAttr* attr) const {
  if (!attr) return DXSdaiBaseTypeH();
  if (!RedeclaresDomains()) return attr->Domain();
  auto own = [attr](const DXSdaiEntity* e) -> const DXSdaiBaseType* {
    for (const auto& r : e->redeclared_domains_)
      if (r.first == attr) return r.second;
    return nullptr;
  };
  if (const DXSdaiBaseType* d = own(this)) return d;
  const KIVListPtrDXSdaiEntity& supers = All_supertypes();
  // Supertypes are listed after their own supertypes, so going backwards meets the nearer ones
  // first. For C under B under A the list is A, B, and a domain redeclared in B wins over one in
  // A.
  for (int i = supers.Size(); i >= 1; --i)
    if (const DXSdaiBaseType* d = own(supers[i])) return d;
  return attr->Domain();
}

DXSdaiAttr* DXSdaiEntity::AddAttribute(const char* name, const DXSdaiBaseType* domain, DXSdaiAttr::Kind kind, bool optional) {
  if (!attributes_) attributes_ = std::make_unique<KIVListPtrDXSdaiAttr>();
  // owned_attrs_ owns the attribute, and attributes_ lists it by plain pointer.
  owned_attrs_.push_back(std::make_unique<DXSdaiAttr>(name, domain, kind, optional, this));
  DXSdaiAttr* a = owned_attrs_.back().get();
  attributes_->Append(a);
  layout_done_.store(false, std::memory_order_relaxed);
  return a;
}

DXSdaiAttr* DXSdaiEntity::FindAttribute(const char* name) const {
  std::string upper = KIVDXSdaiUpperName(name);
  // The entity's own attributes come first, then the supertypes from last to first, so a
  // redeclared name finds the attribute of a subtype before that of its supertype.
  if (attributes_)
    for (DXSdaiAttr* a : *attributes_)
      if (a && a->Name().Utf8() == upper) return a;
  // Asked of every entity of a deep graph (redeclarations), a walk that is
  // not kept yet stays local: keeping it for each would cost the square of
  // the depth.
  KIVListPtrDXSdaiEntity walked;
  const KIVListPtrDXSdaiEntity* kept = all_supers_.load(std::memory_order_acquire);
  if (!kept) CollectAllSupertypes(this, walked);
  const KIVListPtrDXSdaiEntity& supers = kept ? *kept : walked;
  for (int i = supers.Size(); i >= 1; --i) {
    const DXSdaiEntity* s = supers[i];
    if (s->attributes_)
      for (DXSdaiAttr* a : *s->attributes_)
        if (a && a->Name().Utf8() == upper) return a;
  }
  return nullptr;
}

KIVSetValKIVUnicodeString* DXSdaiEntity::CreateDerivedAttrSet() {
  // Made at the first call; later calls return the same set, which the entity keeps.
  if (!derived_set_) derived_set_ = std::make_unique<KIVSetValKIVUnicodeString>();
  return derived_set_.get();
}

// Resolves a name such as "A+B+C" into the entities it joins and makes them supertypes. It returns
// false for a name without "+", without a schema, or when a part is not found.
bool DXSdaiEntity::ResolveComponents(const DXSdaiSchema* schema) {
  const std::string& name = Name().Utf8();
  if (name.find('+') == std::string::npos || !schema) return false;
  auto list = std::make_unique<KIVRawCollPV>();
  bool ok = true;
  size_t b = 0;
  // For "A+B" the parts start at 0 and 2, and b = 4 ends the loop. Using <= means that an empty
  // part after a final "+" is looked up too.
  while (b <= name.size()) {
    size_t e = name.find('+', b);
    if (e == std::string::npos) e = name.size();
    std::string part = name.substr(b, e - b);
    DXSdaiEntity* c = schema->EntityDefinition(part.c_str());
    if (c) list->AppendRaw(c);
    else ok = false;
    b = e + 1;
  }
  // Kept even when a part is missing: the layout can then use the components that were found, but
  // no supertypes are added.
  components_ = std::move(list);
  layout_done_.store(false, std::memory_order_relaxed);
  if (!ok) return false;
  const int n = components_->Size();
  for (int i = 1; i <= n; ++i) {
    auto* c = static_cast<DXSdaiEntity*>(components_->AtRaw(i));
    // A component that is a supertype of another one is already reached through it. If A is a
    // supertype of B in "A+B+C", just B and C become direct supertypes.
    bool implied = false;
    for (int j = 1; j <= n && !implied; ++j) {
      auto* other = static_cast<const DXSdaiEntity*>(components_->AtRaw(j));
      implied = other != c && other->All_supertypes().Locate(c);
    }
    if (!implied) AddSuper(c);
  }
  SetComplex(true, true);
  return true;
}

void DXSdaiEntity::ComputeLayout() const {
  // Made before the lock, which it takes itself.
  const KIVListPtrDXSdaiEntity& supers = All_supertypes();
  // The mutex is not recursive, so calling All_supertypes() below this line could deadlock.
  std::lock_guard<std::mutex> hold(FirstUseMutex());
  if (layout_done_.load(std::memory_order_relaxed)) return;
  slots_.clear();
  slot_index_.reset();
  // An attribute reached along two paths (components sharing a supertype)
  // takes one slot.
  std::unordered_set<const DXSdaiAttr*> present;
  // Adds the attributes of one entity that count as parameters, in the order they were declared.
  auto addOwn = [this, &present](const DXSdaiEntity* e) {
    if (!e->attributes_) return;
    for (DXSdaiAttr* a : *e->attributes_)
      if (a && a->IsParameter() && present.insert(a).second) slots_.push_back(a);
  };
  // The order of these steps fixes the slot numbers: components in the order of the name, then
  // supertypes, then the entity's own attributes. For "A+B" with a common supertype S, the slots
  // of A and B come before those of S. Existing instances depend on this order, since their values
  // are found by slot number.
  if (components_) {
    for (int i = 1; i <= components_->Size(); ++i) addOwn(static_cast<const DXSdaiEntity*>(components_->AtRaw(i)));
  }
  for (const DXSdaiEntity* s : supers) addOwn(s);
  addOwn(this);
  // Long layouts are looked up by address: a store into an instance with
  // many inherited attributes must not scan them all.
  constexpr size_t kScanned = 32;
  if (slots_.size() > kScanned) {
    slot_index_ = std::make_unique<std::unordered_map<const DXSdaiAttr*, int>>();
    slot_index_->reserve(slots_.size());
    for (size_t i = 0; i < slots_.size(); ++i) slot_index_->emplace(slots_[i], static_cast<int>(i));
  }
  // Set last and with release, so that a thread reading true with acquire finds the finished slots
  // and index.
  layout_done_.store(true, std::memory_order_release);
}

int DXSdaiEntity::FindSlot(const DXSdaiAttr* attr) const {
  // Called before slot_index_ is looked at, because making the layout sets or clears that index.
  const std::vector<DXSdaiAttr*>& s = SlotAttributes();
  if (slot_index_) {
    auto it = slot_index_->find(attr);
    return it == slot_index_->end() ? -1 : it->second;
  }
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == attr) return static_cast<int>(i);
  // -1 tells that the attribute has no slot in this entity; slot numbers count from 0.
  return -1;
}

// --- schemas ---

void KIVDXSdaiSchema::BuildHashStructures() {
  {
    std::unique_lock<std::shared_mutex> hold(entities_lock_);
    entities_.clear();
    // The keys are views of the entities' own names, so an entity must keep its name and stay
    // alive while it is indexed. Of two entities with one name, the first stays in the index.
    for (DXSdaiEntity* e : owner_->entities_) entities_.emplace(std::string_view(e->Name().Utf8()), e);
  }
  // The lock covers the entity index only; defined types are indexed and looked up without one.
  types_.clear();
  for (DXSdaiDefinedType* t : owner_->defined_types_) IndexType(t);
}

void KIVDXSdaiSchema::IndexEntity(DXSdaiEntity* e) {
  std::unique_lock<std::shared_mutex> hold(entities_lock_);
  entities_.emplace(std::string_view(e->Name().Utf8()), e);
}

DXSdaiEntity* KIVDXSdaiSchema::FindEntity(std::string_view upper) const {
  // Lookups share the lock with each other and wait only while an entity is being entered.
  std::shared_lock<std::shared_mutex> hold(entities_lock_);
  return FindEntityLocked(upper);
}

// For callers that already hold the lock, as Add() does; taking it a second time on the same
// thread could deadlock.
DXSdaiEntity* KIVDXSdaiSchema::FindEntityLocked(std::string_view upper) const {
  auto it = entities_.find(upper);
  return it == entities_.end() ? nullptr : it->second;
}

DXSdaiDefinedType* KIVDXSdaiSchema::FindDefinedType(std::string_view upper) const {
  auto it = types_.find(upper);
  return it == types_.end() ? nullptr : it->second;
}

DXSdaiSchema::DXSdaiSchema(const char* name, int version, int release)
    : name_(KIVDXSdaiUpperName(name)), version_(version), release_(release), impl_(this) {}

DXSdaiSchema::~DXSdaiSchema() = default;

namespace {
bool HasLower(const char* name) {
  for (const char* p = name; p && *p; ++p)
    if (*p >= 'a' && *p <= 'z') return true;
  return false;
}
}  // namespace

DXSdaiEntity* DXSdaiSchema::EntityDefinition(const char* name) const {
  if (!name) return nullptr;
  // A name without lower case letters is looked up as it stands, which saves building a converted
  // copy.
  if (!HasLower(name)) return impl_.FindEntity(std::string_view(name));
  return impl_.FindEntity(KIVDXSdaiUpperName(name));
}

DXSdaiDefinedType* DXSdaiSchema::GetDefinedType(const char* name) const {
  if (!name) return nullptr;
  if (!HasLower(name)) return impl_.FindDefinedType(std::string_view(name));
  return impl_.FindDefinedType(KIVDXSdaiUpperName(name));
}

namespace {
// Takes t into owned; when owned cannot grow (memory running out), t is
// deleted before the exception goes on, so that nothing is stranded.
template <class T>
T* Owned(std::vector<std::unique_ptr<DXSdaiDictionaryInstance>>& owned, T* t) {
  try {
    // If the vector cannot grow, no unique_ptr has taken t yet, so the delete below is the only
    // one.
    owned.emplace_back(t);
  } catch (...) {
    delete t;
    throw;
  }
  return t;
}
}  // namespace

// Returns 0 when the entity is entered, and 1 for null or a name already taken. The schema owns
// the entity in both of the latter's outcomes, taken name or not, so the caller must not delete it
// and must hand it over only once.
int DXSdaiSchema::Add(DXSdaiEntity* entity) {
  if (!entity) return 1;
  {
    // owned_ grows under the lock as well: hosts may add on several threads.
    std::unique_lock<std::shared_mutex> hold(impl_.entities_lock_);
    Owned(owned_, entity);
  }
  // Resolved before the entity is published: no other thread sees it until
  // it is indexed, whole. The lookups of the resolution take the lock.
  if (entity->Name().Utf8().find('+') != std::string::npos) entity->ResolveComponents(this);
  std::unique_lock<std::shared_mutex> hold(impl_.entities_lock_);
  // The test and the entry happen under one lock, so two threads adding the same name cannot both
  // succeed.
  if (impl_.FindEntityLocked(entity->Name().Utf8())) return 1;
  entities_.Append(entity);
  // Taken after the append, so the first entity gets number 1.
  entity->SetSchema(this, entities_.Size());
  impl_.entities_.emplace(std::string_view(entity->Name().Utf8()), entity);
  return 0;
}

DXSdaiEntity* DXSdaiSchema::CreateEntity(const char* name) {
  std::string upper = KIVDXSdaiUpperName(name);
  // An existing entity of that name is returned instead of a second one. Unlike Add(), the lists
  // grow outside the lock here, so this must not run beside other changes to the schema, and a
  // name with "+" is not resolved.
  if (DXSdaiEntity* e = impl_.FindEntity(upper)) return e;
  auto* e = Owned(owned_, new DXSdaiEntity(upper.c_str()));
  entities_.Append(e);
  e->SetSchema(this, entities_.Size());
  BuildIndexEntry(e);
  return e;
}

void DXSdaiSchema::BuildIndexEntry(DXSdaiEntity* e) { impl_.IndexEntity(e); }
void DXSdaiSchema::BuildIndexEntry(DXSdaiDefinedType* t) { impl_.IndexType(t); }

DXSdaiDefinedType* DXSdaiSchema::CreateDefinedType(const char* name, const DXSdaiBaseType* domain) {
  std::string upper = KIVDXSdaiUpperName(name);
  if (DXSdaiDefinedType* t = impl_.FindDefinedType(upper)) {
    // A type can be made with a null domain and given one by a later call; a null in the later
    // call leaves the domain as it is.
    if (domain) t->SetDomain(domain);
    return t;
  }
  auto* t = Owned(owned_, new DXSdaiDefinedType(upper.c_str()));
  t->SetDomain(domain);
  defined_types_.Append(t);
  t->SetSchema(this, defined_types_.Size());
  BuildIndexEntry(t);
  return t;
}

const DXSdaiSimpleType* DXSdaiSchema::SimpleType(int code) {
  if (code < sdaiINTEGER || code > sdaiBINARY) return nullptr;
  // One object for each code is made when first asked for and then shared. The range test above
  // also keeps the index within the table.
  if (!simple_[code]) {
    auto* t = Owned(owned_, new DXSdaiSimpleType(code));
    simple_[code] = t;
  }
  return simple_[code];
}

// Makes a new object at each call, since width and fixed may differ; SimpleType() is the one that
// shares. The schema owns the result, as it does for the other Create...Type() methods, so the
// pointers live as long as the schema.
DXSdaiSimpleType* DXSdaiSchema::CreateSimpleType(int code, int width, bool fixed) {
  auto* t = Owned(owned_, new DXSdaiSimpleType(code, width, fixed));
  return t;
}

DXSdaiArrayType* DXSdaiSchema::CreateArrayType(const DXSdaiBaseType* e, int lower, int upper, bool optional, bool unique) {
  auto* t = Owned(owned_, new DXSdaiArrayType(e, lower, upper, optional, unique));
  return t;
}
DXSdaiListType* DXSdaiSchema::CreateListType(const DXSdaiBaseType* e, int lower, int upper, bool unique) {
  auto* t = Owned(owned_, new DXSdaiListType(e, lower, upper, unique));
  return t;
}
DXSdaiBagType* DXSdaiSchema::CreateBagType(const DXSdaiBaseType* e, int lower, int upper) {
  auto* t = Owned(owned_, new DXSdaiBagType(e, lower, upper));
  return t;
}
DXSdaiSetType* DXSdaiSchema::CreateSetType(const DXSdaiBaseType* e, int lower, int upper) {
  auto* t = Owned(owned_, new DXSdaiSetType(e, lower, upper));
  return t;
}
DXSdaiEnumerationType* DXSdaiSchema::CreateEnumerationType() {
  auto* t = Owned(owned_, new DXSdaiEnumerationType());
  return t;
}
DXSdaiSelectType* DXSdaiSchema::CreateSelectType() {
  auto* t = Owned(owned_, new DXSdaiSelectType());
  return t;
}

// --- references for the short-names table ---

uint32_t KIVDXSdaiDictionaryInstanceKey(const DXSdaiDictionaryInstance* instance) {
  // Takes the low 32 bits of the address as a signed number, and the division rounds toward zero:
  // 4096 gives 1024, while low bits 0xFFFFFFF8 are -8 and give -2, or 4294967294 unsigned. An
  // unsigned division would give other keys.
  int32_t v = static_cast<int32_t>(reinterpret_cast<uintptr_t>(instance));
  return static_cast<uint32_t>(v / 4);
}

uint32_t KIVDXSdaiDictionaryInstanceRefHash(const KIVDXSdaiDictionaryInstanceRef* ref) {
  return ref ? KIVDXSdaiDictionaryInstanceKey(ref->Instance()) : 0;
}

int KIVDXSdaiDictionaryInstanceRefCompare(const KIVDXSdaiDictionaryInstanceRef* a, const KIVDXSdaiDictionaryInstanceRef* b) {
  // Compares whole addresses, since different instances can share a key. The result is 0 for the
  // same instance and 1 otherwise, also when a reference is null; it gives no order.
  return a && b && a->Instance() == b->Instance() ? 0 : 1;
}

// --- instances ---

DXSdaiAppInstance* DXSdaiEntity::CreateEntityInstance(DXSdaiModel* model) const {
  if (!model) {
    DXSdaiErrorEvent::Raise(sdaiMO_NEXS, "Model does not exist");
    return nullptr;
  }
  DXSdaiModelContents& contents = *model->Contents();
  // Tested before anything is allocated, so a refused instance takes no arena space and no id.
  if (contents.instances_.size() >= model->MaxInstances()) {
    DXSdaiErrorEvent::Raise(sdaiMX_STOP, "The model holds its maximum number of instances");
    return nullptr;
  }
  const std::vector<DXSdaiAttr*>& slots = SlotAttributes();
  const uint32_t n = static_cast<uint32_t>(slots.size());
  // One allocation holds the object, its n slots and one tag byte for each slot, with the tags
  // rounded up to a multiple of 8: 10 attributes take 16 tag bytes, 8 take 8.
  const size_t bytes = sizeof(DXSdaiAppInstance) + n * sizeof(DXSdaiSlot) + ((n + 7) & ~7u);
  void* mem = model->Arena().Allocate(bytes, 8);
  auto* inst = new (mem) DXSdaiAppInstance(const_cast<DXSdaiEntity*>(this), model, contents.ids_.Next(), n);
  // Tag 0 marks a value as unset, so a new instance starts without values; the slots themselves
  // are not cleared.
  std::memset(inst->tags(), 0, n);
  contents.instances_.push_back(inst);
  // The extents were worked out without this instance and have to be made again.
  contents.extents_valid_ = false;
  model->NoteChange();
  return inst;
}
