/*
 * Turns values into the two forms the runtime works with: records laid out in an arena and Part 21
 * text. A handle's slot pointer decides the path: non-null means a borrowed record, null means
 * that the string, binary or select is owned by the handle, and the accessors and the dump both
 * branch on it. Storing a handle copies owned or borrowed data into the target arena, and FromSlot
 * later views the result without a copy. Text output goes through a sink, with DumpSlot handling
 * stored values and recursing into selects.
 */
#include "platform/sdai/values.h"

#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/sdai/aggregate.h"
#include "platform/sdai/dictionary.h"
#include "platform/sdai/model.h"
#include "platform/sdai/storage.h"
#include "platform/sdai/text_sink.h"

namespace {
// Relaxed loads and stores are enough, as no other data is published through this flag.
std::atomic<bool> g_lossless_reals{false};

// The raw flag is part of the record, so the shared empty text needs one record for each setting.
struct EmptyStrings {
  KIVDXSdaiStringRep plain{0, 0, {0}};
  KIVDXSdaiStringRep raw{0, 1, {0}};
};
const EmptyStrings& Empties() {
  static const EmptyStrings e;
  return e;
}
}  // namespace

// The record holds the header, the text and a NUL in one block: with the text at offset 5, "abc"
// takes 5 + 3 + 1 = 9 bytes. The size is kept in 32 bits. Empty text takes nothing from the arena,
// so its record outlives any arena.
const KIVDXSdaiStringRep* KIVDXSdaiStoreString(KIVDXSdaiArena& arena, std::string_view utf8, bool raw) {
  if (utf8.empty()) return raw ? &Empties().raw : &Empties().plain;
  auto* rep = static_cast<KIVDXSdaiStringRep*>(arena.Allocate(offsetof(KIVDXSdaiStringRep, data) + utf8.size() + 1, 4));
  rep->size = static_cast<uint32_t>(utf8.size());
  rep->raw = raw ? 1 : 0;
  std::memcpy(rep->data, utf8.data(), utf8.size());
  rep->data[utf8.size()] = 0;
  return rep;
}

const KIVDXSdaiBinaryRep* KIVDXSdaiStoreBinary(KIVDXSdaiArena& arena, std::string_view bytes) {
  auto* rep = static_cast<KIVDXSdaiBinaryRep*>(arena.Allocate(offsetof(KIVDXSdaiBinaryRep, data) + bytes.size() + 1, 4));
  rep->size = static_cast<uint32_t>(bytes.size());
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(rep->data, bytes.data(), bytes.size());
  return rep;
}

DXSdaiSlot KIVDXSdaiStoreValue(KIVDXSdaiArena& arena, const DXSdaiPrimitiveH& v, uint8_t* tag) {
  // Numbers, enumeration items and instances keep this slot as it is, so the item or instance
  // pointed to is shared. The cases below replace the pointer, which is null when the handle owns
  // its data.
  DXSdaiSlot s = v.Slot();
  *tag = v.Tag();
  switch (v.Tag()) {
    case sdaiSTRING:
      s.p = KIVDXSdaiStoreString(arena, v.StringView(), v.StringIsRaw());
      break;
    case sdaiBINARY:
      s.p = KIVDXSdaiStoreBinary(arena, v.BinaryView());
      break;
    case sdaiSELECT: {
      auto* rep = arena.New<KIVDXSdaiSelectRep>();
      rep->type = v.SelectType();
      rep->underlying = v.SelectUnderlyingType();
      // The inner value may be a temporary that owns its text; the recursive call copies it into
      // the arena before the temporary dies. The inner tag goes into the record, while the
      // caller's tag stays sdaiSELECT.
      rep->value = KIVDXSdaiStoreValue(arena, v.SelectValue(), &rep->tag);
      s.p = rep;
      break;
    }
    case sdaiAGGR: {
      const DXSdaiAggrInstance* src = v.GetAggr();
      auto* copy = arena.New<DXSdaiAggrInstance>(src->AggrKind(), src->GetAggrElementsType(), src->Lower(), 0, &arena);
      *copy = *src;
      s.p = copy;
      break;
    }
    default:
      break;
  }
  return s;
}

// --- KIVDXSdaiStringBuffer ---

