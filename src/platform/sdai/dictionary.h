// The schema dictionary of the runtime: schemas, entities, attributes and
// types. Names are kept in upper case and looked up ignoring case.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/primitive_type.h"
#include "dxsdmstep/platform/sdai/string.h"
#include "dxsdmstep/platform/sys/collections.h"
#include "dxsdmstep/platform/sys/hash.h"

class DXSdaiSchema;
class DXSdaiModel;
class DXSdaiAppInstance;
class DXSdaiAggrType;
class DXSdaiDefinedType;
class DXSdaiEntity;
class DXSdaiEnumerationType;
class DXSdaiSelectType;
class DXSdaiSelectH;
class DXSdaiEnum;

// The identity of a dictionary class, compared by address.
struct DXSDMSTEP_API DXSdaiTypeIdentity {
  const char* name;
};

class DXSDMSTEP_API DXSdaiDictionaryInstance {
 public:
  virtual ~DXSdaiDictionaryInstance() = default;
  virtual const DXSdaiTypeIdentity& TypeIdentity() const = 0;
  // Dictionary objects may be changed only while unlocked; the runtime keeps
  // the flag and changes nothing else.
  void LocalUnlock() { locked_ = false; }
  void LocalLock() { locked_ = true; }
  bool IsLocked() const { return locked_; }

 private:
  bool locked_ = false;
};

// A type of the dictionary: simple, aggregate, enumeration, select, defined
// type or entity.
class DXSDMSTEP_API DXSdaiBaseType : public DXSdaiDictionaryInstance {
 public:
  // The DXSdaiPrimitiveType code; for a defined type, its underlying type's.
  virtual int Type() const = 0;
  const DXSdaiAggrType* AsAggregate() const;
  const DXSdaiDefinedType* AsDefined() const;
  const DXSdaiEntity* AsEntity() const;
  const DXSdaiEnumerationType* AsEnumeration() const;
  const DXSdaiSelectType* AsSelect() const;
  // Follows defined types down to the type that is not one.
  const DXSdaiBaseType* FinalType() const;
};

// A handle on a type; null when there is none.
class DXSDMSTEP_API DXSdaiBaseTypeH {
 public:
  DXSdaiBaseTypeH() = default;
  DXSdaiBaseTypeH(const DXSdaiBaseType* t) : t_(t) {}  // NOLINT: implicit by design
  const DXSdaiBaseType* get() const { return t_; }
  explicit operator bool() const { return t_ != nullptr; }
  bool IsNull() const { return t_ == nullptr; }
  int Type() const { return t_ ? t_->Type() : 0; }
  // The type itself when it is an aggregate type, else null.
  const DXSdaiAggrType* _DXSdaiAggrTypeH() const { return t_ ? t_->AsAggregate() : nullptr; }
  const DXSdaiDefinedType* _DXSdaiDefinedTypeH() const { return t_ ? t_->AsDefined() : nullptr; }
  const DXSdaiSelectType* _DXSdaiSelectTypeH() const { return t_ ? t_->AsSelect() : nullptr; }
  const DXSdaiEnumerationType* _DXSdaiEnumerationTypeH() const { return t_ ? t_->AsEnumeration() : nullptr; }
  const DXSdaiEntity* _DXSdaiEntityH() const { return t_ ? t_->AsEntity() : nullptr; }
  // The final type: defined types followed down.
  DXSdaiBaseTypeH FinalType() const { return t_ ? t_->FinalType() : nullptr; }
  bool operator==(const DXSdaiBaseTypeH& o) const { return t_ == o.t_; }

 private:
  const DXSdaiBaseType* t_ = nullptr;
};
using DXSdaiUnderlyingTypeH = DXSdaiBaseTypeH;

// INTEGER, REAL (and NUMBER), BOOLEAN, LOGICAL, STRING, BINARY.
class DXSDMSTEP_API DXSdaiSimpleType : public DXSdaiBaseType {
 public:
  static const DXSdaiTypeIdentity LeType;
  explicit DXSdaiSimpleType(int code, int width = -1, bool fixed = false) : code_(code), width_(width), fixed_(fixed) {}
  const DXSdaiTypeIdentity& TypeIdentity() const override { return LeType; }
  int Type() const override { return code_; }
  int Width() const { return width_; }
  bool Fixed() const { return fixed_; }

