/*
 * Runs the STEP reader for a host and gathers its outcome in a ReadResult. Read and ReadHeader
 * choose the mode and call RunRead, which puts the options into the global reading context through
 * ReadSettings and installs a Collector as the listener. During ReadStepFile each report reaches
 * Collector::Take, which counts it, passes it to the host's callback and keeps it if there is
 * room. At the end the exchange structure moves from the context into the result, if the header
 * was read.
 */
#include "api/read.h"

#include <utility>

#include "reader/header_actions.h"
#include "reader/read_driver.h"
#include "reader/report_listener.h"
#include "reader/reporter.h"
#include "reader/step_read_context.h"

namespace dxsdm {
namespace {

// Ties a message constant to its kind and its printable name. The message is held by the address
// of the constant, hence the double pointer.
struct KindOfMessage {
  const char* const* message;
  ReportKind kind;
  const char* name;
};

// Indexed by ReportKind; the message pointers are read at call time (the
// constants live in another translation unit).
const KindOfMessage kKinds[] = {
    {&OPEN_FILE_MSG, ReportKind::kOpenFile, "open_file"},
    {&INVALID_SCHEMA_MSG, ReportKind::kInvalidSchema, "invalid_schema"},
    {&INVALID_SCHEMA_VERSION_MSG, ReportKind::kInvalidSchemaVersion, "invalid_schema_version"},
    {&INVALID_ENTITY_MSG, ReportKind::kInvalidEntity, "invalid_entity"},
    {&INVALID_DIESELE_MSG, ReportKind::kInvalidInstanceNumber, "invalid_instance_number"},
    {&UNKNOWN_AGGR_MSG, ReportKind::kInvalidAggregate, "invalid_aggregate"},
    {&NOT_IMPLEMENTED_MSG, ReportKind::kNotImplemented, "not_implemented"},
    {&UNKNOWN_TYPE_MSG, ReportKind::kUnknownType, "unknown_type"},
    {&UNKNOWN_ATTR_MSG, ReportKind::kUnknownAttribute, "unknown_attribute"},
    {&DXSDAI_ERROR_MSG, ReportKind::kSdaiError, "sdai_error"},
    {&INVALID_FORMAT_MSG, ReportKind::kInvalidFormat, "invalid_format"},
    {&INVALID_ATTR_MSG, ReportKind::kInvalidAttribute, "invalid_attribute"},
    {&EXTD_SCHEMA_MSG, ReportKind::kExtendedSchema, "extended_schema"},
    {&UNDEF_ENTITY_REF_MSG, ReportKind::kUndefinedReference, "undefined_reference"},
    {&WRONG_NUM_ARG_MSG, ReportKind::kWrongArgumentCount, "wrong_argument_count"},
    {&INVALID_ARG_TYP_MSG, ReportKind::kInvalidArgumentType, "invalid_argument_type"},
    {&LEXER_FATAL_MSG, ReportKind::kLexerFatal, "lexer_fatal"},
    {&INVALID_ENUM_VALUE_MSG, ReportKind::kInvalidEnumValue, "invalid_enum_value"},
    {&DUPLICATE_INSTANCE_MSG, ReportKind::kDuplicateInstance, "duplicate_instance"},
    {&SYNTAX_ERROR_MSG, ReportKind::kSyntaxError, "syntax_error"},
    {&COMPLEX_ENTITY_ADDED_MSG, ReportKind::kComplexEntityAdded, "complex_entity_added"},
};

// Searches the table row by row on the message pointer, not on its text: a message is recognised
// only when the reader passes the constant itself, and anything else becomes kOther.
ReportKind KindOf(const char* message) {
  for (const KindOfMessage& k : kKinds)
    if (*k.message == message) return k.kind;
  return ReportKind::kOther;
}

// A severity that is neither notice nor warning counts as an error.
Severity SeverityOf(int severity) {
  switch (severity) {
    case kStepNotice: return Severity::kNotice;
    case kStepWarning: return Severity::kWarning;
    default: return Severity::kError;
  }
}

// Takes the reports of one read into its result: counted all, kept up to
// the bound, each handed to the host's callback as it comes.
class Collector {
 public:
  // Both arguments are held by reference and must outlive the collector.
  Collector(const ReadOptions& options, ReadResult& result) : options_(options), result_(result) {}

  // The listener holds a plain function and a user pointer; this turns the pointer back into the
  // collector.
  static void Take(void* user, const StepReportFacts& facts) { static_cast<Collector*>(user)->Add(facts); }

