// step21 check, header and convert: a read through the host read API, its
// outcome as a summary or a JSON object, and the write of convert.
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

#include "dxsdmstep/read.h"
#include "dxsdmstep/exchange/exchange_structure.h"
#include "dxsdmstep/platform/sdai/express_loader.h"
#include "dxsdmstep/platform/sdai/schema_path.h"
#include "dxsdmstep/platform/sdai/sdai.h"
#include "dxsdmstep/shortnames/short_names.h"
#include "step21.h"
#include "tool_files.h"
#include "tool_support.h"

namespace step21 {
namespace {

// A string for which IsNull() holds becomes JSON null, so that a missing value stays apart from a
// text; PrintHeader later shows it as "$".
Json StringOrNull(const DXSdaiString& s) {
  if (s.IsNull()) return nullptr;
  return s.Utf8();
}

// A null list gives [] and a null member keeps its place as null, so the key always holds an array
// whose positions match the file's list.
Json StringList(const DXSdaiListClassOfDXSdaiString* list) {
  Json out = Json::array();
  if (!list) return out;
  // These lists count from 1, so the last valid index is GetMemberCount() itself.
  for (int i = 1; i <= list->GetMemberCount(); ++i) out.push_back(StringOrNull(list->GetString(i)));
  return out;
}

// Json keeps insertion order, so the order of these assignments is the order of both the JSON
// header and the lines of PrintHeader. Moving one changes both outputs.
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

// Gives null when the exchange has no anchor object, otherwise an array of [name, value] pairs,
// which is empty when there are no names.
Json AnchorJson(const DXSDMStepExchangeStructure& exchange) {
  const DXSDMStepFileAnchor* anchor = exchange.Anchor();
  if (!anchor) return nullptr;
  DXSdaiListClassOfDXSdaiString* names = nullptr;
  DXSdaiListClassOfDXSdaiString* values = nullptr;
  // The call hands back two parallel lists through these pointers. Either may be null afterwards,
  // which the next lines allow for.
  anchor->Anchor(names, values);
  Json out = Json::array();
  const int n = names ? names->GetMemberCount() : 0;
  for (int i = 1; i <= n; ++i) {
    // The names decide the length: with three names and two values the third pair becomes [name,
    // null].
    Json value = values && i <= values->GetMemberCount() ? StringOrNull(values->GetString(i)) : Json(nullptr);
    out.push_back(Json::array({StringOrNull(names->GetString(i)), value}));
  }
  return out;
}

// Instances per entity name, a complex entity under its "A+B+C" name.
Json EntityCounts(const DXSdaiModel* model) {
  std::map<std::string, int> counts;
  if (model) {
    // Remembers the entity of the previous instance so that a run of equal ones costs one name
    // lookup: the sequence A, A, B, A makes three lookups for four instances. Keeping the slot
    // pointer is valid because std::map never moves its elements on insertion; a container that
    // does would leave it dangling.
    const DXSdaiEntity* last = nullptr;
    int* slot = nullptr;
    for (const DXSdaiAppInstance* instance : model->Contents()->Instances()) {
      if (instance->GetEntity() != last) {
        last = instance->GetEntity();
        // The first use of a name creates its counter at 0, and the increment below makes it 1.
        slot = &counts[last->Name().Utf8()];
      }
      ++*slot;
    }
  }
  Json out = Json::object();
  // The map is walked in name order, so the keys come out sorted by entity name and not in the
  // order of the file.
  for (const auto& [name, count] : counts) out[name] = count;
  return out;
}

// Words for the codes 0 to 3 of a read. The callers print the number beside the word, so a code
// that falls to the default can still be told.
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
  // Must stay the first member: the model and the short names are built with this schema's raw
  // pointer, and members are destroyed in reverse order, so the schema goes last.
  std::unique_ptr<DXSdaiSchema> schema;
  std::unique_ptr<DXSdaiModel> model;
  std::unique_ptr<KIVDXSDMStepShortNames> shortNames;
};

// Loads what the options name; an exit status when something is wrong.
int Prepare(const std::string& command, const std::string& schemaPath, const std::string& shortNamesPath,
            bool withModel, bool json, ReadSetup& setup) {
  // Checked before anything is loaded, because the short-names table is built over the schema.
  if (!shortNamesPath.empty() && schemaPath.empty())
    return Failure(command, "--short-names needs --schema", kExitUsage, json);
  // An empty path is no error: schema and model stay null and the result is 0, which is how a read
  // of the header alone passes through here.
  if (!schemaPath.empty()) {
    std::string error;
    setup.schema = KIVLoadExpressSchemaFile(schemaPath.c_str(), &error);
    if (!setup.schema) return Failure(command, "the schema does not load: " + error, kExitSchema, json);
    // A header read with a schema given still loads it, and so still fails on a bad one, but gets
    // no model.
    if (withModel) setup.model = std::make_unique<DXSdaiModel>("step21", setup.schema.get());
  }
  if (!shortNamesPath.empty()) {
    // The temporary stream only tests that the file opens, so that a wrong path ends as a usage
    // error before the table is built.
    if (!std::ifstream(shortNamesPath))
      return Failure(command, "cannot open the short-names file " + shortNamesPath, kExitUsage, json);
    setup.shortNames = std::make_unique<KIVDXSDMStepShortNames>(shortNamesPath.c_str(), setup.schema.get());
  }
  return 0;
}

// What a read left.
struct ReadOutcome {
  // The exchange pointer below is taken from result.exchange, so it is valid only as long as this
  // result is kept.
  dxsdm::ReadResult result;
  double seconds = 0;
  // The exchange structure whose header the read filled; null when there
  // is none (no header read, or a data-only read, which keeps none).
  const DXSDMStepExchangeStructure* exchange = nullptr;
};

// RunCheck fills every field. RunConvert leaves mode, trace and progress at these defaults, so a
// convert always asks for the whole file, without trace or progress.
struct ReadRequest {
  std::string file;
  std::string mode = "all";
  bool trace = false;
  bool progress = false;
  bool noNameCheck = false;
  bool salvage = false;
  std::size_t maxReports = 10000;
  unsigned threads = 1;
};

// Runs the read the mode asks for; nothing of the reader reaches the
// standard streams but the trace lines asked for.
ReadOutcome Read(const ReadRequest& request, ReadSetup& setup) {
  ReadOutcome outcome;
  dxsdm::ReadOptions options;
  // Only the exact words "data" and "header" select the narrower reads; any other text means a
  // full read.
  options.mode = request.mode == "data" ? dxsdm::ReadMode::kData
                 : request.mode == "header" ? dxsdm::ReadMode::kHeader
                                            : dxsdm::ReadMode::kAll;
  options.checkSchemaName = !request.noNameCheck;
  // A borrowed pointer, null when no short-names file was named. The setup owns the table and has
  // to outlive the read.
  options.shortNames = setup.shortNames.get();
  options.trace = request.trace;
  options.salvage = request.salvage;
  options.maxReports = request.maxReports;
  options.threads = request.threads;
  // Created before the clock starts and finished after the time is taken, so the display's own
  // set-up and closing do not count in the seconds.
  ProgressDisplay display(request.file, request.progress);
  const auto start = std::chrono::steady_clock::now();
  // Instances need a model to go into, so without one only the header is read, whatever the mode
  // says. RunCheck keeps the two in step by turning the mode into "header" when there is no
  // schema.
  if (setup.model && request.mode != "header") outcome.result = dxsdm::Read(*setup.model, request.file, options);
  else outcome.result = dxsdm::ReadHeader(request.file, options);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  display.Finish();
  if (request.mode != "data") outcome.exchange = outcome.result.exchange.get();
  return outcome;
}

Json ReportJson(const dxsdm::Report& r) {
  // The callback's line: the line feeds before the token (0 on the first
  // line); source_line is the editor's.
  return Json{{"message", r.message ? r.message : ""},
              {"line", r.line - 1},
              {"text", r.text},
              {"severity", dxsdm::SeverityName(r.severity)},
              {"kind", dxsdm::ReportKindName(r.kind)},
              {"instance", r.instance},
              {"entity", r.entity},
              {"attribute", r.attribute},
              {"parameter", r.parameter},
              {"source_line", r.line}};
}

// Starts as an empty object and not as null, so a read that dropped nothing shows {}.
Json DroppedJson(const dxsdm::ReadResult& result) {
  Json out = Json::object();
  for (const auto& [kind, count] : result.droppedReports) out[dxsdm::ReportKindName(kind)] = count;
  return out;
}

// The common JSON shape of check and convert. Each key is set on every path: without a model there
// are 0 instances and an empty entities object, without an exchange the header and anchor are
// null. The file is the name the user gave, not the path of a copied standard input.
Json OutcomeJson(const std::string& file, const std::string& mode, const ReadOutcome& outcome,
                 const DXSdaiModel* model) {
  const dxsdm::ReadResult& result = outcome.result;
  Json out;
  out["file"] = file;
  out["mode"] = mode;
  out["code"] = result.code;
  out["errors"] = result.errors;
  out["warnings"] = result.warnings;
  Json list = Json::array();
  for (const dxsdm::Report& r : result.reports) list.push_back(ReportJson(r));
  out["reports"] = std::move(list);
  out["dropped_reports"] = DroppedJson(result);
  out["instances"] = model ? model->Contents()->InstanceCount() : 0;
  out["entities"] = EntityCounts(model);
  out["header"] = outcome.exchange ? HeaderJson(*outcome.exchange) : Json(nullptr);
  out["anchor"] = outcome.exchange ? AnchorJson(*outcome.exchange) : Json(nullptr);
  out["seconds"] = outcome.seconds;
  return out;
}

// The kept reports as blocks, then how many more there were, per kind.
void PrintReports(std::ostream& os, const dxsdm::ReadResult& result) {
  for (const dxsdm::Report& r : result.reports) {
    // Whatever is neither an error nor a warning is labelled NOTICE.
    os << "****** STEP FILE PART 21 READING : " << (r.severity == dxsdm::Severity::kError ? "ERROR" : r.severity == dxsdm::Severity::kWarning ? "WARNING" : "NOTICE") << " *********\n";
    if (r.message) os << r.message;
    // Instance 0 means that the report belongs to no instance, so the phrase is left out.
    if (r.instance != 0) os << " in instance #" << static_cast<uint32_t>(r.instance);
    // This is the number that ReportJson gives as source_line; its "line" key is one lower for the
    // same report.
    os << " at line " << r.line << '\n';
    os << " ->    " << r.text << '\n';
    os << "***************************************************\n\n";
  }
  if (result.Dropped() == 0) return;
  os << "step21: " << result.Dropped() << " more report(s) not shown:";
  // A blank before the first kind and a comma before the later ones: two kinds with 3 and 2
  // dropped reports end the line as " first 3, second 2".
  const char* separator = " ";
  for (const auto& [kind, count] : result.droppedReports) {
    os << separator << dxsdm::ReportKindName(kind) << " " << count;
    separator = ", ";
  }
  os << '\n';
}

void PrintSummary(std::ostream& os, const std::string& file, const ReadOutcome& outcome, const DXSdaiModel* model) {
  const long long bytes = FileSize(file);
  // Megabytes are millions of bytes: 250,000,000 bytes in 2 s give 125.0 MB/s. A zero time or a
  // size that is not positive gives 0 and avoids the division.
  const double mbps = outcome.seconds > 0 && bytes > 0 ? bytes / 1e6 / outcome.seconds : 0;
  char figures[128];
  // Formatted aside, so that the fixed decimals leave no precision or format flags behind on the
  // caller's stream.
  std::snprintf(figures, sizeof figures, "%.3f s, %.1f MB/s", outcome.seconds, mbps);
  const dxsdm::ReadResult& result = outcome.result;
  os << file << ": " << ResultWord(result.code) << " (code " << result.code << "), " << result.errors
     << " error(s), " << result.warnings << " warning(s), " << (model ? model->Contents()->InstanceCount() : 0)
     << " instance(s), " << figures << '\n';
}

// One "key: value" line per header value; lists joined by ", ".
void PrintHeader(std::ostream& os, const Json& header) {
  // Works on the output of HeaderJson, whose values are null, a string or an array of these. Null
  // becomes "$", the Part 21 sign for an unset value, so ["a", null, "b"] reads "a, $, b".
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

std::string SchemaFor(const std::string& given, const std::string& file, std::string* error, int* readCode) {
  // Both results are reset first, so a caller can test them on every return path.
  error->clear();
  *readCode = 0;
  if (!given.empty()) return given;
  const char* path = std::getenv(kDXSdaiSchemaPathVariable);
  // A variable that is set but empty counts as not set, and the result is empty without an error.
  if (!path || !*path) return "";
  // An empty name alone does not tell an unreadable header from one that names no schema, hence
  // the second look below.
  const std::string name = KIVFileSchemaName(file.c_str());
  if (name.empty()) {
    // No name because there is no header to read: that is the read's fault
    // to report (code 3 or 2), not a schema lookup's.
    *readCode = dxsdm::ReadHeader(file).code;
    // Only a header that reads, code 0, makes this a lookup error. Otherwise the error stays empty
    // and the caller goes by readCode.
    if (*readCode == 0) *error = file + " names no schema in FILE_SCHEMA";
    return "";
  }
  return KIVFindExpressSchemaFile(name, path, error);
}

// Settles the input path, the schema and the mode, in this order, since each depends on the one
// before, then reads and reports. Failures up to Prepare end the command before the main read.
// Afterwards the exit status is the read's code, unless the callback gives another.
int RunCheck(const ReadOptions& options, const AfterRead& after) {
  const std::string& command = options.command;
  // The standard input is copied first: the schema lookup reads the file too.
  ReadInput input;
  std::string inputError;
  // Status 3 is also the read's code for a file that could not be opened, so a failed copy of the
  // standard input ends like a missing file.
  if (!input.Open(options.file, &inputError)) return Failure(command, inputError, 3, options.json, options.file);
  std::string lookup;
  int unreadable = 0;
  // A header read uses a schema only when one was given and does not consult the environment. The
  // lookup takes input.Path(), because the file must be read there and "-" is no path.
  const std::string schema =
      options.mode == "header" ? options.schema : SchemaFor(options.schema, input.Path(), &lookup, &unreadable);
  if (!lookup.empty())
    return Failure(command, (command == "check" ? "" : options.file + ": ") + lookup, kExitSchema, options.json,
                   options.file);
  // A file whose header does not read passes even when a schema is required: it goes on as a
  // header read, so that its own reports and code come out instead of a usage error.
  if (schema.empty() && options.schemaRequired && !unreadable)
    return Failure(command, options.file + ": --schema or DXSDMSTEP_SCHEMA_PATH is needed", kExitUsage, options.json,
                   options.file);
  // Without a schema there is no model to fill: the header is all there is.
  const std::string mode = schema.empty() ? "header" : options.mode;
  ReadSetup setup;
  // Prepare has already printed its message, so a nonzero status is only passed on.
  if (int status = Prepare(command, schema, options.shortNames, mode != "header", options.json, setup)) return status;

  ReadRequest request;
  request.file = input.Path();
  request.mode = mode;
  request.trace = options.verbose;
  request.progress = options.progress;
  request.noNameCheck = options.noNameCheck;
  request.salvage = options.salvage;
  request.maxReports = options.maxReports;
  request.threads = options.threads;
  ReadOutcome outcome;
  {
    // The JSON object owns the standard output: trace lines go aside.
    std::unique_ptr<StdoutToStderr> redirect;
    // The inner block ends before the JSON is printed. That lifts the redirection, so PrintJson
    // reaches the real standard output again.
    if (options.json) redirect = std::make_unique<StdoutToStderr>();
    outcome = Read(request, setup);
  }

  int status = outcome.result.code;
  if (options.json) {
    Json out = OutcomeJson(options.file, mode, outcome, setup.model.get());
    // Has to run before PrintJson, or the keys it adds would be missing from the output. Its
    // result replaces the read's code.
    if (after) status = after(setup.model.get(), outcome.result.code, &out);
    PrintJson(out);
  } else {
    // Reports go to the standard error stream, the summary and header to the standard output, so a
    // script can separate them.
    PrintReports(std::cerr, outcome.result);
    PrintSummary(std::cout, options.file, outcome, setup.model.get());
    if (options.printHeader && outcome.exchange) PrintHeader(std::cout, HeaderJson(*outcome.exchange));
    if (after) status = after(setup.model.get(), outcome.result.code, nullptr);
  }
  return status;
}

// Reads the whole file into a model and writes it out again if the read allows. A nonzero read
// code decides the exit status even when a salvaged file was written; only after a clean code 0
// does the write's result count.
int RunConvert(const ConvertOptions& options) {
  ReadInput input;
  std::string inputError;
  if (!input.Open(options.input, &inputError)) return Failure("convert", inputError, 3, options.json, options.input);
  std::string lookup;
  int unreadable = 0;
  const std::string schema = SchemaFor(options.schema, input.Path(), &lookup, &unreadable);
  if (schema.empty() && unreadable) {
    // The read's own reason and code: the file is missing, no regular file
    // or has no header.
    ReadOutcome outcome;
    // SchemaFor passed on only the code, so the header is read once more to have the reports to
    // show.
    outcome.result = dxsdm::ReadHeader(input.Path());
    outcome.exchange = outcome.result.exchange.get();
    const dxsdm::ReadResult& header = outcome.result;
    if (options.json) {
      Json out = OutcomeJson(options.input, "header", outcome, nullptr);
      // The same two keys as after a full read, with null for a write that was not tried.
      out["output"] = options.output;
      out["write"] = nullptr;
      PrintJson(out);
      return header.code;
    }
    PrintReports(std::cerr, header);
    std::cerr << "step21 convert: " << options.input << ": " << ResultWord(header.code) << " (code " << header.code
              << ")\n";
    return header.code;
  }
  // Unreadable headers are dealt with above, so an empty lookup text here means that no schema was
  // given and the variable is unset or empty: a usage error. With a text, the lookup itself
  // failed.
  if (schema.empty())
    return Failure("convert", lookup.empty() ? "--schema or DXSDMSTEP_SCHEMA_PATH is needed" : lookup,
                   lookup.empty() ? kExitUsage : kExitSchema, options.json, options.input);
  ReadSetup setup;
  if (int status = Prepare("convert", schema, options.shortNames, true, options.json, setup)) return status;

  ReadRequest request;
  request.file = input.Path();
  request.noNameCheck = options.noNameCheck;
  request.salvage = options.salvage;
  request.maxReports = options.maxReports;
  request.threads = options.threads;
  const ReadOutcome outcome = Read(request, setup);
  const int code = outcome.result.code;

  // A salvaging convert writes what a damaged file gave.
  const bool writes = code == 0 || (options.salvage && (code == 1 || code == 2) && outcome.result.exchange);
  // -1 stands for no write tried, apart from 0 for success and the positive failure results. The
  // JSON output turns it into null.
  int write = -1;
  std::string writeError;
  if (writes) {
    // The schema is set here, since Prepare succeeded with a path that is not empty. The pairs are
    // registered with the model before the write starts.
    for (const auto& [entity, attribute] : KIVDerivedRedeclarations(*setup.schema))
      KIVDXSDMStepAddDerivedAttr(setup.model.get(), entity->Name(), attribute);
    // A static setting and not one of this model, so it is assigned for false as well as true, and
    // before the write.
    KIVDXSdaiRuntimeSettings::SetLosslessReals(options.exactReals);
    {
      std::unique_ptr<StdoutToStderr> redirect;
      // With "-" the converted file itself goes to the standard output, so a redirection would
      // send it to the wrong stream.
      if (options.json && options.output != "-") redirect = std::make_unique<StdoutToStderr>();
      write = WriteConverted(*outcome.result.exchange, options.output, &writeError);
    }
    if (write != 0 && !writeError.empty())
      std::cerr << "step21 convert: cannot write " << options.output << ": " << writeError << '\n';
  }

  if (options.json) {
    Json out = OutcomeJson(options.input, "all", outcome, setup.model.get());
    out["output"] = options.output;
    out["write"] = write < 0 ? Json(nullptr) : Json(write);
    if (write > 0) out["write_error"] = writeError;
    PrintJson(out);
  } else {
    PrintReports(std::cerr, outcome.result);
    // When the standard output carries the converted file, the summary moves to the standard error
    // stream to keep the file free of it.
    std::ostream& os = options.output == "-" ? std::cerr : std::cout;
    PrintSummary(os, options.input, outcome, setup.model.get());
    if (write > 0) os << options.output << ": the write failed (result " << write << ")\n";
  }
  if (code != 0) return code;
  // Code 0 means that a write was tried, so write is no longer -1 here. A result of 2 exits with
  // 12, clear of the read's codes 0 to 3.
  return write == 0 ? 0 : 10 + write;
}

}  // namespace step21