 private:
  int code_;
  int width_;
  bool fixed_;
};

// "ARRAY", "LIST", "BAG" or "SET" for an aggregate kind (1 to 4), else "".
DXSDMSTEP_API const char* DXSdaiAggrKindName(int kind);

// An open upper bound.
constexpr int kDXSdaiUnboundedUpper = 2147483647;

class DXSDMSTEP_API DXSdaiAggrType : public DXSdaiBaseType {
 public:
  enum Kind : uint8_t { kArray = 1, kList = 2, kBag = 3, kSet = 4 };
  DXSdaiAggrType(Kind kind, const DXSdaiBaseType* element, int lower, int upper, bool optional, bool unique)
      : kind_(kind), element_(element), lower_(lower), upper_(upper), optional_(optional), unique_(unique) {}
  int Type() const override { return sdaiAGGR; }
  Kind AggrKind() const { return kind_; }
  const char* KindName() const;
  DXSdaiBaseTypeH Element_type() const { return element_; }
  static DXSdaiBaseTypeH Element_type(const DXSdaiAggrType* t) { return t ? t->element_ : nullptr; }
  int Lower() const { return lower_; }
  static int Lower(const DXSdaiAggrType* t) { return t ? t->lower_ : 0; }
  // kDXSdaiUnboundedUpper when open.
  int Upper() const { return upper_; }
  bool OptionalElements() const { return optional_; }
  bool Unique() const { return unique_; }
  void SetElement(const DXSdaiBaseType* element) { element_ = element; }

 private:
  Kind kind_;
  const DXSdaiBaseType* element_;
  int lower_, upper_;
  bool optional_, unique_;
};

class DXSDMSTEP_API DXSdaiArrayType : public DXSdaiAggrType {
 public:
  static const DXSdaiTypeIdentity LeType;
  DXSdaiArrayType(const DXSdaiBaseType* e, int lo, int hi, bool optional, bool unique)
      : DXSdaiAggrType(kArray, e, lo, hi, optional, unique) {}
  const DXSdaiTypeIdentity& TypeIdentity() const override { return LeType; }
};
class DXSDMSTEP_API DXSdaiListType : public DXSdaiAggrType {
 public:
  static const DXSdaiTypeIdentity LeType;
  DXSdaiListType(const DXSdaiBaseType* e, int lo, int hi, bool unique) : DXSdaiAggrType(kList, e, lo, hi, false, unique) {}
  const DXSdaiTypeIdentity& TypeIdentity() const override { return LeType; }
};
class DXSDMSTEP_API DXSdaiBagType : public DXSdaiAggrType {
 public:
  static const DXSdaiTypeIdentity LeType;
  DXSdaiBagType(const DXSdaiBaseType* e, int lo, int hi) : DXSdaiAggrType(kBag, e, lo, hi, false, false) {}
  const DXSdaiTypeIdentity& TypeIdentity() const override { return LeType; }
};
class DXSDMSTEP_API DXSdaiSetType : public DXSdaiAggrType {
 public:
  static const DXSdaiTypeIdentity LeType;
  DXSdaiSetType(const DXSdaiBaseType* e, int lo, int hi) : DXSdaiAggrType(kSet, e, lo, hi, false, true) {}
  const DXSdaiTypeIdentity& TypeIdentity() const override { return LeType; }
};

// One item of an enumeration type; its address is the stored value.
struct DXSDMSTEP_API DXSdaiEnumItem {
  const DXSdaiEnumerationType* type;
  int index;         // 0-based
  DXSdaiString name;  // upper case
};