KIVDXSdaiStringBuffer::KIVDXSdaiStringBuffer() {
  // Leaves a valid empty string, so that View can be called before any text is written.
  Prepare(0);
  Commit(0, false);
}

// Returns the place of the text behind the record's header. The buffer grows but does not shrink,
// and growing may move it, which leaves earlier views dangling.
char* KIVDXSdaiStringBuffer::Prepare(size_t n) {
  const size_t need = offsetof(KIVDXSdaiStringRep, data) + n + 1;
  if (bytes_.size() < need) bytes_.resize(need);
  return bytes_.data() + offsetof(KIVDXSdaiStringRep, data);
}

// n must not exceed the size given to the last Prepare, since the NUL is written at position n.
void KIVDXSdaiStringBuffer::Commit(size_t n, bool raw) {
  auto* rep = reinterpret_cast<KIVDXSdaiStringRep*>(bytes_.data());
  rep->size = static_cast<uint32_t>(n);
  rep->raw = raw ? 1 : 0;
  rep->data[n] = 0;
}

DXSdaiPrimitiveH KIVDXSdaiStringBuffer::View() const {
  DXSdaiSlot s;
  // The non-null pointer marks the string as borrowed, so copying the returned handle copies the
  // pointer and not the text.
  s.p = bytes_.data();
  return DXSdaiPrimitiveH::FromSlot(sdaiSTRING, s);
}

// --- DXSdaiEnum ---

bool DXSdaiEnum::set(int i) {
  // A rejected index leaves the earlier selection in place: with 3 items, 0 to 2 are accepted and
  // 3 is not.
  if (!type_ || i < 0 || i >= type_->ElementCount()) return false;
  index_ = i;
  return true;
}

const DXSdaiEnumItem* DXSdaiEnum::Item() const { return type_ && index_ >= 0 ? type_->Item(index_) : nullptr; }

const char* DXSdaiEnum::Name() const {
  const DXSdaiEnumItem* item = Item();
  return item ? item->name.c_str() : nullptr;
}

// --- DXSdaiPrimitiveH ---

DXSdaiPrimitiveH::DXSdaiPrimitiveH(const DXSdaiString& v) : type_(sdaiSTRING), raw_(v.IsRaw()), bytes_(v.Utf8()) {
  v_.p = nullptr;
}

// The raw flag is read before the text is moved out, as members are initialized in the order of
// their declaration. A null string becomes a STRING with empty text, since the handle does not
// record null.
DXSdaiPrimitiveH::DXSdaiPrimitiveH(DXSdaiString&& v) : type_(sdaiSTRING), raw_(v.IsRaw()), bytes_(std::move(v.MutableUtf8())) {
  v_.p = nullptr;
}

DXSdaiPrimitiveH::DXSdaiPrimitiveH(const DXSdaiBinary& v)
    : type_(sdaiBINARY), bytes_(reinterpret_cast<const char*>(v.Bytes().data()), v.Bytes().size()) {
  v_.p = nullptr;
}

DXSdaiPrimitiveH::DXSdaiPrimitiveH(const DXSdaiEnum& v) {
  const DXSdaiEnumItem* item = v.Item();
  // An enumeration value with no item selected becomes "no value", so a handle tagged ENUMERATION
  // has an item to point to.
  type_ = item ? sdaiENUMERATION : 0;
  v_.p = item;
}

DXSdaiPrimitiveH::DXSdaiPrimitiveH(const DXSdaiSelectH& v) : type_(sdaiSELECT), select_(new DXSdaiSelectH(v)) {
  v_.p = nullptr;
}

DXSdaiPrimitiveH DXSdaiPrimitiveH::FromSlot(uint8_t tag, DXSdaiSlot slot) {
  DXSdaiPrimitiveH h;
  // A tag beyond the known codes yields "no value" rather than a slot whose meaning is unknown.
  if (tag > sdaiAGGR) return h;
  h.type_ = tag;
  h.v_ = slot;
  return h;
}

// Replaces both owned members, also with empty ones, so a target that owned data keeps nothing
// stale when the source owns none. The select is cloned because each handle owns its own.
void DXSdaiPrimitiveH::CopyOwned(const DXSdaiPrimitiveH& o) {
  bytes_ = o.bytes_;
  select_.reset(o.select_ ? new DXSdaiSelectH(*o.select_) : nullptr);
}

