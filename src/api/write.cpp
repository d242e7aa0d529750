/*
 * Writes a model as an exchange file in a fixed order: check the records, prepare a private
 * header, check the values, fill header gaps, then stream the text and commit it. All checks that
 * can reject the model come before the file is opened, so a rejected model leaves the path
 * untouched. Each failing step returns at once with its own code and message.
 */
#include "api/write.h"

#include <cstring>
#include <string>

#include "header/time_stamp.h"
#include "platform/sdai/error.h"
#include "platform/sdai/values.h"
#include "platform/sys/replace_file.h"
#include "writer/write_visitor.h"

namespace dxsdm {
namespace {

// An entity whose record would not read back: no name, or a name of the
// external mapping ("A+B") without resolved components.
bool WritableEntity(const DXSdaiEntity* entity) {
  if (!entity) return false;
  const char* name = entity->Name().c_str();
  if (!name || !*name) return false;
  if (!std::strchr(name, '+')) return true;
  // A combined name such as "A+B" passes only if the entity is complex and has at least one
  // component to write.
  return entity->Complex() && entity->Components() && entity->Components()->Size() > 0;
}

// Returns the message for the first instance that cannot be written, or an empty string when all
// can; the caller takes emptiness as success.
std::string InvalidRecord(const DXSdaiModel& model) {
  for (const DXSdaiAppInstance* instance : model.Contents()->Instances()) {
    if (instance->GetId() < 1)
      return "instance #" + std::to_string(instance->GetId()) + " cannot be written: instance numbers start at 1";
    if (WritableEntity(instance->GetEntity())) continue;
    const DXSdaiEntity* entity = instance->GetEntity();
    // Appending a null pointer to a std::string is undefined, so a missing entity or name is shown
    // as an empty one.
    const char* name = entity && entity->Name().c_str() ? entity->Name().c_str() : "";
    return "instance #" + std::to_string(instance->GetId()) + " of entity '" + name +
           "' cannot be written: its entity has no components";
  }
  return {};
}

// "out/part.stp" gives "part.stp", a path without a slash is returned whole, and one ending in a
// slash gives an empty name.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A list that already has members is left alone, as is a null one; an empty list gets a single
// empty string.
void FillEmptyList(DXSdaiListClassOfDXSdaiString* list) {
  if (list && list->GetMemberCount() == 0) list->AddMember(DXSdaiString(""));
}

// Only a null string is replaced. One the host set to empty text counts as filled in and stays.
void FillIfNull(DXSdaiString& value, const char* text) {
  if (value.IsNull()) value = DXSdaiString(text);
}

// Every mandatory header value the host left unset gets a valid one.
void CompleteHeader(KIVDXSDMStepExchangeStructure& exchange, const DXSdaiModel& model, const std::string& path) {
  KIVDXSDMStepFileHeader* header = exchange.Header()->FileHeader();
  KIVDXSDMStepFileDescription* description = header->FileDescription()->FileDescription();
  FillEmptyList(description->description);
  FillIfNull(description->implementationLevel, "2;1");

  KIVDXSDMStepFileName* name = header->FileName()->FileName();
  FillIfNull(name->name, BaseName(path).c_str());
  FillIfNull(name->timeStamp, KIVDXSDMStepCurrentTimeStamp().c_str());
  FillEmptyList(name->author);
  FillEmptyList(name->organization);
  FillIfNull(name->preprocessorVersion, "");
  FillIfNull(name->originatingSystem, "");
  FillIfNull(name->authorisation, "");

  KIVDXSDMStepFileSchema* schema = header->FileSchema()->FileSchema();
  DXSdaiListClassOfDXSdaiString* names = schema->SchemaIdentifier();
  // Names already in the header win over the model's schema name.
  if (names && names->GetMemberCount() == 0 && !model.SchemaName().IsNull()) names->AddMember(model.SchemaName());
}

// Switches the runtime's real-number format for one scope and puts the earlier setting back on
// every way out, exceptions included. Copying is forbidden because each copy would restore the
// setting again at its own end.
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

WriteResult Write(const DXSdaiModel& constModel, const std::string& path, const WriteOptions& options) {
  DXSdaiTRSGuard guard;
  // The writer's interfaces take a mutable model; nothing of the model's
  // contents is changed.
  DXSdaiModel& model = const_cast<DXSdaiModel&>(constModel);
  if (std::string invalid = InvalidRecord(model); !invalid.empty()) return {WriteCode::kInvalidRecord, invalid};
  // The schema's derived redeclarations are written "*" without being
  // registered on its entities, which other models and threads share.
  KIVDXSDMStepSchemaDerivedScope derived;

  DXSdaiModel* modelPointer = &model;
  // The host's header is copied, so the values filled in below never reach the caller's object.
  KIVDXSDMStepExchangeStructure exchange =
      options.header ? KIVDXSDMStepExchangeStructure(*options.header->ExchangeStructure())
                     : KIVDXSDMStepExchangeStructure(modelPointer);
  // Set in both cases, so that a header taken from elsewhere is also tied to the model being
  // written.
  exchange.Model(modelPointer);
  if (std::string unwritable = exchange.UnwritableValue(); !unwritable.empty())
    return {WriteCode::kInvalidValue, unwritable};
  CompleteHeader(exchange, model, path);

  KIVFileReplacement file(path);
  if (!file.Open()) return {WriteCode::kCannotCreate, file.Error()};
  {
    // The inner block ends before the commit, so the previous real format is back by then.
    // Streaming itself is not checked here; a failure is reported through the result of Commit().
    LosslessRealsFor reals(options.exactReals);
    exchange.WriteHeaderInstances(file.Stream());
  }
  if (!file.Commit()) return {WriteCode::kWriteFailed, file.Error()};
  return {};
}

}  // namespace dxsdm