class DXSDMSTEP_API DXSdaiEnumerationType : public DXSdaiBaseType {
 public:
  static const DXSdaiTypeIdentity LeType;
  DXSdaiEnumerationType() = default;
  const DXSdaiTypeIdentity& TypeIdentity() const override { return LeType; }
  int Type() const override { return sdaiENUMERATION; }
  // Appends an item (kept in upper case); an item already present is ignored.
  void AddElement(const char* name);
  // The item names in order (positions from 1 in the list, index from 0).
  const std::vector<const DXSdaiString*>& Elements() const { return names_; }
  int ElementCount() const { return static_cast<int>(items_.size()); }
  const DXSdaiEnumItem* Item(int index) const;
  // 0-based index of the item named name (any case), or -1.
  int Find(const char* name) const;
  DXSdaiEnum* CreateEnum() const;

 private:
  std::vector<std::unique_ptr<DXSdaiEnumItem>> items_;
  std::vector<const DXSdaiString*> names_;
  std::unordered_map<std::string, int> index_;
};

class DXSdaiNamedType;

class DXSDMSTEP_API DXSdaiSelectType : public DXSdaiBaseType {
 public:
  static const DXSdaiTypeIdentity LeType;
  const DXSdaiTypeIdentity& TypeIdentity() const override { return LeType; }
  int Type() const override { return sdaiSELECT; }
  // Appends an alternative; one already present is ignored.
  void AddSelection(const DXSdaiNamedType* t);
  const std::vector<const DXSdaiNamedType*>& Selections() const { return selections_; }
  DXSdaiSelectH* CreateSelect() const;

 private:
  std::vector<const DXSdaiNamedType*> selections_;
  std::unique_ptr<std::unordered_set<const DXSdaiNamedType*>> members_;  // beside a long list only
};

// A type with a name: a defined type or an entity.
class DXSDMSTEP_API DXSdaiNamedType : public DXSdaiBaseType {
 public:
  explicit DXSdaiNamedType(const char* name);
  const DXSdaiString& Name() const { return name_; }
  DXSdaiSchema* Schema() const { return schema_; }
  int SchemaPosition() const { return position_; }
  // Records the owning schema and the position in its collection.
  void SetSchema(DXSdaiSchema* schema, int position) { schema_ = schema; position_ = position; }

 private:
  DXSdaiString name_;
  DXSdaiSchema* schema_ = nullptr;
  int position_ = 0;
};

class DXSDMSTEP_API DXSdaiDefinedType : public DXSdaiNamedType {
 public:
  static const DXSdaiTypeIdentity LeType;
  explicit DXSdaiDefinedType(const char* name) : DXSdaiNamedType(name) {}
  const DXSdaiTypeIdentity& TypeIdentity() const override { return LeType; }
  int Type() const override;
  DXSdaiUnderlyingTypeH Domain() const { return domain_; }
  void SetDomain(const DXSdaiBaseType* domain) { domain_ = domain; }
  // The type below every defined type of the chain.
  const DXSdaiBaseType* GetFinalType() const { return FinalType(); }

 private:
  const DXSdaiBaseType* domain_ = nullptr;
};
using KIVDXSdaiDefinedType = DXSdaiDefinedType;

class DXSDMSTEP_API DXSdaiAttr : public DXSdaiDictionaryInstance {
 public:
  enum Kind : uint8_t { kExplicit = 0, kDerived = 1, kInverse = 2 };
  static const DXSdaiTypeIdentity LeType;
  DXSdaiAttr(const char* name, const DXSdaiBaseType* domain, Kind kind, bool optional, DXSdaiEntity* owner);
  const DXSdaiTypeIdentity& TypeIdentity() const override { return LeType; }
  const DXSdaiString& Name() const { return name_; }
  DXSdaiBaseTypeH Domain() const { return domain_; }
  void SetDomain(const DXSdaiBaseType* d) { domain_ = d; }
  Kind AttrKind() const { return kind_; }
  bool Optional() const { return optional_; }
  DXSdaiEntity* Owner() const { return owner_; }
  // Whether the attribute takes part in the parameter list of a record:
  // explicit attributes do, derived and inverse ones do not.
  bool IsParameter() const { return kind_ == kExplicit; }
  // An inverse attribute: the attribute of the referring entity it counts
  // the references of (INVERSE ... FOR attr); null for the other kinds, or
  // when the schema names no such attribute.
  const DXSdaiAttr* Inverted() const { return inverted_; }
  void SetInverted(const DXSdaiAttr* attr) { inverted_ = attr; }