int DXSdaiPrimitiveH::UnderlyingTypeCode() const {
  // Follows nested selects down to the innermost value; a select without a value gives 0.
  if (type_ == sdaiSELECT) return SelectValue().UnderlyingTypeCode();
  return type_;
}

// The view of an owned string lasts only as long as this handle is unchanged; that of a borrowed
// one depends on its storage.
std::string_view DXSdaiPrimitiveH::StringView() const {
  if (type_ != sdaiSTRING) return {};
  if (v_.p) return static_cast<const KIVDXSdaiStringRep*>(v_.p)->View();
  return bytes_;
}

bool DXSdaiPrimitiveH::StringIsRaw() const {
  if (type_ != sdaiSTRING) return false;
  if (v_.p) return static_cast<const KIVDXSdaiStringRep*>(v_.p)->raw != 0;
  return raw_;
}

DXSdaiString DXSdaiPrimitiveH::GetString() const {
  // Another type gives the null string, while an empty STRING gives one that is set but empty.
  if (type_ != sdaiSTRING) return DXSdaiString();
  std::string_view sv = StringView();
  DXSdaiString s(sv.data(), sv.size());
  s.SetRaw(StringIsRaw());
  return s;
}

std::string_view DXSdaiPrimitiveH::BinaryView() const {
  if (type_ != sdaiBINARY) return {};
  if (v_.p) return static_cast<const KIVDXSdaiBinaryRep*>(v_.p)->View();
  return bytes_;
}

DXSdaiBinary DXSdaiPrimitiveH::GetBinary() const {
  std::string_view b = BinaryView();
  return DXSdaiBinary(reinterpret_cast<const unsigned char*>(b.data()), b.size());
}

const DXSdaiSelectType* DXSdaiPrimitiveH::SelectType() const {
  if (type_ != sdaiSELECT) return nullptr;
  if (v_.p) return static_cast<const KIVDXSdaiSelectRep*>(v_.p)->type;
  return select_ ? select_->Type() : nullptr;
}

const DXSdaiNamedType* DXSdaiPrimitiveH::SelectUnderlyingType() const {
  if (type_ != sdaiSELECT) return nullptr;
  if (v_.p) return static_cast<const KIVDXSdaiSelectRep*>(v_.p)->underlying;
  return select_ ? select_->UnderlyingType() : nullptr;
}

// A borrowed select yields a view of the stored inner value; an owned one yields a copy, including
// whatever that value owns.
DXSdaiPrimitiveH DXSdaiPrimitiveH::SelectValue() const {
  if (type_ != sdaiSELECT) return DXSdaiPrimitiveH();
  if (v_.p) {
    auto* rep = static_cast<const KIVDXSdaiSelectRep*>(v_.p);
    return FromSlot(rep->tag, rep->value);
  }
  return select_ ? select_->Value() : DXSdaiPrimitiveH();
}

std::ostream& DXSdaiPrimitiveH::DumpPrimitiveH(std::ostream& os) const {
  // The sink's destructor flushes on return, so the text has reached the stream when the caller
  // goes on.
  KIVDXSdaiTextSink sink(os);
  DumpPrimitiveH(sink);
  return os;
}

void DXSdaiPrimitiveH::DumpPrimitiveH(KIVDXSdaiTextSink& sink) const {
  // Values read from a model are views of its storage; a handle built by a
  // caller owns its string, binary or select.
  switch (type_) {
    case sdaiSTRING:
      // Borrowed data leaves the switch for DumpSlot below. Owned data must return from its case,
      // because its slot pointer is null and DumpSlot would dereference it.
      if (v_.p) break;
      if (raw_) {
        sink.Put('\'');
        sink.Write(bytes_.data(), bytes_.size());
        sink.Put('\'');
      } else {
        kiv_p21::WriteString(sink, bytes_);
      }
      return;
    case sdaiBINARY:
      if (v_.p) break;
      kiv_p21::WriteBinary(sink, bytes_);
      return;
    case sdaiSELECT: {
      if (v_.p) break;
      const DXSdaiNamedType* t = select_ ? select_->UnderlyingType() : nullptr;
      // A recorded underlying type wraps the value in its name: an integer 5 under a type named
      // LENGTH gives LENGTH(5), and without a type just 5.
      if (t) {
        const std::string& name = t->Name().Utf8();
        sink.Write(name.data(), name.size());
        sink.Put('(');
      }
      if (select_) select_->Value().DumpPrimitiveH(sink);
      else sink.Put('$');
      if (t) sink.Put(')');
      return;
    }
    default:
      break;
  }
  DumpSlot(sink, type_, v_);
}