 private:
  void Add(const StepReportFacts& facts) {
    const Severity severity = SeverityOf(facts.severity);
    if (severity == Severity::kError) ++result_.errors;
    else if (severity == Severity::kWarning) ++result_.warnings;
    const ReportKind kind = KindOf(facts.message);
    // A bound of 0 keeps everything. With a bound of 2, the third report finds two kept and is
    // dropped under its kind, yet it is still counted above and still goes to the callback.
    const bool keep = options_.maxReports == 0 || result_.reports.size() < options_.maxReports;
    if (!keep) ++result_.droppedReports[kind];
    // A report neither kept nor asked for costs no text.
    if (!keep && !options_.onReport) return;
    Report report;
    report.severity = severity;
    report.kind = kind;
    report.message = facts.message;
    report.line = facts.line;
    report.instance = facts.instance;
    report.entity = facts.entity;
    report.attribute = facts.attribute;
    report.parameter = facts.parameter;
    report.text = StepReportText(facts);
    // The callback comes first because the push_back below moves the report's contents away.
    if (options_.onReport) options_.onReport(report);
    if (keep) result_.reports.push_back(std::move(report));
  }

  const ReadOptions& options_;
  ReadResult& result_;
};

// The reading context's settings of one read, and the listener, for the
// time of the read; what was there before comes back on every way out.
class ReadSettings {
 public:
  ReadSettings(const ReadOptions& options, Collector& collector) : ctx_(theStepReadContext) {
    savedShortNames_ = ctx_.shortNames;
    ctx_.shortNames = options.shortNames;
    // The option and the context's flag have opposite senses: checking the name means noNameCheck
    // is 0.
    ctx_.noNameCheck = options.checkSchemaName ? 0 : 1;
    ctx_.salvage = options.salvage ? 1 : 0;
    savedThreads_ = ctx_.threads;
    ctx_.threads = options.threads;
    StepReportListener listener;
    listener.take = &Collector::Take;
    listener.user = &collector;
    listener.echoBanners = !options.quiet;
    // Reports are echoed only when the host is neither quiet nor taking them through its own
    // callback; banners depend on quiet alone.
    listener.echoReports = !options.quiet && !options.onReport;
    SetStepReportListener(listener);
  }
  ~ReadSettings() {
    SetStepReportListener(StepReportListener());
    ctx_.shortNames = savedShortNames_;
    ctx_.noNameCheck = 0;
    ctx_.salvage = 0;
    ctx_.threads = savedThreads_;
    // Destroys a structure that RunRead did not hand to the result. After a handover the pointer
    // is null.
    DestroyExchangeStructureAndAnchor(ctx_.exchangeStructure);
    ctx_.exchangeStructure = nullptr;
  }
  ReadSettings(const ReadSettings&) = delete;
  ReadSettings& operator=(const ReadSettings&) = delete;

 private:
  StepReadContext& ctx_;
  KIVDXSDMStepShortNames* savedShortNames_ = nullptr;
  unsigned savedThreads_ = 1;
};

ReadResult RunRead(DXSdaiModel* model, const std::string& path, const ReadOptions& options, int mode) {
  ReadResult result;
  // A read from inside onReport fails before it touches the running one.
  if (StepReadInProgress()) return result;
  DXSdaiTRSGuard guard;
  StepReadInProgressMark reading;
  StepDefaultErrorHandlerInForce handler;
  // The collector is declared before the settings and so destroyed after them: the listener that
  // points to it is removed while it still exists.
  Collector collector(options, result);
  ReadSettings settings(options, collector);
  StepReadContext& ctx = theStepReadContext;
  ctx.readMode = mode;
  if (model) model->ImplSelector()->getChosenImpl();
  result.code = ReadStepFile(model, KIVUnicodeString(path), options.trace ? 1 : 0);
  // Ownership passes to the result only when the header was read. The context's pointer is then
  // cleared, or the destructor of settings would destroy the same structure again.
  if (ctx.headerRead && ctx.exchangeStructure) {
    result.exchange.reset(ctx.exchangeStructure);
    ctx.exchangeStructure = nullptr;
  }
  return result;
}

}  // namespace

const char* ReportKindName(ReportKind kind) {
  // The same table is searched by kind here; a kind without a row, such as kOther, gives "other".
  for (const KindOfMessage& k : kKinds)
    if (k.kind == kind) return k.name;
  return "other";
}

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kNotice: return "notice";
    case Severity::kWarning: return "warning";
    default: return "error";
  }
}

// Lets the result's smart pointer release the structure by the same function that ReadSettings
// uses.
void ExchangeStructureDeleter::operator()(DXSDMStepExchangeStructure* structure) const {
  DestroyExchangeStructureAndAnchor(structure);
}

std::size_t ReadResult::Dropped() const {
  std::size_t total = 0;
  // The map holds one count for each kind that lost reports, so an empty map gives 0.
  for (const auto& entry : droppedReports) total += entry.second;
  return total;
}

ReadResult Read(DXSdaiModel& model, const std::string& path, const ReadOptions& options) {
  switch (options.mode) {
    case ReadMode::kData: return RunRead(&model, path, options, DataOnly);
    // The header mode passes no model, so the caller's model is not handed to the reader at all.
    case ReadMode::kHeader: return RunRead(nullptr, path, options, HeaderOnly);
    default: return RunRead(&model, path, options, HeaderAndData);
  }
}

ReadResult ReadHeader(const std::string& path, const ReadOptions& options) {
  return RunRead(nullptr, path, options, HeaderOnly);
}

}  // namespace dxsdm