 private:
  DXSdaiString name_;
  const DXSdaiBaseType* domain_;
  Kind kind_;
  bool optional_;
  DXSdaiEntity* owner_;
  const DXSdaiAttr* inverted_ = nullptr;
};

// One node of an entity's SUPERTYPE OF expression: a subtype, or ONEOF, AND
// or ANDOR over other nodes (indexes into the same expression).
struct DXSDMSTEP_API DXSdaiSupertypeNode {
  enum Op : uint8_t { kSubtype, kOneOf, kAnd, kAndOr };
  Op op = kSubtype;
  const DXSdaiEntity* subtype = nullptr;
  std::vector<int> operands;
};

class DXSDMSTEP_API DXSdaiEntity : public DXSdaiNamedType {
 public:
  static const DXSdaiTypeIdentity LeType;
  explicit DXSdaiEntity(const char* name);
  ~DXSdaiEntity() override;
  const DXSdaiTypeIdentity& TypeIdentity() const override { return LeType; }
  int Type() const override { return sdaiINSTANCE; }

  // A new entity that no schema holds yet; for a name "A+B+C" it is a complex
  // entity whose components are resolved when a schema adds it.
  static DXSdaiEntity* Create(const char* name);

  // Direct supertypes in the order of the supertype list.
  void AddSuper(DXSdaiEntity* super);
  const std::vector<DXSdaiEntity*>& Supertypes() const { return supers_; }
  // Every supertype, depth first along each supertype list, every ancestor
  // before its descendants, each once. Computed once, by whichever thread
  // asks first; the others wait for it and then share the list.
  const KIVListPtrDXSdaiEntity& All_supertypes() const;
  // Whether an instance of this entity is an instance of other: the same
  // entity, a subtype of it, or a complex entity that has it among (or
  // above) its components.
  bool IsKindOf(const DXSdaiEntity* other) const {
    return other && (other == this || All_supertypes().Locate(other) != 0);
  }

  // The attributes the entity itself declares, in declaration order; null
  // when it declares none.
  KIVListPtrDXSdaiAttr* Attributes() const { return attributes_.get(); }
  bool TestAttributes() const { return attributes_ && attributes_->Size() > 0; }
  DXSdaiAttr* AddAttribute(const char* name, const DXSdaiBaseType* domain, DXSdaiAttr::Kind kind, bool optional);
  DXSdaiAttr* AddExplicitAttribute(const char* name, const DXSdaiBaseType* domain, bool optional = false) {
    return AddAttribute(name, domain, DXSdaiAttr::kExplicit, optional);
  }
  // An attribute of this entity or, failing that, of a supertype (any case).
  DXSdaiAttr* FindAttribute(const char* name) const;

  bool Abstract() const { return abstract_; }
  void SetAbstract(bool a) { abstract_ = a; }

  // The SUPERTYPE OF expression, its root first; empty when the entity
  // declares none (its subtypes then combine freely).
  const std::vector<DXSdaiSupertypeNode>& SupertypeExpression() const { return supertype_expr_; }
  void SetSupertypeExpression(std::vector<DXSdaiSupertypeNode> expr) { supertype_expr_ = std::move(expr); }

  // Complex entities (external mapping): the flag and the second flag the
  // runtime keeps beside it.
  bool Complex() const { return complex_; }
  void SetComplex(bool complex, bool second) { complex_ = complex; complex_second_ = second; }
  bool ComplexSecond() const { return complex_second_; }
  // Every entity named in a complex entity's name, in that order; null for a
  // simple entity or before a schema resolved them.
  KIVRawCollPV* Components() const { return components_.get(); }
  // Resolves the component names of "A+B+C" in schema; false when one is
  // missing. When every one is found the entity becomes the complex entity
  // of those components: the leaf components (those that are no supertype
  // of another) are its supertypes and both complex flags are set, so that
  // an entity made with Create("A+B+C") and added to a schema is the same
  // as the one a read builds.
  bool ResolveComponents(const DXSdaiSchema* schema);

