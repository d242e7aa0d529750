// The step21 tool: shared declarations of its commands.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace step21 {

// Keys keep the order in which they are set.
using Json = nlohmann::ordered_json;

// Exit statuses besides the read's code (0 to 3) and the write's (10 + 1..2).
constexpr int kExitUsage = 64;
constexpr int kExitSchema = 65;

struct ReadOptions {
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
};

int RunCheck(const ReadOptions& options);
int RunConvert(const ConvertOptions& options);
int RunSchema(const std::string& path, const std::string& entity, bool json);
int RunDecode(const std::string& literal);

// Writes one JSON object and a line end to the standard output; invalid
// UTF-8 in a string is replaced, never an error.
void PrintJson(const Json& object);

}  // namespace step21
