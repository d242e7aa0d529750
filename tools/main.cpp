// step21: the command line of the library's main job. Parses the command
// and its options and hands them to the command's function.
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include <CLI/CLI.hpp>

#include "step21.h"
#include "tool_support.h"

#ifndef STEP21_VERSION
// Used when the build does not define a version, so that --version has something to print.
#define STEP21_VERSION "0"
#endif

namespace {

// A count of 0 or more, said plainly: an unsigned option would otherwise
// take "-1" as the largest count.
const CLI::Validator kCount(
    [](std::string& text) {
      // A CLI11 validator accepts by returning an empty string; any other string is the error
      // message. Both "" and "-1" are refused, the latter because the minus sign is not a digit.
      const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
      return digits ? std::string() : "expected a count (0 or more), found " + text;
    },
    "COUNT");

// Threads of a read: a count up to kMaxThreads (0: one per core); more than
// that is a slip of the keyboard rather than a machine's cores.
constexpr unsigned long kMaxThreads = 1024;
const CLI::Validator kThreads(
    [](std::string& text) {
      // Limiting the text to nine digits comes first, so std::stoul below cannot overflow and
      // throw. 1024 passes and 1025 is refused, as is a ten-digit text such as 0000000004.
      const bool digits = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
      if (digits && std::stoul(text) <= kMaxThreads) return std::string();
      return "expected a thread count from 0 (one per core) to " + std::to_string(kMaxThreads) + ", found " + text;
    },
    "THREADS");

// Whether the command line asks for JSON, known before the parse: a parse
// that fails has not set the flag, and memory may run out at any moment.
bool jsonAsked = false;

// Scans the raw arguments without allocating, so main can call it outside its try block. It looks
// at spelling alone: --json=false counts as asking for JSON too.
bool AsksForJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // What follows a bare -- is positional, so a file named --json does not count.
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--json") == 0 || std::strncmp(argv[i], "--json=", 7) == 0) return true;
  }
  return false;
}