  // An inherited explicit attribute that this entity redeclares with another
  // (narrower) domain, which holds in this entity and its subtypes.
  void AddRedeclaredDomain(const DXSdaiAttr* inherited, const DXSdaiBaseType* domain);
  // The domain of attr in instances of this entity: that of the redeclaration
  // nearest to it (the entity itself, then its supertypes, descendants before
  // their ancestors), else the attribute's own.
  DXSdaiBaseTypeH DomainOf(const DXSdaiAttr* attr) const {
    // Most entities redeclare nothing: known after the first question.
    if (redeclares_domains_.load(std::memory_order_relaxed) == 0 && attr) return attr->Domain();
    return RedeclaredDomainOf(attr);
  }
  // Whether this entity or one of its supertypes redeclares a domain.
  bool RedeclaresDomains() const;

  // Names of inherited attributes redeclared as derived in this entity.
  const std::vector<DXSdaiString>& DerivedRedeclarations() const { return derived_redeclared_; }
  void AddDerivedRedeclaration(const char* attributeName) { derived_redeclared_.emplace_back(attributeName); }

  // The set of attribute names registered as derived for the writer; null
  // until one is registered. The entity owns it.
  KIVSetValKIVUnicodeString* DerivedAttrSet() const { return derived_set_.get(); }
  KIVSetValKIVUnicodeString* CreateDerivedAttrSet();

  // The attributes of an instance's value slots, in parameter order.
  // Computed once as All_supertypes is; once made, asking costs one load.
  const std::vector<DXSdaiAttr*>& SlotAttributes() const {
    if (!layout_done_.load(std::memory_order_acquire)) ComputeLayout();
    return slots_;
  }
  // The slot of attr in instances of this entity, or -1. hint is tried first.
  int SlotOf(const DXSdaiAttr* attr, int hint = -1) const {
    const std::vector<DXSdaiAttr*>& s = SlotAttributes();
    if (hint >= 0 && static_cast<size_t>(hint) < s.size() && s[static_cast<size_t>(hint)] == attr) return hint;
    return FindSlot(attr);
  }

  // A new instance in model; null (and error code 39) when the model holds
  // its maximum number of instances.
  DXSdaiAppInstance* CreateEntityInstance(DXSdaiModel* model) const;

 private:
  void ComputeLayout() const;
  int FindSlot(const DXSdaiAttr* attr) const;
  DXSdaiBaseTypeH RedeclaredDomainOf(const DXSdaiAttr* attr) const;

  std::vector<DXSdaiEntity*> supers_;
  std::unique_ptr<std::unordered_set<const DXSdaiEntity*>> super_set_;  // beside a long list only
  std::unique_ptr<KIVListPtrDXSdaiAttr> attributes_;
  std::vector<std::unique_ptr<DXSdaiAttr>> owned_attrs_;
  std::unique_ptr<KIVRawCollPV> components_;
  std::vector<DXSdaiString> derived_redeclared_;
  std::vector<std::pair<const DXSdaiAttr*, const DXSdaiBaseType*>> redeclared_domains_;
  // -1 until RedeclaresDomains has looked, then 0 or 1.
  mutable std::atomic<int8_t> redeclares_domains_{-1};
  std::vector<DXSdaiSupertypeNode> supertype_expr_;
  std::unique_ptr<KIVSetValKIVUnicodeString> derived_set_;
  bool abstract_ = false;
  bool complex_ = false;
  bool complex_second_ = false;
  // Published with release once complete: a thread that sees them set sees
  // the whole list or layout. AddSuper, AddAttribute and ResolveComponents
  // reset them; they build the entity and are not for a schema in use.
  mutable std::atomic<bool> layout_done_{false};
  mutable std::atomic<const KIVListPtrDXSdaiEntity*> all_supers_{nullptr};
  mutable std::unique_ptr<KIVListPtrDXSdaiEntity> all_supers_owned_;
  mutable std::vector<DXSdaiAttr*> slots_;
  mutable std::unique_ptr<std::unordered_map<const DXSdaiAttr*, int>> slot_index_;  // beside a long layout only
};