void DXSdaiPrimitiveH::DumpSlot(KIVDXSdaiTextSink& sink, uint8_t tag, DXSdaiSlot slot) {
  switch (tag) {
    case sdaiINTEGER:
      kiv_p21::WriteInteger(sink, static_cast<long long>(slot.i));
      break;
    case sdaiREAL:
      kiv_p21::WriteReal(sink, slot.r);
      break;
    case sdaiBOOLEAN:
      sink.Write(slot.i ? ".T." : ".F.", 3);
      break;
    case sdaiLOGICAL:
      // Stored logicals are 0 false, 1 true and 2 unknown.
      sink.Write(slot.i == 1 ? ".T." : slot.i == 2 ? ".U." : ".F.", 3);
      break;
    case sdaiSTRING: {
      auto* rep = static_cast<const KIVDXSdaiStringRep*>(slot.p);
      // Raw text already has its escapes, so it gets only the quotation marks; escaping it again
      // would change it.
      if (rep->raw) {
        sink.Put('\'');
        sink.Write(rep->data, rep->size);
        sink.Put('\'');
      } else {
        kiv_p21::WriteString(sink, rep->View());
      }
      break;
    }
    case sdaiBINARY:
      kiv_p21::WriteBinary(sink, static_cast<const KIVDXSdaiBinaryRep*>(slot.p)->View());
      break;
    case sdaiENUMERATION: {
      const std::string& name = static_cast<const DXSdaiEnumItem*>(slot.p)->name.Utf8();
      sink.Put('.');
      sink.Write(name.data(), name.size());
      sink.Put('.');
      break;
    }
    case sdaiSELECT: {
      auto* rep = static_cast<const KIVDXSdaiSelectRep*>(slot.p);
      const DXSdaiNamedType* t = rep->underlying;
      if (t) {
        const std::string& name = t->Name().Utf8();
        sink.Write(name.data(), name.size());
        sink.Put('(');
      }
      DumpSlot(sink, rep->tag, rep->value);
      if (t) sink.Put(')');
      break;
    }
    case sdaiINSTANCE: {
      // After the '#', 23 characters remain, more than the 20 a signed 64-bit number can need.
      // Only those used are committed, 3 for #42, and nothing may be written to the sink in
      // between.
      char* p = sink.Reserve(24);
      p[0] = '#';
      auto r = std::to_chars(p + 1, p + 24, static_cast<const DXSdaiAppInstance*>(slot.p)->GetId());
      sink.Commit(static_cast<size_t>(r.ptr - p));
      break;
    }
    case sdaiAGGR:
      static_cast<const DXSdaiAggrInstance*>(slot.p)->Dump(sink);
      break;
    default:
      // Tag 0, an unset value, is written as '$'.
      sink.Put('$');
      break;
  }
}

// --- constants and settings ---

const DXSdaiBoolean& KIVDXSdaiStaticGlobalData::THEsdaiTRUE() {
  static const DXSdaiBoolean t(true);
  return t;
}
const DXSdaiBoolean& KIVDXSdaiStaticGlobalData::THEsdaiFALSE() {
  static const DXSdaiBoolean f(false);
  return f;
}
const DXSdaiPrimitiveH& KIVDXSdaiStaticGlobalData::TheNO_VALUE() {
  // Built on first use, which C++ makes thread-safe, so it can be used during the initialization
  // of other static objects.
  static const DXSdaiPrimitiveH none;
  return none;
}
const DXSdaiString& KIVDXSdaiStaticGlobalData::TheNULL_DXSDAI_STRING() {
  static const DXSdaiString null;
  return null;
}

void KIVDXSdaiRuntimeSettings::SetLosslessReals(bool on) { g_lossless_reals.store(on, std::memory_order_relaxed); }
bool KIVDXSdaiRuntimeSettings::LosslessReals() { return g_lossless_reals.load(std::memory_order_relaxed); }
