// step21 check, header and convert: a read through the library's entry
// points, its outcome as a summary or a JSON object, and the write of
// convert.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "exchange/exchange_structure.h"
#include "exchange/read_entry_points.h"
#include "platform/sdai/express_loader.h"
#include "platform/sdai/schema_path.h"
#include "platform/sdai/sdai.h"
#include "reader/reporter.h"
#include "reader/step_read_context.h"
#include "shortnames/short_names.h"
#include "tool_files.h"
#include "step21.h"
#include "tool_support.h"

namespace step21 {
namespace {

struct Report {
  std::string message;
  int line;
  std::string text;
};

std::vector<Report>* collectedReports = nullptr;

void CollectReport(const char* message, const char* text, int line) {
  if (collectedReports) collectedReports->push_back({message ? message : "", line, text ? text : ""});
}

Json StringOrNull(const DXSdaiString& s) {
  if (s.IsNull()) return nullptr;
  return s.Utf8();
}

Json StringList(const DXSdaiListClassOfDXSdaiString* list) {
  Json out = Json::array();
  if (!list) return out;
  for (int i = 1; i <= list->GetMemberCount(); ++i) out.push_back(StringOrNull(list->GetString(i)));
  return out;
}

Json HeaderJson(const DXSDMStepExchangeStructure& exchange) {
  const KIVDXSDMStepFileDescription* description = exchange.FileDescription()->FileDescription();
  const KIVDXSDMStepFileName* name = exchange.FileName()->FileName();
  Json header;
  header["description"] = StringList(description->description);
  header["implementation_level"] = StringOrNull(description->implementationLevel);
  header["name"] = StringOrNull(name->name);
  header["time_stamp"] = StringOrNull(name->timeStamp);
  header["author"] = StringList(name->author);
  header["organization"] = StringList(name->organization);
  header["preprocessor_version"] = StringOrNull(name->preprocessorVersion);
  header["originating_system"] = StringOrNull(name->originatingSystem);
  header["authorisation"] = StringOrNull(name->authorisation);
  header["schema"] = StringList(exchange.FileSchema()->FileSchema()->SchemaIdentifier());
  return header;
}

Json AnchorJson(const DXSDMStepExchangeStructure& exchange) {
  const DXSDMStepFileAnchor* anchor = exchange.Anchor();
  if (!anchor) return nullptr;
  DXSdaiListClassOfDXSdaiString* names = nullptr;
  DXSdaiListClassOfDXSdaiString* values = nullptr;
  anchor->Anchor(names, values);
  Json out = Json::array();
  const int n = names ? names->GetMemberCount() : 0;
  for (int i = 1; i <= n; ++i) {
    Json value = values && i <= values->GetMemberCount() ? StringOrNull(values->GetString(i)) : Json(nullptr);
    out.push_back(Json::array({StringOrNull(names->GetString(i)), value}));
  }
  return out;
}

// Instances per entity name, a complex entity under its "A+B+C" name.
Json EntityCounts(const DXSdaiModel* model) {
  std::map<std::string, int> counts;
  if (model) {
    const DXSdaiEntity* last = nullptr;
    int* slot = nullptr;
    for (const DXSdaiAppInstance* instance : model->Contents()->Instances()) {
      if (instance->GetEntity() != last) {
        last = instance->GetEntity();
        slot = &counts[last->Name().Utf8()];
      }
      ++*slot;
    }
  }
  Json out = Json::object();
  for (const auto& [name, count] : counts) out[name] = count;
  return out;
}

const char* ResultWord(int code) {
  switch (code) {
    case 0: return "ok";
    case 1: return "errors reported";
    case 2: return "the parse stopped early";
    case 3: return "could not open the file";
    default: return "unknown";
  }
}

// The schema, the model over it and the short-names table of one read.
struct ReadSetup {
  std::unique_ptr<DXSdaiSchema> schema;
  std::unique_ptr<DXSdaiModel> model;
  std::unique_ptr<KIVDXSDMStepShortNames> shortNames;
};

// Loads what the options name; an exit status when something is wrong.
int Prepare(const std::string& command, const std::string& schemaPath, const std::string& shortNamesPath,
            bool withModel, ReadSetup& setup) {
  if (!shortNamesPath.empty() && schemaPath.empty()) {
    std::cerr << "step21 " << command << ": --short-names needs --schema\n";
    return kExitUsage;
  }
  if (!schemaPath.empty()) {
    std::string error;
    setup.schema = KIVLoadExpressSchemaFile(schemaPath.c_str(), &error);
    if (!setup.schema) {
      std::cerr << "step21 " << command << ": the schema does not load: " << error << '\n';
      return kExitSchema;
    }
    if (withModel) setup.model = std::make_unique<DXSdaiModel>("step21", setup.schema.get());
  }
  if (!shortNamesPath.empty()) {
    if (!std::ifstream(shortNamesPath)) {
      std::cerr << "step21 " << command << ": cannot open the short-names file " << shortNamesPath << '\n';
      return kExitUsage;
    }
    setup.shortNames = std::make_unique<KIVDXSDMStepShortNames>(shortNamesPath.c_str(), setup.schema.get());
  }
  return 0;
}

// What a read left.
struct ReadOutcome {
  ReadOutcome() = default;
  ReadOutcome(ReadOutcome&&) = default;
  ReadOutcome& operator=(ReadOutcome&&) = default;
  // An anchor that a read handed over with its exchange structure belongs
  // to the caller.
  ~ReadOutcome() {
    if (owned && anchorOwned) delete owned->Anchor();
  }
  int code = 0;
  int errors = 0;
  int warnings = 0;
  double seconds = 0;
  // The exchange structure whose header the read filled; null when there
  // is none (failed read, data-only read).
  const DXSDMStepExchangeStructure* exchange = nullptr;
  std::unique_ptr<DXSDMStepExchangeStructure> owned;
  bool anchorOwned = false;
};

// Runs the read the mode asks for through the matching entry point.
ReadOutcome Read(const std::string& file, const std::string& mode, ReadSetup& setup, bool verbose, bool progress) {
  ReadOutcome outcome;
  const KIVUnicodeString fileName(file.c_str());
  const int trace = verbose ? 1 : 0;
  ProgressDisplay display(file, progress);
  ResetDriverCode();
  const auto start = std::chrono::steady_clock::now();
  if (setup.shortNames) {
    // The table reaches the reader only through an exchange structure.
    DXSdaiModel* model = mode == "header" ? nullptr : setup.model.get();
    outcome.owned = model ? std::make_unique<DXSDMStepExchangeStructure>(model)
                          : std::make_unique<DXSDMStepExchangeStructure>();
    outcome.owned->SetShortNameFile(setup.shortNames.get());
    if (outcome.owned->ReadExchangeStructure(file.c_str(), trace) == 0 && mode != "data")
      outcome.exchange = outcome.owned.get();
  } else if (mode == "data") {
    ReadDXSDMStepFile(setup.model.get(), fileName, trace);
  } else {
    DXSdaiModel* model = mode == "header" ? nullptr : setup.model.get();
    outcome.owned.reset(ReadAllDXSDMStepFile(model, fileName, trace));
    outcome.exchange = outcome.owned.get();
    outcome.anchorOwned = true;
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  display.Finish();
  outcome.code = DriverCode();
  outcome.errors = theStepReadContext.errorCount;
  outcome.warnings = theStepReadContext.warningCount;
  return outcome;
}

Json OutcomeJson(const std::string& file, const std::string& mode, const ReadOutcome& outcome,
                 const std::vector<Report>& reports, const DXSdaiModel* model) {
  Json out;
  out["file"] = file;
  out["mode"] = mode;
  out["code"] = outcome.code;
  out["errors"] = outcome.errors;
  out["warnings"] = outcome.warnings;
  Json list = Json::array();
  for (const Report& r : reports) list.push_back(Json{{"message", r.message}, {"line", r.line}, {"text", r.text}});
  out["reports"] = std::move(list);
  out["instances"] = model ? model->Contents()->InstanceCount() : 0;
  out["entities"] = EntityCounts(model);
  out["header"] = outcome.exchange ? HeaderJson(*outcome.exchange) : Json(nullptr);
  out["anchor"] = outcome.exchange ? AnchorJson(*outcome.exchange) : Json(nullptr);
  out["seconds"] = outcome.seconds;
  return out;
}

void PrintSummary(std::ostream& os, const std::string& file, const ReadOutcome& outcome, const DXSdaiModel* model) {
  const long long bytes = FileSize(file);
  const double mbps = outcome.seconds > 0 && bytes > 0 ? bytes / 1e6 / outcome.seconds : 0;
  char figures[128];
  std::snprintf(figures, sizeof figures, "%.3f s, %.1f MB/s", outcome.seconds, mbps);
  os << file << ": " << ResultWord(outcome.code) << " (code " << outcome.code << "), " << outcome.errors
     << " error(s), " << outcome.warnings << " warning(s), " << (model ? model->Contents()->InstanceCount() : 0)
     << " instance(s), " << figures << '\n';
}

// One "key: value" line per header value; lists joined by ", ".
void PrintHeader(std::ostream& os, const Json& header) {
  auto text = [](const Json& v) -> std::string {
    if (v.is_null()) return "$";
    if (v.is_string()) return v.get<std::string>();
    std::string joined;
    for (const Json& item : v) joined += (joined.empty() ? "" : ", ") + (item.is_null() ? std::string("$") : item.get<std::string>());
    return joined;
  };
  for (const auto& [key, value] : header.items()) os << key << ": " << text(value) << '\n';
}

}  // namespace

std::string SchemaFor(const std::string& given, const std::string& file, std::string* error) {
  error->clear();
  if (!given.empty()) return given;
  const char* path = std::getenv(kDXSdaiSchemaPathVariable);
  if (!path || !*path) return "";
  const std::string name = KIVFileSchemaName(file.c_str());
  if (name.empty()) {
    *error = file + " names no schema in FILE_SCHEMA";
    return "";
  }
  return KIVFindExpressSchemaFile(name, path, error);
}

int RunCheck(const ReadOptions& options, const AfterRead& after) {
  // The standard input is copied first: the schema lookup reads the file too.
  ReadInput input;
  std::string inputError;
  if (!input.Open(options.file, &inputError)) {
    std::cerr << "step21 check: " << inputError << '\n';
    return 3;
  }
  std::string lookup;
  const std::string schema = options.mode == "header" ? options.schema : SchemaFor(options.schema, input.Path(), &lookup);
  if (!lookup.empty()) {
    std::cerr << "step21 check: " << lookup << '\n';
    return kExitSchema;
  }
  // Without a schema there is no model to fill: the header is all there is.
  const std::string mode = schema.empty() ? "header" : options.mode;
  ReadSetup setup;
  if (int status = Prepare("check", schema, options.shortNames, mode != "header", setup)) return status;
  if (options.noNameCheck) KIVDXSDMStepNoNameCheck();

  std::vector<Report> reports;
  std::unique_ptr<StdoutToStderr> redirect;
  if (options.json) {
    collectedReports = &reports;
    KIVDXSDMStepUserFunc = CollectReport;
    redirect = std::make_unique<StdoutToStderr>();
  }
  ReadOutcome outcome = Read(input.Path(), mode, setup, options.verbose, options.progress);
  KIVDXSDMStepUserFunc = nullptr;
  collectedReports = nullptr;
  if (outcome.code < 0) return kExitInternal;

  int status = outcome.code;
  if (options.json) {
    redirect.reset();
    Json out = OutcomeJson(options.file, mode, outcome, reports, setup.model.get());
    if (after) status = after(setup.model.get(), outcome.code, &out);
    PrintJson(out);
  } else {
    PrintSummary(std::cout, options.file, outcome, setup.model.get());
    if (options.printHeader && outcome.exchange) PrintHeader(std::cout, HeaderJson(*outcome.exchange));
    if (after) status = after(setup.model.get(), outcome.code, nullptr);
  }
  return status;
}

int RunConvert(const ConvertOptions& options) {
  ReadInput input;
  std::string inputError;
  if (!input.Open(options.input, &inputError)) {
    std::cerr << "step21 convert: " << inputError << '\n';
    return 3;
  }
  std::string lookup;
  const std::string schema = SchemaFor(options.schema, input.Path(), &lookup);
  if (schema.empty()) {
    std::cerr << "step21 convert: " << (lookup.empty() ? "--schema or DXSDMSTEP_SCHEMA_PATH is needed" : lookup) << '\n';
    return lookup.empty() ? kExitUsage : kExitSchema;
  }
  ReadSetup setup;
  if (int status = Prepare("convert", schema, options.shortNames, true, setup)) return status;
  if (options.noNameCheck) KIVDXSDMStepNoNameCheck();

  std::vector<Report> reports;
  if (options.json) {
    collectedReports = &reports;
    KIVDXSDMStepUserFunc = CollectReport;
  }
  ReadOutcome outcome;
  {
    // The standard output is the written file's (OUT "-") or the JSON
    // object's: what the reader writes there goes to the standard error.
    StdoutToStderr redirect;
    outcome = Read(input.Path(), "all", setup, false, false);
  }
  KIVDXSDMStepUserFunc = nullptr;
  collectedReports = nullptr;
  if (outcome.code < 0) return kExitInternal;

  int write = -1;
  if (outcome.code == 0) {
    for (const auto& [entity, attribute] : KIVDerivedRedeclarations(*setup.schema))
      KIVDXSDMStepAddDerivedAttr(setup.model.get(), entity->Name(), attribute);
    KIVDXSdaiRuntimeSettings::SetLosslessReals(options.exactReals);
    std::string writeError;
    {
      std::unique_ptr<StdoutToStderr> redirect;
      if (options.json && options.output != "-") redirect = std::make_unique<StdoutToStderr>();
      write = WriteConverted(*outcome.owned, options.output, &writeError);
    }
    if (write != 0 && !writeError.empty())
      std::cerr << "step21 convert: cannot write " << options.output << ": " << writeError << '\n';
  }

  if (options.json) {
    Json out = OutcomeJson(options.input, "all", outcome, reports, setup.model.get());
    out["output"] = options.output;
    out["write"] = write < 0 ? Json(nullptr) : Json(write);
    PrintJson(out);
  } else {
    std::ostream& os = options.output == "-" ? std::cerr : std::cout;
    PrintSummary(os, options.input, outcome, setup.model.get());
    if (write > 0) os << options.output << ": the write failed (result " << write << ")\n";
  }
  if (outcome.code != 0) return outcome.code;
  return write == 0 ? 0 : 10 + write;
}

}  // namespace step21