// The implementation object of a schema: its lookup structures.
class DXSDMSTEP_API KIVDXSdaiSchema {
 public:
  explicit KIVDXSdaiSchema(DXSdaiSchema* owner) : owner_(owner) {}
  // Rebuilds the name indexes from the schema's collections.
  void BuildHashStructures();
  // Entity lookups share a reader-writer lock with Add, which grows the
  // index while other threads look names up; a read's own lookups go
  // through its cache of resolved names, so the lock is met once per name.
  DXSdaiEntity* FindEntity(std::string_view upper) const;
  DXSdaiDefinedType* FindDefinedType(std::string_view upper) const;
  // The first entity or type of a name stays indexed. Keys view the names
  // the dictionary objects own, so lookups allocate nothing.
  void IndexEntity(DXSdaiEntity* e);
  void IndexType(DXSdaiDefinedType* t) { types_.emplace(std::string_view(t->Name().Utf8()), t); }

 private:
  friend class DXSdaiSchema;
  DXSdaiEntity* FindEntityLocked(std::string_view upper) const;

  DXSdaiSchema* owner_;
  // Guards entities_ only: defined types are made while a schema is built,
  // never by a read.
  mutable std::shared_mutex entities_lock_;
  std::unordered_map<std::string_view, DXSdaiEntity*> entities_;
  std::unordered_map<std::string_view, DXSdaiDefinedType*> types_;
};

// A schema: owns its entities, types and attributes.
class DXSDMSTEP_API DXSdaiSchema : public DXSdaiDictionaryInstance {
 public:
  static const DXSdaiTypeIdentity LeType;
  explicit DXSdaiSchema(const char* name, int version = 0, int release = 0);
  ~DXSdaiSchema() override;
  DXSdaiSchema(const DXSdaiSchema&) = delete;
  DXSdaiSchema& operator=(const DXSdaiSchema&) = delete;
  const DXSdaiTypeIdentity& TypeIdentity() const override { return LeType; }

  const DXSdaiString& Name() const { return name_; }
  int Version() const { return version_; }
  int Release() const { return release_; }
  void SetVersion(int version, int release) { version_ = version; release_ = release; }

  // Lookups ignore case; null when absent.
  DXSdaiEntity* EntityDefinition(const char* name) const;
  DXSdaiDefinedType* GetDefinedType(const char* name) const;
  static DXSdaiDefinedType* GetDefinedType(const DXSdaiSchema* schema, const char* name) {
    return schema ? schema->GetDefinedType(name) : nullptr;
  }
  // Entities in the order they were added.
  const KIVListPtrDXSdaiEntity& Entities() const { return entities_; }
  const KIVListPtr<DXSdaiDefinedType>& DefinedTypes() const { return defined_types_; }

  // Building a schema. The schema owns what these return.
  DXSdaiEntity* CreateEntity(const char* name);
  DXSdaiDefinedType* CreateDefinedType(const char* name, const DXSdaiBaseType* domain = nullptr);
  const DXSdaiSimpleType* SimpleType(int code);
  DXSdaiSimpleType* CreateSimpleType(int code, int width, bool fixed);
  DXSdaiArrayType* CreateArrayType(const DXSdaiBaseType* element, int lower, int upper, bool optional = false, bool unique = false);
  DXSdaiListType* CreateListType(const DXSdaiBaseType* element, int lower = 0, int upper = kDXSdaiUnboundedUpper, bool unique = false);
  DXSdaiBagType* CreateBagType(const DXSdaiBaseType* element, int lower = 0, int upper = kDXSdaiUnboundedUpper);
  DXSdaiSetType* CreateSetType(const DXSdaiBaseType* element, int lower = 0, int upper = kDXSdaiUnboundedUpper);
  DXSdaiEnumerationType* CreateEnumerationType();
  DXSdaiSelectType* CreateSelectType();

