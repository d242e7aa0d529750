#include "platform/sdai/values.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/sdai/aggregate.h"
#include "platform/sdai/dictionary.h"
#include "platform/sdai/model.h"
#include "platform/sdai/storage.h"

namespace {
std::atomic<bool> g_lossless_reals{false};

struct EmptyStrings {
  KIVDXSdaiStringRep plain{0, 0, {0}};
  KIVDXSdaiStringRep raw{0, 1, {0}};
};
const EmptyStrings& Empties() {
  static const EmptyStrings e;
  return e;
}
}  // namespace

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
  if (!bytes.empty()) std::memcpy(rep->data, bytes.data(), bytes.size());
  return rep;
}

DXSdaiSlot KIVDXSdaiStoreValue(KIVDXSdaiArena& arena, const DXSdaiPrimitiveH& v, uint8_t* tag) {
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

// --- DXSdaiEnum ---

bool DXSdaiEnum::set(int i) {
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

DXSdaiPrimitiveH::DXSdaiPrimitiveH(DXSdaiString&& v) : type_(sdaiSTRING), raw_(v.IsRaw()), bytes_(std::move(v.MutableUtf8())) {
  v_.p = nullptr;
}

DXSdaiPrimitiveH::DXSdaiPrimitiveH(const DXSdaiBinary& v)
    : type_(sdaiBINARY), bytes_(reinterpret_cast<const char*>(v.Bytes().data()), v.Bytes().size()) {
  v_.p = nullptr;
}

DXSdaiPrimitiveH::DXSdaiPrimitiveH(const DXSdaiEnum& v) {
  const DXSdaiEnumItem* item = v.Item();
  type_ = item ? sdaiENUMERATION : 0;
  v_.p = item;
}

DXSdaiPrimitiveH::DXSdaiPrimitiveH(const DXSdaiSelectH& v) : type_(sdaiSELECT), select_(new DXSdaiSelectH(v)) {
  v_.p = nullptr;
}

DXSdaiPrimitiveH DXSdaiPrimitiveH::FromSlot(uint8_t tag, DXSdaiSlot slot) {
  DXSdaiPrimitiveH h;
  if (tag > sdaiAGGR) return h;
  h.type_ = tag;
  h.v_ = slot;
  return h;
}

void DXSdaiPrimitiveH::CopyFrom(const DXSdaiPrimitiveH& o) {
  type_ = o.type_;
  raw_ = o.raw_;
  v_ = o.v_;
  bytes_ = o.bytes_;
  select_.reset(o.select_ ? new DXSdaiSelectH(*o.select_) : nullptr);
}

DXSdaiPrimitiveH::DXSdaiPrimitiveH(const DXSdaiPrimitiveH& o) { CopyFrom(o); }

DXSdaiPrimitiveH::DXSdaiPrimitiveH(DXSdaiPrimitiveH&& o) noexcept
    : type_(o.type_), raw_(o.raw_), v_(o.v_), bytes_(std::move(o.bytes_)), select_(std::move(o.select_)) {
  o.type_ = 0;
}

DXSdaiPrimitiveH& DXSdaiPrimitiveH::operator=(const DXSdaiPrimitiveH& o) {
  if (this != &o) CopyFrom(o);
  return *this;
}

DXSdaiPrimitiveH& DXSdaiPrimitiveH::operator=(DXSdaiPrimitiveH&& o) noexcept {
  if (this != &o) {
    type_ = o.type_;
    raw_ = o.raw_;
    v_ = o.v_;
    bytes_ = std::move(o.bytes_);
    select_ = std::move(o.select_);
    o.type_ = 0;
  }
  return *this;
}

DXSdaiPrimitiveH::~DXSdaiPrimitiveH() = default;

int DXSdaiPrimitiveH::UnderlyingTypeCode() const {
  if (type_ == sdaiSELECT) return SelectValue().UnderlyingTypeCode();
  return type_;
}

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

DXSdaiPrimitiveH DXSdaiPrimitiveH::SelectValue() const {
  if (type_ != sdaiSELECT) return DXSdaiPrimitiveH();
  if (v_.p) {
    auto* rep = static_cast<const KIVDXSdaiSelectRep*>(v_.p);
    return FromSlot(rep->tag, rep->value);
  }
  return select_ ? select_->Value() : DXSdaiPrimitiveH();
}

std::ostream& DXSdaiPrimitiveH::DumpPrimitiveH(std::ostream& os) const {
  switch (type_) {
    case sdaiINTEGER: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v_.i));
      os.write(buf, r.ptr - buf);
      break;
    }
    case sdaiREAL:
      kiv_p21::WriteReal(os, v_.r);
      break;
    case sdaiBOOLEAN:
      os.write(v_.i ? ".T." : ".F.", 3);
      break;
    case sdaiLOGICAL:
      os.write(v_.i == 1 ? ".T." : v_.i == 2 ? ".U." : ".F.", 3);
      break;
    case sdaiSTRING: {
      std::string_view s = StringView();
      if (StringIsRaw()) {
        os.put('\'');
        os.write(s.data(), static_cast<std::streamsize>(s.size()));
        os.put('\'');
      } else {
        kiv_p21::WriteString(os, s);
      }
      break;
    }
    case sdaiBINARY:
      kiv_p21::WriteBinary(os, BinaryView());
      break;
    case sdaiENUMERATION: {
      auto* item = static_cast<const DXSdaiEnumItem*>(v_.p);
      os.put('.');
      os << item->name;
      os.put('.');
      break;
    }
    case sdaiSELECT: {
      const DXSdaiNamedType* t = SelectUnderlyingType();
      if (t) {
        os << t->Name();
        os.put('(');
      }
      SelectValue().DumpPrimitiveH(os);
      if (t) os.put(')');
      break;
    }
    case sdaiINSTANCE: {
      char buf[24];
      buf[0] = '#';
      auto r = std::to_chars(buf + 1, buf + sizeof buf, static_cast<const DXSdaiAppInstance*>(v_.p)->GetId());
      os.write(buf, r.ptr - buf);
      break;
    }
    case sdaiAGGR:
      static_cast<const DXSdaiAggrInstance*>(v_.p)->Dump(os);
      break;
    default:
      os.put('$');
      break;
  }
  return os;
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
  static const DXSdaiPrimitiveH none;
  return none;
}
const DXSdaiString& KIVDXSdaiStaticGlobalData::TheNULL_DXSDAI_STRING() {
  static const DXSdaiString null;
  return null;
}

void KIVDXSdaiRuntimeSettings::SetLosslessReals(bool on) { g_lossless_reals.store(on, std::memory_order_relaxed); }
bool KIVDXSdaiRuntimeSettings::LosslessReals() { return g_lossless_reals.load(std::memory_order_relaxed); }