// Binds each command's options to a local struct, parses, then runs the one command that was
// given. CLI11 keeps references to these variables and fills them during the parse, so they have
// to live as long as app.
int Run(int argc, char** argv) {
  using namespace step21;
  CLI::App app{"Checks, converts and inspects ISO 10303-21 exchange files.", "step21"};
  app.set_version_flag("--version", std::string("step21 ") + STEP21_VERSION);
  // Exactly one command is needed; none at all is a parse error.
  app.require_subcommand(1);

  ReadOptions check;
  CLI::App* checkCmd = app.add_subcommand("check", "Read a file and report what the read found");
  checkCmd->add_option("FILE", check.file, "The exchange file")->required();
  checkCmd->add_option("--schema", check.schema,
                       "EXPRESS schema of the data; without it, the one DXSDMSTEP_SCHEMA_PATH holds for the file's "
                       "schema, else only the header is read");
  // capture_default_str takes the value the field holds at this moment for the help text, so the
  // defaults have to be in the struct before the option is added.
  checkCmd->add_option("--mode", check.mode, "all: header and data, data: data only, header: header only")
      ->check(CLI::IsMember({"all", "data", "header"}))
      ->capture_default_str();
  checkCmd->add_option("--short-names", check.shortNames, "Short-names file for abbreviated entity names (needs --schema)");
  checkCmd->add_flag("--no-name-check", check.noNameCheck, "Do not check the file's schema name against the schema");
  checkCmd->add_flag("--verbose", check.verbose, "Trace the read (on the standard error stream with --json)");
  checkCmd->add_flag("--json", check.json, "Print one JSON object with the outcome and every report");
  checkCmd->add_flag("--salvage", check.salvage, "Skip records with a syntax error and read on");
  checkCmd->add_option("--max-reports", check.maxReports, "Reports shown in full (0: all); the rest are counted")
      ->check(kCount)
      ->capture_default_str();
  checkCmd->add_option("--threads", check.threads, "Threads that read the data section (0: one per core)")
      ->check(kThreads)
      ->capture_default_str();
  checkCmd->add_flag("--progress", check.progress, "Show the read's progress when the standard error stream is a terminal");

  // Uses the same struct as check because both commands end in RunCheck. The mode is not offered
  // as an option here and is set after the parse.
  ReadOptions header;
  CLI::App* headerCmd = app.add_subcommand("header", "Read and print the header section of a file");
  headerCmd->add_option("FILE", header.file, "The exchange file")->required();
  headerCmd->add_flag("--json", header.json, "Print the outcome as one JSON object");

  ConvertOptions convert;
  CLI::App* convertCmd = app.add_subcommand("convert", "Read a file into a model and write the model out again");
  convertCmd->add_option("IN", convert.input, "The exchange file to read")->required();
  convertCmd->add_option("OUT", convert.output, "The file to write, - for the standard output")->required();
  convertCmd->add_option("--schema", convert.schema,
                         "EXPRESS schema of the data; without it, the one DXSDMSTEP_SCHEMA_PATH holds for the file's schema");
  convertCmd->add_option("--short-names", convert.shortNames, "Short-names file for abbreviated entity names");
  convertCmd->add_flag("--no-name-check", convert.noNameCheck, "Do not check the file's schema name against the schema");
  convertCmd->add_flag("--exact-reals", convert.exactReals, "Write every REAL as the shortest text that reads back the same");
  convertCmd->add_flag("--salvage", convert.salvage,
                       "Skip records with a syntax error, read on and write what was read");
  convertCmd->add_option("--max-reports", convert.maxReports, "Reports shown in full (0: all); the rest are counted")
      ->check(kCount)
      ->capture_default_str();
  convertCmd->add_option("--threads", convert.threads, "Threads that read the data section (0: one per core)")
      ->check(kThreads)
      ->capture_default_str();
  convertCmd->add_flag("--json", convert.json, "Print the outcome of the read and the write as one JSON object");

  std::string schemaPath, entity;
  bool schemaJson = false;
  CLI::App* schemaCmd = app.add_subcommand("schema", "Load an EXPRESS schema and describe it or one of its entities");
  schemaCmd->add_option("S", schemaPath, "The EXPRESS file")->required();
  schemaCmd->add_option("--entity", entity, "List this entity's parameters in record order");
  schemaCmd->add_flag("--json", schemaJson, "Print one JSON object");

  ValidateOptions validate;
  CLI::App* validateCmd = app.add_subcommand("validate", "Read files and check their models against the schema");
  // Takes several files, unlike the single FILE of the other commands.
  validateCmd->add_option("FILE", validate.files, "The exchange files")->required();
  validateCmd->add_option("--schema", validate.schema, "EXPRESS schema of the data; without it, DXSDMSTEP_SCHEMA_PATH's");
  validateCmd->add_flag("--no-name-check", validate.noNameCheck, "Do not check the file's schema name against the schema");
  validateCmd->add_flag("--json", validate.json, "One JSON object per file, one per line");
  // No default is captured here, so the help shows none, unlike for the report and thread counts.
  validateCmd->add_option("--max-findings", validate.maxFindings, "Stop after N findings per file")->check(kCount);
  validateCmd->add_flag("--no-rules", validate.noRules, "Check the structure only, not the schema's WHERE, UNIQUE and global rules");
  // Zero is refused here, while --threads takes it to mean one per core. The two multiply: --jobs
  // 4 with --threads 8 can have 32 threads reading at once.
  validateCmd->add_option("--jobs", validate.jobs, "Files checked at the same time, each in a process of its own")
      ->check(CLI::Range(1, 256));
  validateCmd->add_option("--threads", validate.threads, "Threads that read each file's data section (0: one per core)")
      ->check(kThreads)
      ->capture_default_str();

  std::string literal;
  CLI::App* decodeCmd = app.add_subcommand("decode", "Decode one string literal to UTF-8 and print the result code");
  decodeCmd->add_option("LITERAL", literal, "The literal with its apostrophes, as in a file")->required();

  try {
    // Fills the bound variables and throws for help and version requests as well as for mistakes.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here too, with status 0.
    if (app.exit(e) == 0) return 0;
    if (jsonAsked) PrintJson(FailureJson(e.what(), kExitUsage));
    return kExitUsage;
  }

  try {
    // An App converts to true when its command appeared on the command line, so at most one of
    // these branches is taken.
    if (*checkCmd) return RunCheck(check);
    if (*headerCmd) {
      // Set after the parse, so the header command reads the header alone whatever the struct's
      // default mode is.
      header.mode = "header";
      header.printHeader = true;
      return RunCheck(header);
    }
    if (*convertCmd) {
      // This depends on two options together, so it is checked here and not by a validator. It
      // comes before RunConvert so that nothing has been read or written when the combination is
      // refused.
      if (convert.json && convert.output == "-")
        return Failure("convert", "--json needs an OUT file, the standard output carries the JSON object", kExitUsage,
                       true);
      return RunConvert(convert);
    }
    if (*schemaCmd) return RunSchema(schemaPath, entity, schemaJson);
    if (*decodeCmd) return RunDecode(literal);
    if (*validateCmd) return RunValidate(validate);
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so this handler has to stand first. Otherwise the one
    // below would build a message while memory is short, and main would not get to return its
    // out-of-memory status.
    throw;
  } catch (const std::exception& e) {
    // The library throws nothing else to its host.
    return Failure("", e.what(), kExitInternal, jsonAsked);
  }
  // Only reached if no command was recognised, which require_subcommand already turns into a parse
  // error.
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // Memory may run out anywhere, the parse of the command line included;
  // the messages are written without allocating.
  jsonAsked = AsksForJson(argc, argv);
  // The try encloses all of Run, so memory that runs out while the options are being set up is
  // reported in the same way as during a command.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // A static array and a plain write need no heap and no stream buffer. The size is reduced by
    // one to leave out the terminating zero.
    static const char message[] = "step21: out of memory\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
    if (jsonAsked) {
      // Whatever the tool had put in the standard output's buffer would
      // come before the object; with --json that is nothing.
      static const char object[] = "{\"error\":\"out of memory\",\"code\":71}\n";
      // The status appears as digits inside the literal, so a change of the constant stops the
      // build here until the text is changed with it.
      static_assert(step21::kExitOutOfMemory == 71, "the object names the status");
      [[maybe_unused]] const ssize_t put = ::write(STDOUT_FILENO, object, sizeof object - 1);
    }
    return step21::kExitOutOfMemory;
  }
}
