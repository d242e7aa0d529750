#include "api/write.h"

#include <system_error>

#include "exchange/exchange_structure.h"
#include "header/file_description.h"
#include "header/file_name.h"
#include "platform/sdai/error.h"
#include "platform/sdai/express_loader.h"
#include "platform/sys/replace_file.h"
#include "writer/output_path.h"

namespace dxsdm {

namespace {

// A record names its entity, or each component of a complex one: an entity
// that is neither (a "+" name whose components were never resolved) has no
// valid record.
Status CheckRecords(const DXSdaiModel& model) {
  for (const DXSdaiAppInstance* inst : model.Contents()->Instances()) {
    const DXSdaiEntity* e = inst->GetEntity();
    const bool plusName = e->Name().Utf8().find('+') != std::string::npos;
    const bool hasComponents = e->Components() && e->Components()->Size() > 0;
    if ((e->Complex() && !hasComponents) || (plusName && !e->Complex()))
      return Status::Error(Code::kInvalidRecord, "#" + std::to_string(inst->GetId()) + " of " + e->Name().Utf8() +
                                                     ": a complex entity without its components");
    if (e->Name().Utf8().empty())
      return Status::Error(Code::kInvalidRecord, "#" + std::to_string(inst->GetId()) + " has an entity without a name");
  }
  return Status::Ok();
}

void FillList(DXSdaiListClassOfDXSdaiString& list, const std::vector<std::string>& items) {
  if (items.empty()) list.AddMember(DXSdaiString(""));
  for (const std::string& s : items) list.AddMember(DXSdaiString(s));
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process-wide REAL setting for the time of one write.
class LosslessRealsFor {
 public:
  explicit LosslessRealsFor(bool on) : saved_(KIVDXSdaiRuntimeSettings::LosslessReals()) {
    KIVDXSdaiRuntimeSettings::SetLosslessReals(on);
  }
  ~LosslessRealsFor() { KIVDXSdaiRuntimeSettings::SetLosslessReals(saved_); }
  LosslessRealsFor(const LosslessRealsFor&) = delete;
  LosslessRealsFor& operator=(const LosslessRealsFor&) = delete;

 private:
  bool saved_;
};

}  // namespace

Status Write(const DXSdaiModel& model, const std::string& path, const WriteOptions& options) {
  try {
    KIVDXSDMStepOutputPath(path.data(), path.size());
  } catch (const std::system_error& e) {
    return Status::Error(Code::kWriteFailed, path + ": " + e.what());
  }
  if (!model.Underlying_schema()) return Status::Error(Code::kNoSchema, "the model has no schema");
  Status records = CheckRecords(model);
  if (!records) return records;

  // The writer takes the model as its own data but only reads it; the
  // derived redeclarations are the schema's, registered on its entities.
  auto* data = const_cast<DXSdaiModel*>(&model);
  for (auto& [entity, attribute] : KIVDerivedRedeclarations(*model.Underlying_schema()))
    KIVDXSDMStepAddDerivedAttr(data, entity->Name(), attribute);

  DXSDMStepExchangeStructure es(data);
  DXSdaiListClassOfDXSdaiString description;
  FillList(description, options.description);
  es.FileDescription()->Description(&description);
  es.FileDescription()->FileDescription()->implementationLevel = DXSdaiString("2;1");
  DXSDMStepFileName* name = es.FileName();
  name->Name(DXSdaiString(BaseName(path)));
  DXSdaiListClassOfDXSdaiString author, organization;
  FillList(author, options.author);
  FillList(organization, options.organization);
  name->Author(&author);
  name->Organization(&organization);
  name->PreprocessorVersion(DXSdaiString(options.preprocessorVersion));
  name->OriginatingSystem(DXSdaiString(options.originatingSystem));
  name->Authorisation(DXSdaiString(options.authorisation));

  // The runtime's lock serializes this write with reads and other writes,
  // which share the REAL setting.
  DXSdaiTRSGuard guard;
  LosslessRealsFor reals(options.losslessReals);
  KIVFileReplacement file(path);
  if (!file.Open()) return Status::Error(Code::kWriteFailed, file.Error());
  es.ExchangeStructure()->WriteHeaderInstances(file.Stream());
  if (!file.Stream()) {
    file.Discard();
    return Status::Error(Code::kWriteFailed, path + ": the text could not be written");
  }
  if (!file.Commit()) return Status::Error(Code::kWriteFailed, file.Error());
  return Status::Ok();
}

}  // namespace dxsdm