  // Adds an entity made elsewhere (DXSdaiEntity::Create); the schema takes it
  // over. Returns 0 when added, 1 when an entity of that name exists (the
  // entity is then still taken over and kept, but not indexed). An "A+B+C"
  // entity is made complex here (ResolveComponents).
  //
  // The index grows by the one entity; no entity, attribute or type moves,
  // so what a host or another model holds stays valid, and lookups by name
  // on other threads are safe meanwhile. Entities() is a list that grows
  // here: the library adds (reads, CreateComplexInstance) only while it
  // holds DXSdaiTRSGuard, so a thread that walks Entities() of a schema
  // that other threads may extend takes the guard for the walk.
  int Add(DXSdaiEntity* entity);

  KIVDXSdaiSchema* Implementation() { return &impl_; }

  // The syntax tree of the schema's EXPRESS text, owned with the schema for
  // the layers that evaluate its rules (see express/schema_tree.h); null
  // until one is attached.
  void SetSyntaxTree(std::shared_ptr<const void> tree) { syntax_tree_ = std::move(tree); }
  const std::shared_ptr<const void>& SyntaxTree() const { return syntax_tree_; }
  // The EXPRESS text the schema was loaded from and the name its messages
  // carry (the file's path), kept so that the syntax tree can be parsed
  // when a layer first needs it rather than with every load; empty for a
  // schema built in code.
  void SetExpressSource(std::string text, std::string name) {
    express_text_ = std::move(text);
    express_name_ = std::move(name);
  }
  const std::string& ExpressText() const { return express_text_; }
  const std::string& ExpressSourceName() const { return express_name_; }

 private:
  friend class KIVDXSdaiSchema;
  void BuildIndexEntry(DXSdaiEntity* e);
  void BuildIndexEntry(DXSdaiDefinedType* t);
  DXSdaiString name_;
  int version_, release_;
  KIVListPtrDXSdaiEntity entities_;
  KIVListPtr<DXSdaiDefinedType> defined_types_;
  std::vector<std::unique_ptr<DXSdaiDictionaryInstance>> owned_;
  const DXSdaiSimpleType* simple_[7] = {};
  KIVDXSdaiSchema impl_;
  std::shared_ptr<const void> syntax_tree_;
  std::string express_text_;
  std::string express_name_;
};

// An entity and its short name, for the short-names table.
class DXSDMSTEP_API KIVDXSdaiDictionaryInstanceRef {
 public:
  KIVDXSdaiDictionaryInstanceRef(DXSdaiDictionaryInstance* instance, const KIVUnicodeString& shortName)
      : instance_(instance), short_(shortName) {}
  DXSdaiDictionaryInstance* Instance() const { return instance_; }
  const KIVUnicodeString& ShortName() const { return short_; }

 private:
  DXSdaiDictionaryInstance* instance_;
  KIVUnicodeString short_;
};

// The key of a reference: the instance's address as a signed 32-bit integer,
// divided by 4 (rounded toward zero).
DXSDMSTEP_API uint32_t KIVDXSdaiDictionaryInstanceKey(const DXSdaiDictionaryInstance* instance);
DXSDMSTEP_API uint32_t KIVDXSdaiDictionaryInstanceRefHash(const KIVDXSdaiDictionaryInstanceRef* ref);
// 0 when both refer to the same instance.
DXSDMSTEP_API int KIVDXSdaiDictionaryInstanceRefCompare(const KIVDXSdaiDictionaryInstanceRef* a,
                                                        const KIVDXSdaiDictionaryInstanceRef* b);

using KIVHashDicDXSdaiNamedType = KIVHashDico<DXSdaiNamedType>;
using KIVHashTabKIVDXSdaiDictionaryInstanceRef = KIVHashTable<KIVDXSdaiDictionaryInstanceRef>;

// Upper-case form of an ASCII name.
DXSDMSTEP_API std::string KIVDXSdaiUpperName(const char* name);
