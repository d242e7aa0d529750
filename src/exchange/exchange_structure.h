// The exchange structure: the in-memory form of one Part 21 file. Its
// header belongs to it; the model, the anchor and the short-names table
// belong to whoever made them.
#pragma once

#include <ostream>
#include <string>

#include "dxsdmstep/header/file_anchor.h"
#include "dxsdmstep/header/file_header.h"
#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/model.h"
#include "dxsdmstep/platform/sdai/values.h"

class KIVDXSDMStepShortNames;
class DXSDMStepWriteVisitor;

class DXSDMSTEP_API KIVDXSDMStepExchangeStructure {
 public:
  // Over model (not null): the header names the model's schema.
  explicit KIVDXSDMStepExchangeStructure(DXSdaiModel* const& model);
  // Shares other's model, anchor, stream and table; copies its header.
  KIVDXSDMStepExchangeStructure(const KIVDXSDMStepExchangeStructure& other);
  // No model, no anchor, a header without schema.
  KIVDXSDMStepExchangeStructure();
  ~KIVDXSDMStepExchangeStructure();
  // Shares other's pointers; assigns its header into the own one.
  KIVDXSDMStepExchangeStructure& operator=(const KIVDXSDMStepExchangeStructure& other);

  DXSdaiModel* Model() const { return model; }
  void Model(DXSdaiModel* m) { model = m; }
  DXSDMStepFileAnchor* Anchor() const { return anchor; }
  void Anchor(DXSDMStepFileAnchor* a) { anchor = a; }
  DXSDMStepFileHeader* Header() const { return header; }
  KIVDXSDMStepShortNames* ShortNames() const { return shortNames; }
  void ShortNames(KIVDXSDMStepShortNames* table) { shortNames = table; }
  std::ostream* Output() const { return output; }

  DXSDMStepFileSchema* FileSchema() const;

  // Writes the whole exchange structure to os (not only the header), the
  // values as the model holds them: a model with an UnwritableValue gives a
  // text that no reader takes.
  void WriteHeaderInstances(std::ostream& os) const;
  // The first value of the model that no exchange file can hold (a REAL
  // that is NaN or infinite), as a sentence that names its instance, entity
  // and attribute; empty when every value can be written. The writes to a
  // file (DXSDMStepExchangeStructure::WriteExchangeStructure, dxsdm::Write)
  // ask before they open anything.
  std::string UnwritableValue() const;
  // Writes the data section to the stream of the write in progress.
  void WriteDataInstances() const;

 private:
  friend class DXSDMStepExchangeStructure;
  friend class DXSDMStepWriteVisitor;
  // The parameters of instance as an instance of entity.
  void DumpWithSupertypes(DXSdaiAppInstance* instance, DXSdaiEntity* entity, int& count) const;
  // The values of the attributes entity itself declares.
  void DumpInstanceAttrs(DXSdaiAppInstance* instance, DXSdaiEntity* entity, int& count) const;
  // Both, with slot the value slot expected next (the parameters are
  // written in the order of the instance's slots, so the guess holds) and,
  // when not null, derived[s] telling whether the instance's slot s is
  // registered as derived.
  void DumpWithSupertypes(KIVDXSdaiTextSink& out, DXSdaiAppInstance* instance, DXSdaiEntity* entity, int& count,
                          int& slot, const unsigned char* derived) const;
  void DumpInstanceAttrs(KIVDXSdaiTextSink& out, DXSdaiAppInstance* instance, DXSdaiEntity* entity, int& count,
                         int& slot, const unsigned char* derived) const;

  DXSdaiModel* model;
  DXSDMStepFileAnchor* anchor;
  DXSDMStepFileHeader* header;
  mutable std::ostream* output;
  KIVDXSDMStepShortNames* shortNames;
};

class DXSDMSTEP_API DXSDMStepExchangeStructure {
 public:
  explicit DXSDMStepExchangeStructure(DXSdaiModel* const& model);
  DXSDMStepExchangeStructure(const DXSDMStepExchangeStructure& other);
  DXSDMStepExchangeStructure();
  ~DXSDMStepExchangeStructure();
  // Takes other's model over (other is left without one) and assigns its
  // header; anchor, stream and table stay.
  DXSDMStepExchangeStructure& operator=(const DXSDMStepExchangeStructure& other);

  KIVDXSDMStepExchangeStructure* ExchangeStructure() const;

  DXSdaiModel* Data() const;
  void Data(DXSdaiModel* model);
  void UnsetData();
  const DXSdaiBoolean& TestData() const;

  DXSDMStepFileAnchor* Anchor() const;
  // Makes an anchor when there is none.
  void CreateAnchor();
  // Neither replaces nor unsets destroy the previous anchor.
  void SetAnchor(DXSDMStepFileAnchor* anchor);
  void UnsetAnchor();
  const DXSdaiBoolean& TestAnchor() const;

  DXSDMStepFileDescription* FileDescription() const;
  DXSDMStepFileName* FileName() const;
  DXSDMStepFileSchema* FileSchema() const;
  DXSDMStepFileSchemaVersion* FileSchemaVersion() const;

  // The table is not owned.
  void SetShortNameFile(KIVDXSDMStepShortNames* shortNames);

  // Reads fileName into this exchange structure; 0 on success, 1 on failure.
  int ReadExchangeStructure(const char* fileName, int verbose);
  // Writes to fileName (UTF-8), or to the FILE_NAME name, or to the
  // standard output; 0 written, 1 cannot open, 2 stream failure, 3 a value
  // that no file can hold (see UnwritableValue; nothing is opened or
  // written).
  int WriteExchangeStructure(const char* fileName) const;

 private:
  KIVDXSDMStepExchangeStructure* exchangeStructure;
};

// Registers attributeName as a derived attribute of entityName for the
// writer: an unset value of it is written as "*".
DXSDMSTEP_API void KIVDXSDMStepAddDerivedAttr(DXSdaiModel* model, const DXSdaiString& entityName,
                                              const DXSdaiString& attributeName);
