// The step21 tool: shared declarations of its commands.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class DXSdaiModel;

namespace step21 {

// Keys keep the order in which they are set.
using Json = nlohmann::ordered_json;

// Exit statuses besides the read's code (0 to 3) and the write's (10 + 1..3).
constexpr int kExitUsage = 64;
constexpr int kExitSchema = 65;

struct ReadOptions {
  std::string command = "check";  // the name in messages
  std::string file;
  std::string schema;      // EXPRESS file; empty for a header-only read
  std::string mode = "all";  // all, data or header
  std::string shortNames;
  bool noNameCheck = false;
  bool verbose = false;
  bool json = false;
  bool progress = false;
  bool printHeader = false;  // the header command: the header's values as text
  bool salvage = false;
  std::size_t maxReports = 10000;  // 0: every report
  unsigned threads = 1;            // of the DATA section; 0: one per core
  // A read without a schema is a usage error (validate), not a header read.
  bool schemaRequired = false;
};

struct ConvertOptions {
  std::string input;
  std::string output;  // "-" for the standard output
  std::string schema;
  std::string shortNames;
  bool noNameCheck = false;
  bool exactReals = false;
  bool json = false;
  bool salvage = false;
  std::size_t maxReports = 10000;  // 0: every report
  unsigned threads = 1;            // of the DATA section; 0: one per core
};

// What a command adds to check's read: it gets the model (null without
// one) and the read's code, may add keys to the JSON object (null without
// --json; otherwise it prints after the summary) and gives the exit status.
using AfterRead = std::function<int(const DXSdaiModel* model, int readCode, Json* json)>;

int RunCheck(const ReadOptions& options, const AfterRead& after = nullptr);
int RunConvert(const ConvertOptions& options);
int RunSchema(const std::string& path, const std::string& entity, bool json);
int RunDecode(const std::string& literal);

struct ValidateOptions {
  std::vector<std::string> files;
  std::string schema;
  bool noNameCheck = false;
  bool json = false;
  long long maxFindings = 0;  // 0: no limit
  bool noRules = false;       // structural checks only
  int jobs = 1;
  unsigned threads = 1;       // of each read's DATA section; 0: one per core
};
int RunValidate(const ValidateOptions& options);

// The EXPRESS file for a command: the one given, else the one that
// DXSDMSTEP_SCHEMA_PATH holds for the file's FILE_SCHEMA name. Empty with
// *error set when the variable is set and holds none; empty without error
// when the variable is not set, and also when the file's header does not
// read (a missing file, a directory, an empty file): the read then says why
// with its own code, which *readCode receives (0 otherwise).
std::string SchemaFor(const std::string& given, const std::string& file, std::string* error, int* readCode);

// Writes one JSON object and a line end to the standard output; invalid
// UTF-8 in a string is replaced, never an error.
void PrintJson(const Json& object);
// The line PrintJson writes, for output that is collected first.
std::string JsonLine(const Json& object);

// The object of a command that ends without an outcome to show:
// {"file", "error", "code"}, "file" only when file is not empty.
Json FailureJson(const std::string& message, int status, const std::string& file = std::string());

// Such an end: "step21 <command>: <message>" on the standard error stream
// (no command: "step21: ..."), and with json also FailureJson on the
// standard output, so that a script gets its one object whatever went
// wrong. Gives status.
int Failure(const std::string& command, const std::string& message, int status, bool json,
            const std::string& file = std::string());

}  // namespace step21
