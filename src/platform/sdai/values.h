// Values of the runtime: booleans, logicals, binaries, enumeration values,
// select handles and the primitive handle that carries any of them.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/primitive_type.h"
#include "dxsdmstep/platform/sdai/string.h"

class DXSdaiAppInstance;
class DXSdaiAggrInstance;
class DXSdaiEnumerationType;
class DXSdaiSelectType;
class DXSdaiNamedType;
struct DXSdaiEnumItem;

class DXSDMSTEP_API DXSdaiBoolean {
 public:
  DXSdaiBoolean() = default;
  explicit DXSdaiBoolean(bool v) : value_(v) {}
  bool Value() const { return value_; }
  explicit operator bool() const { return value_; }
  bool operator==(const DXSdaiBoolean& o) const { return value_ == o.value_; }
  bool operator!=(const DXSdaiBoolean& o) const { return value_ != o.value_; }

 private:
  bool value_ = false;
};

// 0 false, 1 true, 2 unknown.
class DXSDMSTEP_API DXSdaiLogical {
 public:
  enum : int { kFalse = 0, kTrue = 1, kUnknown = 2 };
  DXSdaiLogical() = default;
  explicit DXSdaiLogical(int v) : value_(v == kTrue ? kTrue : v == kUnknown ? kUnknown : kFalse) {}
  int Value() const { return value_; }
  bool operator==(const DXSdaiLogical& o) const { return value_ == o.value_; }

 private:
  int value_ = kFalse;
};

