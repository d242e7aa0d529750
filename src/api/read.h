// Reading an exchange file for a host: one call with its options, one result
// that says how the read went, with every report as data.
//
// Reads are serialised process-wide: the reader keeps its state for one read
// at a time, so reads from several threads run one after the other, and a
// read started from inside onReport fails with code 3 at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dxsdmstep/exchange/exchange_structure.h"
#include "dxsdmstep/platform/export.h"
#include "dxsdmstep/platform/sdai/model.h"

class KIVDXSDMStepShortNames;

namespace dxsdm {

enum class ReadMode { kAll, kData, kHeader };

enum class Severity { kNotice, kWarning, kError };

// One value per message of the reader, plus the parser's syntax error and
// the notice of a complex entity added to the schema.
enum class ReportKind {
  kOpenFile,
  kInvalidSchema,
  kInvalidSchemaVersion,
  kInvalidEntity,
  kInvalidInstanceNumber,
  kInvalidAggregate,
  kNotImplemented,
  kUnknownType,
  kUnknownAttribute,
  kSdaiError,
  kInvalidFormat,
  kInvalidAttribute,
  kExtendedSchema,
  kUndefinedReference,
  kWrongArgumentCount,
  kInvalidArgumentType,
  kLexerFatal,
  kInvalidEnumValue,
  kDuplicateInstance,
  kSyntaxError,
  kComplexEntityAdded,
  kOther,  // a message this list does not know
};

// A stable lower-case name of the kind ("undefined_reference", ...).
DXSDMSTEP_API const char* ReportKindName(ReportKind kind);
DXSDMSTEP_API const char* SeverityName(Severity severity);

struct Report {
  Severity severity = Severity::kError;
  ReportKind kind = ReportKind::kOther;
  const char* message = nullptr;  // the message constant itself
  int line = 0;                   // 1-based, the line an editor shows
  int32_t instance = 0;           // the record number, 0 when none
  std::string entity;             // empty when none
  std::string attribute;          // empty when none
  int parameter = 0;              // 1-based position in the record, 0 when none
  std::string text;               // the catalog's text, or a built-in English one
};

struct ReadOptions {
  ReadMode mode = ReadMode::kAll;
  bool checkSchemaName = true;
  // Abbreviated entity names; the host keeps the table alive over the read.
  KIVDXSDMStepShortNames* shortNames = nullptr;
  // Called for every report as it is raised, kept or not.
  std::function<void(const Report&)> onReport;
  // Nothing written to the standard streams; false writes what the reader
  // writes without a host (banners, the syntax-error line and, without
  // onReport, each report on the standard error stream).
  bool quiet = true;
  // Trace lines of the read on the standard output (even when quiet).
  bool trace = false;
  // A record with a syntax error is skipped to its closing ';' and the read
  // goes on; the records read get their values even after errors.
  bool salvage = false;
  // Reports kept in full in the result; beyond that only counted per kind.
  // 0 keeps every report.
  std::size_t maxReports = 10000;
  // Threads that read the DATA section (0: one per core). Whatever the
  // count, the read gives what it gives on one thread: the same instances
  // in the same order with the same identifiers and values, the same
  // reports in the same order, the same code and header; onReport is called
  // on the thread that called Read.
  unsigned threads = 1;
};

struct DXSDMSTEP_API ExchangeStructureDeleter {
  void operator()(DXSDMStepExchangeStructure* structure) const;
};
// The header section and the anchor section of a read file.
using ExchangeStructurePtr = std::unique_ptr<DXSDMStepExchangeStructure, ExchangeStructureDeleter>;

struct DXSDMSTEP_API ReadResult {
  // 0 read cleanly, 1 errors reported, 2 the parse stopped early, 3 the file
  // could not be opened (or a read from inside onReport).
  int code = 3;
  std::size_t errors = 0;    // every error report, kept or dropped
  std::size_t warnings = 0;  // every warning report, kept or dropped
  std::vector<Report> reports;
  // Reports beyond maxReports, counted per kind.
  std::map<ReportKind, std::size_t> droppedReports;
  // Present whenever the header section was read to its end, whatever came
  // after it.
  ExchangeStructurePtr exchange;

  std::size_t Dropped() const;
};

// Reads path into model in options.mode (All: header and data, Data: the
// data, Header: the header only; model is not touched).
DXSDMSTEP_API ReadResult Read(DXSdaiModel& model, const std::string& path, const ReadOptions& options = {});

// Reads the header section of path alone, without a model (options.mode is
// not looked at).
DXSDMSTEP_API ReadResult ReadHeader(const std::string& path, const ReadOptions& options = {});

}  // namespace dxsdm
