/*
 * Implements a two-layer exchange structure: a handle that callers hold, and an implementation
 * object holding the header and the pointers to model, anchor, output stream and short-names
 * table. Handle calls go straight through to the implementation, and the header parts are reached
 * through its header object. Only the header is deleted with the structure, so the other pointers
 * can be shared between copies. Copying a handle shares the model, whereas assigning one moves it.
 * A free function at the end registers derived attributes on the model's dictionary entity,
 * independently of any structure.
 */
#include "exchange/exchange_structure.h"

#include "platform/sdai/dictionary.h"

namespace {
// The Test methods return references, so this picks one of the two global truth objects instead of
// a temporary that would dangle.
const DXSdaiBoolean& Truth(bool v) {
  return v ? KIVDXSdaiStaticGlobalData::THEsdaiTRUE() : KIVDXSdaiStaticGlobalData::THEsdaiFALSE();
}
}  // namespace

// --- implementation object ---

KIVDXSDMStepExchangeStructure::KIVDXSDMStepExchangeStructure(DXSdaiModel* const& m)
    : model(m), anchor(nullptr), header(nullptr), output(nullptr), shortNames(nullptr) {
  DXSdaiSchema* const schema = m ? m->Underlying_schema() : nullptr;
  header = new DXSDMStepFileHeader(schema);
  // Has to follow the creation of the header, because FileSchema() dereferences it. With a null
  // model no schema name is added.
  if (m) FileSchema()->FileSchema()->SchemaIdentifier()->Append(m->SchemaName());
}

// The header is cloned because each destructor deletes its own; a shared pointer would be deleted
// twice.
KIVDXSDMStepExchangeStructure::KIVDXSDMStepExchangeStructure(const KIVDXSDMStepExchangeStructure& other)
    : model(other.model),
      anchor(other.anchor),
      header(new DXSDMStepFileHeader(*other.header)),
      output(other.output),
      shortNames(other.shortNames) {}

KIVDXSDMStepExchangeStructure::KIVDXSDMStepExchangeStructure()
    : model(nullptr), anchor(nullptr), header(new DXSDMStepFileHeader), output(nullptr), shortNames(nullptr) {}

KIVDXSDMStepExchangeStructure::~KIVDXSDMStepExchangeStructure() {
  // The anchor is not deleted here, so whoever drops the last structure that refers to it must
  // delete it separately.
  delete header;
  header = nullptr;
  output = nullptr;
  shortNames = nullptr;
}

KIVDXSDMStepExchangeStructure& KIVDXSDMStepExchangeStructure::operator=(const KIVDXSDMStepExchangeStructure& other) {
  if (this == &other) return *this;
  model = other.model;
  anchor = other.anchor;
  output = other.output;
  shortNames = other.shortNames;
  *header = *other.header;
  return *this;
}

DXSDMStepFileSchema* KIVDXSDMStepExchangeStructure::FileSchema() const { return header->FileHeader()->FileSchema(); }

// --- handle ---

DXSDMStepExchangeStructure::DXSDMStepExchangeStructure(DXSdaiModel* const& model)
    : exchangeStructure(new KIVDXSDMStepExchangeStructure(model)) {}

// Unlike assignment, this leaves the source its model; both handles then point to the same one.
DXSDMStepExchangeStructure::DXSDMStepExchangeStructure(const DXSDMStepExchangeStructure& other)
    : exchangeStructure(new KIVDXSDMStepExchangeStructure(*other.exchangeStructure)) {}

DXSDMStepExchangeStructure::DXSDMStepExchangeStructure() : exchangeStructure(new KIVDXSDMStepExchangeStructure) {}

DXSDMStepExchangeStructure::~DXSDMStepExchangeStructure() {
  delete exchangeStructure;
  exchangeStructure = nullptr;
}

DXSDMStepExchangeStructure& DXSDMStepExchangeStructure::operator=(const DXSDMStepExchangeStructure& other) {
  // Without this test, self-assignment would lose the model, since the source's pointer is cleared
  // after the copy.
  if (this == &other) return *this;
  // The model moves: the source, const as it is, is left without one.
  exchangeStructure->model = other.exchangeStructure->model;
  other.exchangeStructure->model = nullptr;
  *exchangeStructure->header = *other.exchangeStructure->header;
  return *this;
}

KIVDXSDMStepExchangeStructure* DXSDMStepExchangeStructure::ExchangeStructure() const { return exchangeStructure; }

DXSdaiModel* DXSDMStepExchangeStructure::Data() const { return exchangeStructure->model; }
// Changes the pointer only: the header keeps the schema name it got at construction, and the
// previous model is not destroyed.
void DXSDMStepExchangeStructure::Data(DXSdaiModel* model) { exchangeStructure->model = model; }
void DXSDMStepExchangeStructure::UnsetData() { exchangeStructure->model = nullptr; }
const DXSdaiBoolean& DXSDMStepExchangeStructure::TestData() const { return Truth(exchangeStructure->model != nullptr); }

DXSDMStepFileAnchor* DXSDMStepExchangeStructure::Anchor() const { return exchangeStructure->anchor; }

void DXSDMStepExchangeStructure::CreateAnchor() {
  // A second call keeps the existing anchor. The new one outlives this handle unless the caller
  // fetches it with Anchor() and deletes it.
  if (!exchangeStructure->anchor) exchangeStructure->anchor = new DXSDMStepFileAnchor;
}

void DXSDMStepExchangeStructure::SetAnchor(DXSDMStepFileAnchor* anchor) { exchangeStructure->anchor = anchor; }
void DXSDMStepExchangeStructure::UnsetAnchor() { exchangeStructure->anchor = nullptr; }
const DXSdaiBoolean& DXSDMStepExchangeStructure::TestAnchor() const {
  return Truth(exchangeStructure->anchor != nullptr);
}

DXSDMStepFileDescription* DXSDMStepExchangeStructure::FileDescription() const {
  return exchangeStructure->header->FileHeader()->FileDescription();
}
DXSDMStepFileName* DXSDMStepExchangeStructure::FileName() const {
  return exchangeStructure->header->FileHeader()->FileName();
}
DXSDMStepFileSchema* DXSDMStepExchangeStructure::FileSchema() const {
  return exchangeStructure->header->FileHeader()->FileSchema();
}
DXSDMStepFileSchemaVersion* DXSDMStepExchangeStructure::FileSchemaVersion() const {
  return exchangeStructure->header->FileHeader()->FileSchemaVersion();
}

// Set the table before ReadExchangeStructure, which hands it to the reading context as the read
// starts.
void DXSDMStepExchangeStructure::SetShortNameFile(KIVDXSDMStepShortNames* shortNames) {
  exchangeStructure->shortNames = shortNames;
}

// --- derived attributes ---

void KIVDXSDMStepAddDerivedAttr(DXSdaiModel* model, const DXSdaiString& entityName, const DXSdaiString& attributeName) {
  if (!model) return;
  DXSdaiEntity* entity = model->GetEntityDefinition(entityName);
  // A null model or a failed entity lookup ends the call with nothing registered and no sign to
  // the caller.
  if (!entity) return;
  // Attribute names are kept in upper case by the dictionary; the set holds
  // them the same way, so that the writer's lookup ignores case too.
  const std::string upper = KIVDXSdaiUpperName(attributeName.Utf8().c_str());
  entity->CreateDerivedAttrSet()->Add(KIVUnicodeString(upper));
}