class DXSDMSTEP_API DXSdaiBinary {
 public:
  DXSdaiBinary() = default;
  DXSdaiBinary(const unsigned char* bytes, size_t count) : bytes_(bytes, bytes + count) {}
  const std::vector<unsigned char>& Bytes() const { return bytes_; }
  size_t Size() const { return bytes_.size(); }
  bool operator==(const DXSdaiBinary& o) const { return bytes_ == o.bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

// One value of an enumeration type: the type and a 0-based item index.
class DXSDMSTEP_API DXSdaiEnum {
 public:
  explicit DXSdaiEnum(const DXSdaiEnumerationType* type) : type_(type) {}
  // Selects item i (0-based); false when the type has no such item.
  bool set(int i);
  int Index() const { return index_; }
  const DXSdaiEnumerationType* Type() const { return type_; }
  // The item's name, or null when unset.
  const char* Name() const;
  const DXSdaiEnumItem* Item() const;

 private:
  const DXSdaiEnumerationType* type_;
  int index_ = -1;
};

class DXSdaiSelectH;
class KIVDXSdaiTextSink;

// A value of any primitive type, or no value. Strings, binaries and selects
// read from a model are borrowed from the model (no copy); those built by a
// caller are owned by the handle.
class DXSDMSTEP_API DXSdaiPrimitiveH {
 public:
  DXSdaiPrimitiveH() { v_.i = 0; }
  explicit DXSdaiPrimitiveH(int v) : type_(sdaiINTEGER) { v_.i = v; }
  explicit DXSdaiPrimitiveH(long v) : type_(sdaiINTEGER) { v_.i = v; }
  explicit DXSdaiPrimitiveH(long long v) : type_(sdaiINTEGER) { v_.i = v; }
  explicit DXSdaiPrimitiveH(double v) : type_(sdaiREAL) { v_.r = v; }
  explicit DXSdaiPrimitiveH(const DXSdaiBoolean& v) : type_(sdaiBOOLEAN) { v_.i = v.Value() ? 1 : 0; }
  explicit DXSdaiPrimitiveH(const DXSdaiLogical& v) : type_(sdaiLOGICAL) { v_.i = v.Value(); }
  explicit DXSdaiPrimitiveH(const DXSdaiString& v);
  explicit DXSdaiPrimitiveH(DXSdaiString&& v);
  explicit DXSdaiPrimitiveH(const DXSdaiBinary& v);
  explicit DXSdaiPrimitiveH(const DXSdaiEnum& v);
  explicit DXSdaiPrimitiveH(const DXSdaiSelectH& v);
  explicit DXSdaiPrimitiveH(DXSdaiAppInstance* v) : type_(v ? sdaiINSTANCE : 0) { v_.p = v; }
  // Refers to the aggregate; does not own it.
  explicit DXSdaiPrimitiveH(DXSdaiAggrInstance* v) : type_(v ? sdaiAGGR : 0) { v_.p = v; }

  // A view of a stored value (tag and slot of an instance or aggregate).
  static DXSdaiPrimitiveH FromSlot(uint8_t tag, DXSdaiSlot slot);

  DXSdaiPrimitiveH(const DXSdaiPrimitiveH& o);
  DXSdaiPrimitiveH(DXSdaiPrimitiveH&& o) noexcept;
  DXSdaiPrimitiveH& operator=(const DXSdaiPrimitiveH& o);
  DXSdaiPrimitiveH& operator=(DXSdaiPrimitiveH&& o) noexcept;
  ~DXSdaiPrimitiveH();

  bool exists() const { return type_ != 0; }
  // The DXSdaiPrimitiveType code of the value (8 for a select), 0 for none.
  int Type() const { return type_; }
  // The code of what the value finally holds: a select's inner value's code.
  int UnderlyingTypeCode() const;

  int64_t GetInteger() const { return v_.i; }
  double GetReal() const { return v_.r; }
  DXSdaiBoolean GetBoolean() const { return DXSdaiBoolean(v_.i != 0); }
  DXSdaiLogical GetLogical() const { return DXSdaiLogical(static_cast<int>(v_.i)); }
  // STRING: the text; an owned or a borrowed string.
  DXSdaiString GetString() const;
  std::string_view StringView() const;
  bool StringIsRaw() const;
  DXSdaiBinary GetBinary() const;
  std::string_view BinaryView() const;
  const DXSdaiEnumItem* GetEnumItem() const { return type_ == sdaiENUMERATION ? static_cast<const DXSdaiEnumItem*>(v_.p) : nullptr; }
  DXSdaiAppInstance* GetInstance() const { return type_ == sdaiINSTANCE ? static_cast<DXSdaiAppInstance*>(const_cast<void*>(v_.p)) : nullptr; }
  DXSdaiAggrInstance* GetAggr() const { return type_ == sdaiAGGR ? static_cast<DXSdaiAggrInstance*>(const_cast<void*>(v_.p)) : nullptr; }
  // SELECT: the select type, the recorded underlying type and the inner value.
  const DXSdaiSelectType* SelectType() const;
  const DXSdaiNamedType* SelectUnderlyingType() const;
  DXSdaiPrimitiveH SelectValue() const;

  // Writes the value in Part 21 syntax under the stream's settings.
  std::ostream& DumpPrimitiveH(std::ostream& os) const;
  // The same into a sink (under the settings of the sink's stream).
  void DumpPrimitiveH(KIVDXSdaiTextSink& sink) const;
  // Writes a stored value (the tag and slot of an instance or aggregate)
  // as DumpPrimitiveH writes it, without making a handle of it.
  static void DumpSlot(KIVDXSdaiTextSink& sink, uint8_t tag, DXSdaiSlot slot);

  // Raw access for the runtime's storage.
  uint8_t Tag() const { return type_; }
  DXSdaiSlot Slot() const { return v_; }
  const DXSdaiSelectH* OwnedSelect() const { return select_.get(); }

 private:
  // Whether the handle holds a string, binary or select of its own.
  bool Owns() const { return !bytes_.empty() || select_ != nullptr; }
  void CopyOwned(const DXSdaiPrimitiveH& o);

  uint8_t type_ = 0;
  bool raw_ = false;        // owned STRING written as it is
  DXSdaiSlot v_;            // STRING/BINARY/SELECT: null when owned below
  std::string bytes_;       // owned STRING (UTF-8) or BINARY bytes
  std::unique_ptr<DXSdaiSelectH> select_;
};

// A value of a SELECT type: the select type, the defined type recorded as
// the value's underlying type (may be null) and the value.
class DXSDMSTEP_API DXSdaiSelectH {
 public:
  explicit DXSdaiSelectH(const DXSdaiSelectType* type) : type_(type) {}
  void set(const DXSdaiPrimitiveH& value) { value_ = value; }
  void SetUnderlyingType(const DXSdaiNamedType* type) { underlying_ = type; }
  const DXSdaiSelectType* Type() const { return type_; }
  const DXSdaiNamedType* UnderlyingType() const { return underlying_; }
  const DXSdaiPrimitiveH& Value() const { return value_; }

 private:
  const DXSdaiSelectType* type_;
  const DXSdaiNamedType* underlying_ = nullptr;
  DXSdaiPrimitiveH value_;
};

// A string value that a caller assembles in a buffer it keeps and hands to
// the runtime as a view: storing the view copies the text once, into the
// model, and no heap block is made per value.
class DXSDMSTEP_API KIVDXSdaiStringBuffer {
 public:
  KIVDXSdaiStringBuffer();
  // Room for n bytes of UTF-8 text, to be written before Commit.
  char* Prepare(size_t n);
  // The text is the first n bytes written.
  void Commit(size_t n, bool raw);
  // A STRING value that views the text: valid until the next Prepare, and
  // not to be kept (copy it into a handle of its own to keep it).
  DXSdaiPrimitiveH View() const;

 private:
  std::vector<char> bytes_;  // the runtime's string layout: size, raw flag, text, NUL
};

// Handles are made, copied and dropped for every value read or written; the
// common ones own nothing, and those cost no call.
inline DXSdaiPrimitiveH::DXSdaiPrimitiveH(const DXSdaiPrimitiveH& o) : type_(o.type_), raw_(o.raw_), v_(o.v_) {
  if (o.Owns()) CopyOwned(o);
}

inline DXSdaiPrimitiveH::DXSdaiPrimitiveH(DXSdaiPrimitiveH&& o) noexcept
    : type_(o.type_), raw_(o.raw_), v_(o.v_), bytes_(std::move(o.bytes_)), select_(std::move(o.select_)) {
  o.type_ = 0;
}

inline DXSdaiPrimitiveH& DXSdaiPrimitiveH::operator=(const DXSdaiPrimitiveH& o) {
  if (this != &o) {
    type_ = o.type_;
    raw_ = o.raw_;
    v_ = o.v_;
    if (Owns() || o.Owns()) CopyOwned(o);
  }
  return *this;
}

inline DXSdaiPrimitiveH& DXSdaiPrimitiveH::operator=(DXSdaiPrimitiveH&& o) noexcept {
  if (this != &o) {
    type_ = o.type_;
    raw_ = o.raw_;
    v_ = o.v_;
    if (!bytes_.empty() || !o.bytes_.empty()) bytes_ = std::move(o.bytes_);
    if (select_ || o.select_) select_ = std::move(o.select_);
    o.type_ = 0;
  }
  return *this;
}

inline DXSdaiPrimitiveH::~DXSdaiPrimitiveH() = default;

// Process-wide constants of the runtime.
class DXSDMSTEP_API KIVDXSdaiStaticGlobalData {
 public:
  static const DXSdaiBoolean& THEsdaiTRUE();
  static const DXSdaiBoolean& THEsdaiFALSE();
  static const DXSdaiPrimitiveH& TheNO_VALUE();
  static const DXSdaiString& TheNULL_DXSDAI_STRING();
};

// Settings of the runtime that a host may switch.
class DXSDMSTEP_API KIVDXSdaiRuntimeSettings {
 public:
  // When on, REAL values are written as the shortest text that reads back to
  // the same double. Off by default: the stream's precision and flags apply.
  static void SetLosslessReals(bool on);
  static bool LosslessReals();
};

// Part 21 text of single values, shared by every writer of values.
namespace kiv_p21 {
// Writes a real under the stream's precision and flags (or losslessly when
// the setting is on), always with a decimal point.
DXSDMSTEP_API void WriteReal(std::ostream& os, double v);
// Writes UTF-8 text as a quoted Part 21 string with escapes.
DXSDMSTEP_API void WriteString(std::ostream& os, std::string_view utf8);
// Writes bytes as a Part 21 binary: a quotation mark, 0, hex digits, a quotation mark.
DXSDMSTEP_API void WriteBinary(std::ostream& os, std::string_view bytes);
// The same into a sink, REAL values under the settings of the sink's stream.
DXSDMSTEP_API void WriteReal(KIVDXSdaiTextSink& sink, double v);
DXSDMSTEP_API void WriteInteger(KIVDXSdaiTextSink& sink, long long v);
DXSDMSTEP_API void WriteString(KIVDXSdaiTextSink& sink, std::string_view utf8);
DXSDMSTEP_API void WriteBinary(KIVDXSdaiTextSink& sink, std::string_view bytes);
}  // namespace kiv_p21
