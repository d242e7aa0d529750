// The step21 program as scripts see it: exit statuses, the JSON object on
// the standard output, what goes to the standard error stream, and the
// files convert writes. Each table row is one command line.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// The folders come from macros the build has to define. Namespace-scope strings are built in the
// order they are written, so kExamples and kFixtures must stay above the constants and functions
// that use them.
const std::string kExamples = DXSDMSTEP_EXAMPLES;
const std::string kFixtures = std::string(DXSDMSTEP_FIXTURES) + "/tool";
const std::string kSchema = kExamples + "/shapes.exp";
const std::string kExample = kExamples + "/shapes.stp";

std::string Fixture(const std::string& name) { return kFixtures + "/" + name; }

// Counts matches that do not overlap, because each search resumes behind the last match: "aa" in
// "aaaa" counts 2. The text sought must not be empty, or the search would never advance.
int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

// A missing file and an empty one both give an empty string, so a test that cares about the
// difference has to look at the file itself. Binary mode keeps the bytes as written, which the
// comparisons of whole files rely on.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Outcome {
  // Stays -1 until Finish fills it in. No exit status or signal sum can be negative, so an
  // unfilled outcome cannot match an expected status.
  int status = -1;
  std::string out;
  std::string err;
};

// A temporary folder for the outputs of one test.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/step21_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "/tmp";
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  // Only joins the path and creates nothing, so tests also use it to name files that must be
  // absent. An empty name gives the folder itself with a slash at the end, which is how
  // OtherEntries and TMPDIR get it.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// What the child that runs step21 starts with besides its arguments.
struct ChildSetup {
  std::string input = "/dev/null";  // the standard input
  rlim_t addressSpace = 0;          // RLIMIT_AS in bytes; 0: none
  rlim_t fileSize = 0;              // RLIMIT_FSIZE in bytes (SIGXFSZ ignored); 0: none
};

// A step21 process that runs while the test goes on.
struct Running {
  // Set by Start and waited for by Finish. Between the two calls a test may signal the process
  // through it.
  pid_t pid = -1;
  TempDir dir;
  // These initialisers call dir.File, so dir must stay declared above them: members are
  // initialised in the order of declaration. The two files vanish with dir, so Finish has to read
  // them while the Running object is alive.
  std::string outPath = dir.File("out"), errPath = dir.File("err");
};

// The parent returns from here at once, with the child's pid in run. The child never returns to
// the caller: it either becomes step21 through execv or leaves by _exit. Each Start needs one
// Finish, which collects the process and its output.
void Start(Running& run, const std::vector<std::string>& args, const ChildSetup& setup) {
  run.pid = fork();
  if (run.pid == 0) {
    // The streams are opened and redirected in the child only, so the test's own standard streams
    // stay as they are. The input is opened afresh for each start, so one ChildSetup can serve
    // several runs, each reading from the beginning.
    const int in = open(setup.input.c_str(), O_RDONLY);
    const int out = open(run.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(run.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    struct rlimit limit {};
    if (setup.addressSpace) {
      // Soft and hard limit are set together, so step21 cannot simply raise the soft one again.
      // The limits are set after the fork and therefore hold for the child alone, not for the test
      // program.
      limit.rlim_cur = limit.rlim_max = setup.addressSpace;
      setrlimit(RLIMIT_AS, &limit);
    }
    if (setup.fileSize) {
      // An ignored signal stays ignored across execv, while a handler would be reset. A write past
      // the limit therefore fails with an error that step21 can report, where the default action
      // of SIGXFSZ would end the process.
      signal(SIGXFSZ, SIG_IGN);
      limit.rlim_cur = limit.rlim_max = setup.fileSize;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    std::string exe = STEP21_EXE;
    argv.push_back(exe.data());
    // execv takes pointers to writable characters, which the const args cannot give. The pointers
    // in argv point into these strings, so copies must not change once the loop below has run.
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers the child
    // inherited from the test program, which would otherwise run or be flushed twice. No test
    // expects 127, so a program that cannot be started shows up as a wrong status.
    _exit(127);
  }
}

// The exit status, 128 + the signal for a process a signal ended.
Outcome Finish(Running& run) {
  Outcome outcome;
  int status = 0;
  // The wait has to come before the files are read, since only then is the output complete.
  // Without WUNTRACED it returns for a process that has ended, so the status below is either an
  // exit or a signal.
  waitpid(run.pid, &status, 0);
  // SIGTERM is signal 15 on Linux, so a process it ends gives 128 + 15 = 143, as a shell would
  // report it.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = Slurp(run.outPath);
  outcome.err = Slurp(run.errPath);
  return outcome;
}

// Runs step21 with args; its standard streams go to files that are read
// back, so that neither can block the other.
Outcome Step21(const std::vector<std::string>& args, const ChildSetup& setup = ChildSetup()) {
  Running run;
  Start(run, args, setup);
  // The outcome holds copies of both streams, so it stays valid after run and its temporary folder
  // are gone.
  return Finish(run);
}

// The standard output must be exactly one JSON object.
Json ParseJson(const Outcome& run) {
  // With exceptions off, bad input gives a discarded value instead of a throw. The parser accepts
  // nothing but white space after the first value, so a second object or a stray trace line also
  // counts as a failure. Output of several files has to be parsed line by line instead.
  Json j = Json::parse(run.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << "not one JSON object:\n" << run.out << "\nstderr:\n" << run.err;
  EXPECT_TRUE(j.is_object());
  return j;
}

// One row of the table below. A row with null for both texts checks the exit status alone.
struct StatusCase {
  const char* what;
  std::vector<std::string> args;
  int status;
  const char* inStdout;  // text the standard output contains, or null
  const char* inStderr;  // text the standard error stream contains, or null
};

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of
// StatusCase. It makes a failing row show its description instead of a dump of the bytes.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.what; }

class Step21Status : public ::testing::TestWithParam<StatusCase> {};

TEST_P(Step21Status, ExitStatusAndStreams) {
  const StatusCase& c = GetParam();
  const Outcome run = Step21(c.args);
  // EXPECT and not ASSERT, so that a wrong status does not hide what the two stream checks below
  // would say.
  EXPECT_EQ(run.status, c.status) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
  if (c.inStdout) {
    EXPECT_NE(run.out.find(c.inStdout), std::string::npos) << run.out;
  }
  if (c.inStderr) {
    EXPECT_NE(run.err.find(c.inStderr), std::string::npos) << run.err;
  }
}

// Rows with 64 are command lines step21 cannot act on, including an absent short-names file and an
// unknown entity; rows with 65 have a schema that is missing, malformed or does not resolve. Below
// that, 1, 2 and 3 come from reading or validating the file. The limits are tested just outside
// their range: -1 and 1025 for a thread count of 0 to 1024. The texts are fragments, so the
// wording around them may change freely.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Step21Status,
    ::testing::Values(
        StatusCase{"version", {"--version"}, 0, "step21 ", nullptr},
        StatusCase{"help lists the commands", {"--help"}, 0, "convert", nullptr},
        StatusCase{"command help", {"check", "--help"}, 0, "--short-names", nullptr},
        StatusCase{"no command", {}, 64, nullptr, "subcommand"},
        StatusCase{"unknown command", {"verify", kExample}, 64, nullptr, nullptr},
        StatusCase{"check without a file", {"check"}, 64, nullptr, "FILE"},
        StatusCase{"unknown mode", {"check", kExample, "--schema", kSchema, "--mode", "body"}, 64, nullptr, nullptr},
        StatusCase{"negative report limit", {"check", kExample, "--schema", kSchema, "--max-reports", "-1"}, 64, nullptr,
                   "--max-reports: expected a count (0 or more), found -1"},
        StatusCase{"negative report limit of convert", {"convert", kExample, "-", "--schema", kSchema, "--max-reports", "-2"},
                   64, nullptr, "--max-reports: expected a count (0 or more), found -2"},
        StatusCase{"negative finding limit", {"validate", kExample, "--schema", kSchema, "--max-findings", "-1"}, 64,
                   nullptr, "--max-findings: expected a count (0 or more), found -1"},
        StatusCase{"negative thread count", {"check", kExample, "--schema", kSchema, "--threads", "-1"}, 64, nullptr,
                   "--threads: expected a thread count from 0 (one per core) to 1024, found -1"},
        StatusCase{"thread count beyond the limit", {"convert", kExample, "-", "--schema", kSchema, "--threads", "1025"},
                   64, nullptr, "--threads: expected a thread count from 0 (one per core) to 1024, found 1025"},
        StatusCase{"thread count of no number", {"validate", kExample, "--schema", kSchema, "--threads", "two"}, 64,
                   nullptr, "found two"},
        StatusCase{"report limit of no number", {"check", kExample, "--schema", kSchema, "--max-reports", "1e3"}, 64,
                   nullptr, "found 1e3"},
        StatusCase{"short names without a schema", {"check", kExample, "--short-names", Fixture("shapes.snf")}, 64,
                   nullptr, "--schema"},
        StatusCase{"short-names file missing",
                   {"check", kExample, "--schema", kSchema, "--short-names", Fixture("absent.snf")}, 64, nullptr,
                   "absent.snf"},
        StatusCase{"convert without a schema", {"convert", kExample, "-"}, 64, nullptr, "--schema"},
        StatusCase{"convert JSON to the standard output", {"convert", kExample, "-", "--schema", kSchema, "--json"},
                   64, nullptr, "--json"},
        StatusCase{"schema file missing", {"check", kExample, "--schema", Fixture("absent.exp")}, 65, nullptr,
                   "absent.exp"},
        StatusCase{"malformed schema", {"check", kExample, "--schema", Fixture("broken.exp")}, 65, nullptr,
                   "broken.exp:3:"},
        StatusCase{"schema command, malformed schema", {"schema", Fixture("broken.exp")}, 65, nullptr, "broken.exp"},
        StatusCase{"clean read", {"check", kExample, "--schema", kSchema}, 0, "0 error(s), 0 warning(s), 7 instance(s)",
                   nullptr},
        StatusCase{"header-only read without a schema", {"check", kExample}, 0, "0 instance(s)", nullptr},
        StatusCase{"file missing", {"check", Fixture("absent.stp"), "--schema", kSchema}, 3, "code 3",
                   "Could not open STEP21 file"},
        StatusCase{"schema name mismatch", {"check", Fixture("wrong_schema_name.stp"), "--schema", kSchema}, 1,
                   "1 error(s)", "name mismatch"},
        StatusCase{"name check switched off",
                   {"check", Fixture("wrong_schema_name.stp"), "--schema", kSchema, "--no-name-check"}, 0, nullptr,
                   nullptr},
        StatusCase{"file ends inside the data section", {"check", Fixture("truncated.stp"), "--schema", kSchema}, 2,
                   "code 2", nullptr},
        StatusCase{"verbose traces on the standard output", {"check", kExample, "--schema", kSchema, "--verbose"}, 0,
                   "STARTING STEP Part 21 Reading", nullptr},
        StatusCase{"header command prints the header", {"header", kExample}, 0, "originating_system: dxsdmstep examples",
                   nullptr},
        StatusCase{"schema summary", {"schema", kSchema}, 0, "SHAPES: 6 entities, 4 types", nullptr},
        StatusCase{"schema summary of a schema whose rules do not resolve",
                   {"schema", Fixture("unresolved_rule.exp")}, 65, nullptr,
                   "unresolved_rule.exp:5:14: no declaration of 'diameter' is visible here"},
        StatusCase{"entity parameters, derived marked", {"schema", kSchema, "--entity", "unit_point"}, 0,
                   "COORDINATES : LIST [1:3] OF LENGTH_MEASURE *", nullptr},
        StatusCase{"unknown entity", {"schema", kSchema, "--entity", "hexagon"}, 64, nullptr, "no entity hexagon"},
        StatusCase{"convert of a file that does not read", {"convert", Fixture("truncated.stp"), "-", "--schema", kSchema},
                   2, nullptr, nullptr},
        StatusCase{"convert into a missing folder",
                   {"convert", kExample, "/nonexistent-folder/out.stp", "--schema", kSchema}, 11, nullptr, nullptr},
        StatusCase{"validate, clean", {"validate", kExample, "--schema", kSchema}, 0, "0 finding(s)", nullptr},
        StatusCase{"validate, findings", {"validate", Fixture("invalid_shapes.stp"), "--schema", kSchema}, 1,
                   "Attribute CENTRE of #3 (CIRCLE) refers to #2 (POLYLINE)", nullptr},
        StatusCase{"validate, the read's code first", {"validate", Fixture("truncated.stp"), "--schema", kSchema}, 2,
                   "code 2", nullptr},
        StatusCase{"validate without a schema", {"validate", kExample}, 64, nullptr, "DXSDMSTEP_SCHEMA_PATH"},
        StatusCase{"validate, a WHERE rule broken", {"validate", Fixture("negative_radius.stp"), "--schema", kSchema}, 1,
                   "where-rule: #2 (CIRCLE) breaks the rule circle.positive_radius", nullptr},
        StatusCase{"validate --no-rules leaves the rules out",
                   {"validate", Fixture("negative_radius.stp"), "--schema", kSchema, "--no-rules"}, 0, "0 finding(s)",
                   nullptr},
        StatusCase{"validate, a limit of findings",
                   {"validate", Fixture("invalid_shapes.stp"), "--schema", kSchema, "--max-findings", "1"}, 1,
                   "1 finding(s) (aggregate 1), stopped at --max-findings", nullptr}));

// One row for the JSON output. Its args must contain --json themselves, since the test passes them
// on unchanged.
struct JsonCase {
  const char* what;
  std::vector<std::string> args;
  int status;
  // JSON pointers and the values they must hold.
  std::vector<std::pair<const char*, Json>> fields;
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.what; }

class Step21Json : public ::testing::TestWithParam<JsonCase> {};

TEST_P(Step21Json, Fields) {
  const JsonCase& c = GetParam();
  const Outcome run = Step21(c.args);
  EXPECT_EQ(run.status, c.status) << run.err;
  const Json j = ParseJson(run);
  for (const auto& [pointer, expected] : c.fields) {
    const Json::json_pointer p(pointer);
    // Has to stop the test, because at() throws on a missing path. It also tells an absent field
    // from one that is null: a row with nullptr, such as "/anchor", demands that the key is there
    // and holds null.
    ASSERT_TRUE(j.contains(p)) << pointer << " missing in " << j.dump();
    EXPECT_EQ(j.at(p), expected) << pointer << " in " << j.dump();
  }
  // The counts agree with the reports (notices count in neither).
  if (j.contains("reports")) {
    size_t notices = 0;
    // Each comparison adds 1 or 0. Errors and warnings also count reports that a limit dropped, as
    // the 300 warnings beside 7 reports in BoundedInTextAndJson show, so a row whose reports
    // exceed the limit would fail this sum.
    for (const Json& r : j["reports"]) notices += r["severity"] == "notice";
    EXPECT_EQ(j["reports"].size(), j["errors"].get<size_t>() + j["warnings"].get<size_t>() + notices) << j.dump();
  }
}

// The counts in a row have to fit together: the full read has 1 + 1 + 3 + 1 + 1 = 7 instances. A
// null header means none was kept, while a null field inside a header differs from an empty
// string. A complex instance is counted once, under its joined names, as in POINT+SHAPE. The
// report of a wrong schema name has instance 0, where a report on a record gives the record's
// number.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Step21Json,
    ::testing::Values(
        JsonCase{"full read",
                 {"check", kExample, "--schema", kSchema, "--json"},
                 0,
                 {{"/mode", "all"},
                  {"/code", 0},
                  {"/errors", 0},
                  {"/reports", Json::array()},
                  {"/instances", 7},
                  {"/entities", Json{{"CIRCLE", 1}, {"DRAWING", 1}, {"POINT", 3}, {"POLYLINE", 1}, {"UNIT_POINT", 1}}},
                  {"/header/name", "shapes.stp"},
                  {"/header/time_stamp", "2024-01-15T10:30:00"},
                  {"/header/author", Json::array({"Example author"})},
                  {"/header/authorisation", ""},
                  {"/header/schema", Json::array({"SHAPES"})},
                  {"/anchor", nullptr}}},
        JsonCase{"data only keeps no header",
                 {"check", kExample, "--schema", kSchema, "--mode", "data", "--json"},
                 0,
                 {{"/mode", "data"}, {"/code", 0}, {"/instances", 7}, {"/header", nullptr}}},
        JsonCase{"header only fills no model",
                 {"check", kExample, "--schema", kSchema, "--mode", "header", "--json"},
                 0,
                 {{"/mode", "header"}, {"/instances", 0}, {"/entities", Json::object()}, {"/header/name", "shapes.stp"}}},
        JsonCase{"header command",
                 {"header", kExample, "--json"},
                 0,
                 {{"/mode", "header"}, {"/instances", 0}, {"/header/implementation_level", "2;1"}}},
        JsonCase{"null strings, UTF-8, the anchor and a complex instance",
                 {"check", Fixture("header_nulls_anchor.stp"), "--schema", kSchema, "--json"},
                 0,
                 {{"/header/name", nullptr},
                  {"/header/preprocessor_version", nullptr},
                  {"/header/authorisation", nullptr},
                  {"/header/organization", Json::array({""})},
                  {"/header/description/0", "\xCE\xB1\xCE\xB2 and Caf\xC3\xA9"},
                  {"/anchor/0/0", "origin"},
                  {"/entities/POINT+SHAPE", 1},
                  {"/instances", 2}}},
        JsonCase{"missing file",
                 {"check", Fixture("absent.stp"), "--schema", kSchema, "--json"},
                 3,
                 {{"/code", 3}, {"/errors", 1}, {"/header", nullptr}, {"/reports/0/message", "Could not open STEP21 file"}}},
        JsonCase{"a failed read keeps its header",
                 {"check", Fixture("wrong_schema_name.stp"), "--schema", kSchema, "--json"},
                 1,
                 {{"/code", 1},
                  {"/errors", 1},
                  {"/header/name", "wrong_schema_name.stp"},
                  {"/reports/0/line", 4},
                  {"/reports/0/source_line", 5},
                  {"/reports/0/severity", "error"},
                  {"/reports/0/kind", "invalid_schema"},
                  {"/reports/0/instance", 0}}},
        JsonCase{"the parse stops: code 2, the header stays",
                 {"check", Fixture("truncated.stp"), "--schema", kSchema, "--json"},
                 2,
                 {{"/code", 2}, {"/header/name", "truncated.stp"}}},
        JsonCase{"a report's facts",
                 {"check", std::string(DXSDMSTEP_FIXTURES) + "/faults/string_for_real.stp", "--schema",
                  std::string(DXSDMSTEP_FIXTURES) + "/faults/faults.exp", "--json"},
                 0,
                 {{"/reports/0/message", "Invalid argument type"},
                  {"/reports/0/severity", "warning"},
                  {"/reports/0/kind", "invalid_argument_type"},
                  {"/reports/0/line", 7},
                  {"/reports/0/source_line", 8},
                  {"/reports/0/instance", 1},
                  {"/reports/0/entity", "POINT"},
                  {"/reports/0/attribute", "X"},
                  {"/reports/0/parameter", 1}}},
        JsonCase{"salvage reads on after a syntax error",
                 {"check", std::string(DXSDMSTEP_FIXTURES) + "/faults/salvage_damaged.stp", "--schema",
                  std::string(DXSDMSTEP_FIXTURES) + "/faults/faults.exp", "--salvage", "--json"},
                 1,
                 {{"/code", 1},
                  {"/errors", 1},
                  {"/instances", 6},
                  {"/reports/0/kind", "syntax_error"},
                  {"/reports/0/source_line", 10},
                  {"/reports/0/instance", 3}}},
        JsonCase{"unknown short names are warnings",
                 {"check", Fixture("short_names.stp"), "--schema", kSchema, "--json"},
                 0,
                 {{"/warnings", 2}, {"/instances", 0}}},
        JsonCase{"short names through the exchange structure",
                 {"check", Fixture("short_names.stp"), "--schema", kSchema, "--short-names", Fixture("shapes.snf"),
                  "--json"},
                 0,
                 {{"/warnings", 0}, {"/entities", Json{{"CIRCLE", 1}, {"POINT", 1}}}, {"/header/name", "short_names.stp"}}},
        JsonCase{"schema summary", {"schema", kSchema, "--json"}, 0,
                 {{"/name", "SHAPES"}, {"/entities", 6}, {"/types", 4}, {"/functions", 0}, {"/procedures", 0},
                  {"/rules", 0}, {"/where_rules", 1}, {"/unique_rules", 0}, {"/derived", 2}}},
        JsonCase{"entity parameters",
                 {"schema", kSchema, "--entity", "UNIT_POINT", "--json"},
                 0,
                 {{"/entity", "UNIT_POINT"},
                  {"/parameters",
                   Json::array({Json{{"name", "NAME"}, {"type", "LABEL"}, {"derived", false}},
                                Json{{"name", "COLOUR"}, {"type", "COLOUR"}, {"derived", false}},
                                Json{{"name", "COORDINATES"}, {"type", "LIST [1:3] OF LENGTH_MEASURE"},
                                     {"derived", true}}})}}}));

// A command line that ends without an outcome: without --json a line on
// the standard error stream and nothing on the standard output; with it the
// same line and status, and one object {"error", "code"} on the standard
// output ("file" too where a file is concerned).
struct FailureCase {
  const char* what;
  std::vector<std::string> args;  // without --json
  int status;
  const char* error;  // text the message contains
  const char* file;   // the object's "file", or null for none
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

// The tests written with plain TEST below may use the same suite name. GoogleTest registers the
// parameterised one with its prefix, as CommandLines/Step21Failure, so the two do not collide over
// their fixture class.
class Step21Failure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Step21Failure, OneObjectWithJsonNothingWithout) {
  const FailureCase& c = GetParam();
  const Outcome text = Step21(c.args);
  EXPECT_EQ(text.status, c.status) << text.err;
  // Exact equality, so that a script reading the standard output never takes part of a failure for
  // a result.
  EXPECT_EQ(text.out, "");
  EXPECT_NE(text.err.find(c.error), std::string::npos) << text.err;

  std::vector<std::string> args = c.args;
  // The same command line runs again with only this option added, so a difference in status
  // between the two runs can come from nothing else.
  args.push_back("--json");
  const Outcome json = Step21(args);
  EXPECT_EQ(json.status, c.status) << json.err;
  EXPECT_NE(json.err.find(c.error), std::string::npos) << json.err;
  const Json j = ParseJson(json);
  // The default -1 is no exit status, so an object without a code fails here with its text shown.
  EXPECT_EQ(j.value("code", -1), c.status) << j.dump();
  // Stops the test if the message is absent or no string, since the get below would throw on
  // another type.
  ASSERT_TRUE(j.contains("error") && j["error"].is_string()) << j.dump();
  EXPECT_NE(j["error"].get<std::string>().find(c.error), std::string::npos) << j.dump();
  if (c.file) {
    // The default makes the result a std::string, so the text is compared and not two pointers.
    EXPECT_EQ(j.value("file", ""), c.file) << j.dump();
  } else {
    EXPECT_FALSE(j.contains("file")) << j.dump();
  }
}

// The object names a file only where a schema was to be looked up for that file, in the two rows
// without --schema. A schema file that is broken or absent gives no "file", though a STEP file is
// on the command line. The convert rows aim at a folder that does not exist and still expect 64 or
// 65, not 11: the schema's failure has to come before the output's.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Step21Failure,
    ::testing::Values(
        FailureCase{"no command", {}, 64, "subcommand", nullptr},
        FailureCase{"check without a file", {"check"}, 64, "FILE", nullptr},
        FailureCase{"unknown option", {"header", kExample, "--verbose"}, 64, "--verbose", nullptr},
        FailureCase{"unknown mode", {"check", kExample, "--schema", kSchema, "--mode", "body"}, 64, "--mode", nullptr},
        FailureCase{"schema file missing", {"check", kExample, "--schema", Fixture("absent.exp")}, 65, "absent.exp",
                    nullptr},
        FailureCase{"short names without a schema", {"check", kExample, "--short-names", Fixture("shapes.snf")}, 64,
                    "--short-names needs --schema", nullptr},
        FailureCase{"short-names file missing",
                    {"check", kExample, "--schema", kSchema, "--short-names", Fixture("absent.snf")}, 64, "absent.snf",
                    nullptr},
        FailureCase{"validate without a schema", {"validate", kExample}, 64, "DXSDMSTEP_SCHEMA_PATH", kExample.c_str()},
        FailureCase{"validate, malformed schema", {"validate", kExample, "--schema", Fixture("broken.exp")}, 65,
                    "broken.exp:3:", nullptr},
        FailureCase{"convert without a schema", {"convert", kExample, "/nonexistent-folder/out.stp"}, 64, "--schema", kExample.c_str()},
        FailureCase{"convert, malformed schema",
                    {"convert", kExample, "/nonexistent-folder/out.stp", "--schema", Fixture("broken.exp")}, 65,
                    "broken.exp:3:", nullptr},
        FailureCase{"schema command, malformed schema", {"schema", Fixture("broken.exp")}, 65, "broken.exp", nullptr},
        FailureCase{"schema command, rules that do not resolve", {"schema", Fixture("unresolved_rule.exp")}, 65,
                    "no declaration of 'diameter' is visible here", nullptr},
        FailureCase{"unknown entity", {"schema", kSchema, "--entity", "hexagon"}, 64, "no entity hexagon", nullptr}));

// The one usage error that --json itself makes.
TEST(Step21Failure, ConvertJsonToTheStandardOutputIsAnObjectToo) {
  // This case cannot be a row of the table above: the shared test first runs without --json, and
  // then convert to the standard output succeeds.
  const Outcome run = Step21({"convert", kExample, "-", "--schema", kSchema, "--json"});
  EXPECT_EQ(run.status, 64);
  const Json j = ParseJson(run);
  EXPECT_EQ(j["code"], 64);
  EXPECT_NE(j["error"].get<std::string>().find("--json needs an OUT file"), std::string::npos) << j.dump();
}

// A write that fails is the read's object with the write's result and reason.
TEST(Step21Failure, ConvertJsonGivesTheWriteAndItsReason) {
  const Outcome run = Step21({"convert", kExample, "/nonexistent-folder/out.stp", "--schema", kSchema, "--json"});
  // Three numbers tell the story apart: "code" stays the read's 0, "write" is 1, and the exit
  // status 11 is neither of them, so a script can see from the status alone that the output failed
  // and not the input.
  EXPECT_EQ(run.status, 11) << run.err;
  const Json j = ParseJson(run);
  EXPECT_EQ(j["code"], 0);
  EXPECT_EQ(j["write"], 1);
  ASSERT_TRUE(j.contains("write_error")) << j.dump();
  // The object and the error stream must give the same reason, word for word.
  EXPECT_NE(run.err.find(j["write_error"].get<std::string>()), std::string::npos) << run.err;
  // A write that succeeds has no reason to give.
  TempDir dir;
  // The key must be absent after a good write, not present and empty, so that a script can test
  // for it.
  const Json written = ParseJson(Step21({"convert", kExample, dir.File("out.stp"), "--schema", kSchema, "--json"}));
  EXPECT_EQ(written["write"], 0);
  EXPECT_FALSE(written.contains("write_error"));
}

// Several files: each failed check keeps its line, with its file.
TEST(Step21Failure, SeveralFilesGiveAnObjectEach) {
  const Outcome run = Step21({"validate", kExample, Fixture("invalid_shapes.stp"), "--schema", Fixture("broken.exp"),
                              "--json", "--jobs", "2"});
  // The broken schema fails both files alike, so this status does not show which one is reported;
  // the objects below do.
  EXPECT_EQ(run.status, 65) << run.err;
  std::istringstream lines(run.out);
  std::vector<Json> objects;
  // Each line is parsed by itself, since ParseJson would reject two objects in a row.
  for (std::string line; std::getline(lines, line);) objects.push_back(Json::parse(line, nullptr, false));
  // The elements are indexed below, so a wrong number has to end the test here.
  ASSERT_EQ(objects.size(), 2u) << run.out;
  EXPECT_EQ(objects[0]["code"], 65);
  EXPECT_EQ(objects[1]["code"], 65);
  EXPECT_NE(objects[1]["error"].get<std::string>().find("broken.exp"), std::string::npos) << run.out;
}

// Without --json the same trace belongs on the standard output, as a row of the status table
// checks. With it the trace has to move to the error stream, or the output would no longer parse.
TEST(Step21Json, VerboseTraceStaysOffTheJsonObject) {
  const Outcome run = Step21({"check", kExample, "--schema", kSchema, "--json", "--verbose"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ParseJson(run)["code"], 0);
  EXPECT_NE(run.err.find("STARTING STEP Part 21 Reading"), std::string::npos) << run.err;
}

// The syntax error is a report of the object; nothing of it is printed.
TEST(Step21Json, SyntaxErrorIsAReport) {
  const Outcome run = Step21({"check", Fixture("truncated.stp"), "--schema", kSchema, "--json"});
  const Json j = ParseJson(run);
  EXPECT_EQ(j["code"], 2);
  // Guards the index into the first report below.
  ASSERT_FALSE(j["reports"].empty());
  EXPECT_EQ(j["reports"][0]["kind"], "syntax_error");
  EXPECT_EQ(run.err.find("SYNTAX ERROR"), std::string::npos) << run.err;
}

// 300 references to a missing record: at most N reports in full, every
// other counted per kind.
TEST(Step21Reports, BoundedInTextAndJson) {
  TempDir dir;
  const std::string file = dir.File("missing.stp");
  {
    // The block around this stream closes and flushes the file before step21 is started on it.
    std::ofstream out(file);
    out << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
           "FILE_NAME('f','2026-01-01T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('FAULTS_SCHEMA'));\nENDSEC;\n"
           "DATA;\n#1=PATH((#9";
    // The first reference is already in the text above, so the loop starts at 1 and adds 299 more,
    // 300 in all. No record #9 is ever written, so each of them is undefined.
    for (int i = 1; i < 300; ++i) out << ",#9";
    out << "));\nENDSEC;\nEND-ISO-10303-21;\n";
  }
  const std::string schema = std::string(DXSDMSTEP_FIXTURES) + "/faults/faults.exp";
  const Outcome text = Step21({"check", file, "--schema", schema, "--max-reports", "5"});
  // Undefined references are warnings, and warnings alone leave the status at 0 however many there
  // are.
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(CountOf(text.err, "Reference to an undefined entity in instance #1"), 5) << text.err;
  // 300 reports less the 5 printed leaves 295, and the same number stands again behind the kind
  // because all of them are of one kind.
  EXPECT_NE(text.err.find("295 more report(s) not shown: undefined_reference 295"), std::string::npos) << text.err;
  // The summary counts every warning, shown or not.
  EXPECT_NE(text.out.find("300 warning(s)"), std::string::npos) << text.out;

  const Json j = ParseJson(Step21({"check", file, "--schema", schema, "--max-reports", "7", "--json"}));
  EXPECT_EQ(j["reports"].size(), 7u);
  EXPECT_EQ(j["warnings"], 300);
  // Here 300 - 7 = 293. The limit bounds the list of reports, not the count of warnings beside it.
  EXPECT_EQ(j["dropped_reports"], Json({{"undefined_reference", 293}}));
  // A limit of 0 means no limit, not no reports, so all 300 come back.
  EXPECT_EQ(ParseJson(Step21({"check", file, "--schema", schema, "--max-reports", "0", "--json"}))["reports"].size(),
            300u);
}

// convert --salvage writes what it read; its status is still the read's.
TEST(Step21Convert, SalvageWritesTheDamagedFile) {
  TempDir dir;
  const std::string out = dir.File("out.stp");
  const std::string faults = std::string(DXSDMSTEP_FIXTURES) + "/faults/";
  const Outcome run =
      Step21({"convert", faults + "salvage_damaged.stp", out, "--schema", faults + "faults.exp", "--salvage"});
  // The read's error gives 1 even though the write succeeds, so a script cannot mistake salvaged
  // output for a full conversion.
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string written = Slurp(out);
  // The JSON row for the same file places the syntax error at instance 3. Records #4 and #6 must
  // still be written, with the reference from one to the other intact.
  EXPECT_NE(written.find("#6=SEGMENT(#4,.GREEN.)"), std::string::npos) << written;
  EXPECT_NE(written.find("#4=POINT(7.00000000000,8.00000000000)"), std::string::npos) << written;
  // Without salvage nothing is written.
  const std::string none = dir.File("none.stp");
  // The same damage gives 2 here and 1 with --salvage: without it the parse stops, with it the
  // read goes on and only counts the error.
  EXPECT_EQ(Step21({"convert", faults + "salvage_damaged.stp", none, "--schema", faults + "faults.exp"}).status, 2);
  EXPECT_FALSE(std::ifstream(none));
}

// Start sends the error stream to a file, so step21 never has a terminal there in these tests.
// This covers the silent case alone; what a terminal shows is not tested.
TEST(Step21Progress, NothingWhenTheErrorStreamIsNoTerminal) {
  const Outcome run = Step21({"check", kExample, "--schema", kSchema, "--progress"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

// The literal includes its apostrophes, as it would stand in a STEP file. In the rows below,
// backslashes are doubled for C++ only.
struct DecodeCase {
  const char* literal;
  const char* text;
  const char* code;
  int status;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.literal; }

class Step21Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Step21Decode, TextAndCode) {
  const DecodeCase& c = GetParam();
  const Outcome run = Step21({"decode", c.literal});
  EXPECT_EQ(run.status, c.status);
  // The whole output is compared: the decoded text on one line and the result code on the next,
  // with nothing before or after.
  EXPECT_EQ(run.out, std::string(c.text) + "\n" + c.code + "\n");
}

INSTANTIATE_TEST_SUITE_P(Literals, Step21Decode,
                         ::testing::Values(DecodeCase{"'plain'", "plain", "S_OK", 0},
                                           DecodeCase{"'it''s'", "it's", "S_OK", 0},
                                           DecodeCase{"'Caf\\X\\E9'", "Caf\xC3\xA9", "S_OK", 0},
                                           DecodeCase{"'\\X2\\03B103B2\\X0\\'", "\xCE\xB1\xCE\xB2", "S_OK", 0},
                                           DecodeCase{"'\\X4\\0001F600\\X0\\'", "\xF0\x9F\x98\x80", "S_OK", 0},
                                           DecodeCase{"'bad\\X2\\00'", "bad\\X2\\00", "0x80004005", 1}));

// convert writes a file that reads back to the same instances.
TEST(Step21Convert, WrittenFileReadsBack) {
  TempDir dir;
  const std::string out = dir.File("shapes.stp");
  const Outcome convert = Step21({"convert", kExample, out, "--schema", kSchema});
  // Without a written file everything below would fail for the same reason, so the test ends here.
  ASSERT_EQ(convert.status, 0) << convert.err;
  const std::string text = Slurp(out);
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // text begins with the label, without scanning the rest.
  EXPECT_EQ(text.rfind("ISO-10303-21;\n", 0), 0u);
  // The derived redeclaration is written as "*".
  EXPECT_NE(text.find("#30=UNIT_POINT('unit',$,*)"), std::string::npos) << text;
  const Json original = ParseJson(Step21({"check", kExample, "--schema", kSchema, "--json"}));
  const Json again = ParseJson(Step21({"check", out, "--schema", kSchema, "--json"}));
  EXPECT_EQ(again["code"], 0);
  // Compares the number of instances per entity, not their values or record numbers. A change that
  // kept the counts but altered a value would pass here.
  EXPECT_EQ(again["entities"], original["entities"]);
  EXPECT_EQ(again["header"]["description"], original["header"]["description"]);
}

TEST(Step21Convert, StandardOutputAndExactReals) {
  const Outcome fixed = Step21({"convert", kExample, "-", "--schema", kSchema});
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  // The file has to begin with the first byte of the output, so a summary or notice printed ahead
  // of it fails the test.
  EXPECT_EQ(fixed.out.rfind("ISO-10303-21;\n", 0), 0u);
  EXPECT_NE(fixed.out.find("LENGTH_MEASURE(2.50000000000)"), std::string::npos) << fixed.out;
  // The summary goes to the standard error stream, out of the file's way.
  EXPECT_NE(fixed.err.find("7 instance(s)"), std::string::npos) << fixed.err;

  const Outcome exact = Step21({"convert", kExample, "-", "--schema", kSchema, "--exact-reals"});
  ASSERT_EQ(exact.status, 0) << exact.err;
  // The closing parenthesis is what tells the two forms apart: the fixed form has a zero after
  // 2.5, so this text does not occur in it.
  EXPECT_NE(exact.out.find("LENGTH_MEASURE(2.5)"), std::string::npos) << exact.out;
  EXPECT_NE(exact.out.find("2.598"), std::string::npos) << exact.out;
}

TEST(Step21Convert, NothingWrittenWhenTheReadFails) {
  TempDir dir;
  const std::string out = dir.File("out.stp");
  const Outcome run = Step21({"convert", Fixture("wrong_schema_name.stp"), out, "--schema", kSchema, "--json"});
  EXPECT_EQ(run.status, 1);
  const Json j = ParseJson(run);
  // The read's own code, with "write" null below because no write was tried. A write that was
  // tried gives 0 or 1 there instead.
  EXPECT_EQ(j["code"], 1);
  EXPECT_EQ(j["write"], nullptr);
  EXPECT_FALSE(std::ifstream(out).good());
}

// The names in a folder other than those given.
std::vector<std::string> OtherEntries(const std::string& dir, const std::vector<std::string>& known) {
  // A folder that cannot be opened gives an empty list, the same as one without further entries.
  // Names in known that are absent go unnoticed, so callers check separately that the files they
  // expect are there.
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // Every folder lists itself and its parent, which are never leftovers.
      if (name == "." || name == "..") continue;
      bool listed = false;
      for (const std::string& k : known) listed = listed || k == name;
      if (!listed) names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

// A file of the example's schema with count instances more (a few hundred
// KB for tens of thousands).
std::string ManyInstances(int count) {
  const std::string example = Slurp(kExample);
  // The last ENDSEC; is taken, because the header has one of its own further up. The new records
  // go directly before it and the rest of the example follows unchanged.
  const size_t end = example.rfind("ENDSEC;");
  std::string text = example.substr(0, end);
  // Numbering from 100000 keeps clear of the example's own low numbers. With i = 0 the record is
  // #100000=POINT('p0',$,(1.5,2.5)); and takes a little over 30 bytes, so 20000 of them come to
  // about 700 KB.
  for (int i = 0; i < count; ++i)
    text += "#" + std::to_string(100000 + i) + "=POINT('p" + std::to_string(i) + "',$,(1.5,2.5));\n";
  return text + example.substr(end);
}

TEST(Step21Convert, OntoItsOwnInput) {
  TempDir dir;
  const std::string file = dir.File("self.stp");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before step21 opens it. The tests below write their input files in the same way.
  std::ofstream(file) << Slurp(kExample);
  const Outcome run = Step21({"convert", file, file, "--schema", kSchema});
  // Input and output are one file here, so truncating the output before the input has been read
  // would lose the instances; the checks below would notice.
  ASSERT_EQ(run.status, 0) << run.err;
  const Outcome again = Step21({"check", file, "--schema", kSchema, "--json"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ParseJson(again)["instances"], ParseJson(Step21({"check", kExample, "--schema", kSchema, "--json"}))["instances"]);
  // Nothing but the converted file may remain in the folder. The names out and err are allowed but
  // not required: the streams of a run are kept in the folder of its own Running object.
  EXPECT_EQ(OtherEntries(dir.File(""), {"self.stp", "out", "err"}), std::vector<std::string>());
}

// A write that fails half-way (here the file-size limit) leaves the target as
// it was and no temporary file.
TEST(Step21Convert, FailedWriteLeavesTheTargetWhole) {
  TempDir dir;
  const std::string input = dir.File("in.stp"), target = dir.File("target.stp");
  std::ofstream(input) << ManyInstances(2000);
  const std::string old = "an older file that must survive\n";
  std::ofstream(target) << old;
  ChildSetup limited;
  // 2000 extra records make an input of about 70 KB, so the output passes 16 KB while it is being
  // written, not when it is opened. The limit holds for every file the child writes, its captured
  // streams included, so messages have to stay short.
  limited.fileSize = 16384;
  const Outcome run = Step21({"convert", input, target, "--schema", kSchema}, limited);
  // A write that starts and then fails gives 12, where a target folder that does not exist gives
  // 11.
  EXPECT_EQ(run.status, 12) << run.err;
  EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
  EXPECT_EQ(Slurp(target), old);
  EXPECT_EQ(OtherEntries(dir.File(""), {"in.stp", "target.stp"}), std::vector<std::string>());
}

// SIGTERM, SIGINT or SIGHUP at any moment of a convert: the target is the old
// file or the whole new one, and no temporary file stays.
TEST(Step21Convert, InterruptedAtAnyMomentLeavesTheOldOrTheNewFile) {
  TempDir dir;
  const std::string input = dir.File("in.stp"), target = dir.File("target.stp");
  std::ofstream(input) << ManyInstances(20000);  // about 700 KB
  // An undisturbed run first, to get the bytes a finished convert leaves. The comparison with them
  // below needs convert to write the same bytes each time for the same input.
  const Outcome whole = Step21({"convert", input, target, "--schema", kSchema});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string converted = Slurp(target);
  const std::string old = "the previous file\n";
  int killed = 0;
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  // Delays from 0 to 58500 microseconds in steps of 1500 make 40 rounds, spread over starting,
  // reading and writing. Where a signal lands depends on the machine's speed, so the checks below
  // accept either outcome.
  for (int delayUs = 0; delayUs < 60000; delayUs += 1500) {
    SCOPED_TRACE(delayUs);
    // Puts the old content back, since an earlier round may have left the new file. Without this a
    // round could not tell the old state from the new one.
    std::ofstream(target, std::ios::trunc) << old;
    Running run;
    Start(run, {"convert", input, target, "--schema", kSchema}, ChildSetup());
    usleep(static_cast<useconds_t>(delayUs));
    // The delay divided by the step is the number of the round, so the three signals take turns:
    // round 0 sends SIGTERM, round 1 SIGINT, round 2 SIGHUP, round 3 SIGTERM again.
    const int sig = signals[(delayUs / 1500) % 3];
    // The process may have ended by now, but its pid is not given to another one until Finish has
    // waited for it, so the signal cannot hit a stranger.
    kill(run.pid, sig);
    const Outcome outcome = Finish(run);
    const std::string now = Slurp(target);
    // The process must end by the very signal it was sent; cleaning up and then exiting with an
    // ordinary status would land in the other branch and fail there.
    if (outcome.status == 128 + sig) {
      ++killed;
      // Both contents are right here, because the signal may arrive just before or just after the
      // new file takes its place. Anything else, such as a part of the new file, is a failure.
      EXPECT_TRUE(now == old || now == converted) << now.size() << " bytes";
    } else {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      // A convert that was not ended by the signal has to have finished, so the old content is no
      // longer accepted.
      EXPECT_EQ(now, converted);
    }
    EXPECT_EQ(OtherEntries(dir.File(""), {"in.stp", "target.stp"}), std::vector<std::string>());
  }
  // If every round had finished before its signal arrived, the test would have shown nothing about
  // interruption.
  EXPECT_GT(killed, 0);
}

// The standard input is read from a copy, which leaves nothing behind.
TEST(Step21Check, StandardInputIsReadThroughACopy) {
  TempDir dir;
  const std::string tmp = dir.File("");
  // Children inherit the environment, so this sends the copy of the standard input into a folder
  // the test can list. It has to be unset again, or later tests in this process would point at a
  // folder that is gone.
  setenv("TMPDIR", tmp.c_str(), 1);
  ChildSetup fromExample;
  fromExample.input = kExample;
  const Outcome check = Step21({"check", "-", "--schema", kSchema, "--json"}, fromExample);
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(ParseJson(check)["instances"], ParseJson(Step21({"check", kExample, "--schema", kSchema, "--json"}))["instances"]);
  const std::string out = dir.File("converted.stp");
  const Outcome convert = Step21({"convert", "-", out, "--schema", kSchema}, fromExample);
  EXPECT_EQ(convert.status, 0) << convert.err;
  EXPECT_EQ(Step21({"check", out, "--schema", kSchema}).status, 0);
  unsetenv("TMPDIR");
  // Only the converted file may be left, so the copies of both runs must have been removed. The
  // folders of the runs themselves do not show up here, since TempDir always works under /tmp and
  // ignores TMPDIR.
  EXPECT_EQ(OtherEntries(tmp, {"converted.stp"}), std::vector<std::string>());
  // A FIFO or a device named directly is refused with code 3, not read.
  EXPECT_EQ(Step21({"check", "/dev/zero", "--schema", kSchema}).status, 3);
}

// Memory running out ends the tool with its own status and a message at
// every limit, never with an abort.
TEST(Step21Check, OutOfMemoryGivesItsOwnStatus) {
#if defined(__SANITIZE_ADDRESS__)
  // GCC announces the sanitizer by a macro, Clang through __has_feature. That test sits in a
  // nested condition because a compiler without __has_feature could not parse it on the #elif
  // line. The skip returns from the test, so nothing after it runs.
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
#endif
  TempDir dir;
  const std::string input = dir.File("in.stp");
  std::ofstream(input) << ManyInstances(8000);
  int outOfMemory = 0;
  // The limits are in megabytes and spread so that memory runs out at different points of the read
  // on different machines. Which of them suffice is left open; the loop only counts the ones that
  // do not.
  for (rlim_t mb : {8, 16, 24, 32, 48, 64, 256}) {
    SCOPED_TRACE(mb);
    ChildSetup limited;
    // Shifting by 20 bits multiplies by 1048576, so 8 becomes 8388608 bytes.
    limited.addressSpace = mb << 20;
    const Outcome run = Step21({"check", input, "--schema", kSchema, "--json"}, limited);
    // Nothing else is accepted, so even at the smallest limit step21 has to start and get far
    // enough to report. A process ended by abort would show as 128 + 6 = 134 on Linux.
    EXPECT_TRUE(run.status == 0 || run.status == 71) << run.status << ": " << run.err;
    if (run.status == 71) {
      ++outOfMemory;
      EXPECT_NE(run.err.find("step21: out of memory"), std::string::npos) << run.err;
      // The whole output is compared, so no part of a result may have been printed before memory
      // ran out.
      EXPECT_EQ(run.out, "{\"error\":\"out of memory\",\"code\":71}\n");
    }
  }
  // At least one limit has to be too small, or the branch above would never have been checked.
  EXPECT_GT(outOfMemory, 0);
}

// The findings as JSON: each with its fields, and the counts per kind.
TEST(Step21Validate, JsonFindingsAndCounts) {
  const Outcome run = Step21({"validate", Fixture("invalid_shapes.stp"), "--schema", kSchema, "--json"});
  EXPECT_EQ(run.status, 1) << run.err;
  const Json j = ParseJson(run);
  // The file itself reads without error, so "code" is 0 while the exit status is 1 because of the
  // findings.
  EXPECT_EQ(j["code"], 0);
  EXPECT_EQ(j["validated"], true);
  // Ends the test before the first finding is taken. The size agrees with the counts further down:
  // 2 + 1 + 1 + 1 + 0 = 5.
  ASSERT_EQ(j["findings"].size(), 5u) << j.dump(1);
  const Json& first = j["findings"][0];
  EXPECT_EQ(first["kind"], "aggregate");
  EXPECT_EQ(first["instance"], 1);
  EXPECT_EQ(first["entity"], "POINT");
  EXPECT_EQ(first["attribute"], "COORDINATES");
  EXPECT_EQ(first["expected"], "LIST [1:3]");
  EXPECT_EQ(first["found"], "4 members");
  EXPECT_EQ(j["finding_counts"]["aggregate"], 2);
  EXPECT_EQ(j["finding_counts"]["entity-domain"], 1);
  EXPECT_EQ(j["finding_counts"]["subtypes"], 1);
  EXPECT_EQ(j["finding_counts"]["missing-value"], 1);
  // A kind without findings is still listed, with 0, so a script can read each of these counts
  // without first testing for the key.
  EXPECT_EQ(j["finding_counts"]["inverse"], 0);
  EXPECT_EQ(j["findings_stopped"], false);
}

// Several files: one process each, one JSON object per line, in the order
// of the files; the status is the worst of theirs.
TEST(Step21Validate, SeveralFilesGiveJsonLines) {
  // Three files for two jobs, so at least one has to wait for a free place. The clean file stands
  // on both sides of the faulty one, which shows that output follows the command line and that a
  // repeated name is not merged.
  const Outcome run = Step21({"validate", kExample, Fixture("invalid_shapes.stp"), kExample, "--schema", kSchema,
                              "--json", "--jobs", "2"});
  EXPECT_EQ(run.status, 1) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  std::vector<Json> objects;
  while (std::getline(lines, line)) objects.push_back(Json::parse(line, nullptr, false));
  ASSERT_EQ(objects.size(), 3u) << run.out;
  EXPECT_EQ(objects[0]["file"], kExample);
  EXPECT_EQ(objects[1]["file"], Fixture("invalid_shapes.stp"));
  EXPECT_EQ(objects[1]["findings"].size(), 5u);
  EXPECT_EQ(objects[2]["findings"].size(), 0u);
}

// --threads changes nothing a script sees but the time taken: check's JSON
// object, convert's data section and validate's lines (the files through
// child processes, which get the count too) are those of one thread.
TEST(Step21Threads, AnyCountGivesWhatOneThreadGives) {
  // Elapsed times differ from run to run and would spoil the comparison. Erasing a key that is not
  // there does nothing, so the same function serves check, which has no validation time. It works
  // on its own copy of the object.
  auto withoutTimes = [](Json j) {
    j.erase("seconds");
    j.erase("validate_seconds");
    return j;
  };
  const std::string faults = std::string(DXSDMSTEP_FIXTURES) + "/faults/";
  // The rows take different ways through a read: a clean file, a list cut off by --max-reports, a
  // parse that stops early, a salvaged file and a validation. Each has to end in JSON, because
  // ParseJson is used on all of them.
  const std::vector<std::vector<std::string>> reads = {
      {"check", kExample, "--schema", kSchema, "--json"},
      {"check", Fixture("invalid_shapes.stp"), "--schema", kSchema, "--json", "--max-reports", "2"},
      {"check", Fixture("truncated.stp"), "--schema", kSchema, "--json", "--mode", "data"},
      {"check", faults + "salvage_damaged.stp", "--schema", faults + "faults.exp", "--json", "--salvage"},
      {"validate", Fixture("invalid_shapes.stp"), "--schema", kSchema, "--json"},
  };
  for (const std::vector<std::string>& args : reads) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const Outcome one = Step21(args);
    const Json expected = withoutTimes(ParseJson(one));
    // Two results with neither reports nor instances would be equal without proving anything, so
    // such a row ends the test.
    ASSERT_FALSE(expected["reports"].empty() && expected["instances"] == 0) << one.out;
    // 2 and 8 are fixed counts; 0 asks for one thread per core and so depends on the machine.
    for (const char* threads : {"2", "8", "0"}) {
      std::vector<std::string> more = args;
      more.insert(more.end(), {"--threads", threads});
      const Outcome many = Step21(more);
      EXPECT_EQ(many.status, one.status) << threads << " threads: " << many.err;
      EXPECT_EQ(withoutTimes(ParseJson(many)), expected) << threads << " threads";
    }
  }

  TempDir dir;
  // If the marker is missing, find gives a very large number; the smaller of the two is then the
  // text's length, and substr gives an empty string instead of throwing. The header stays out of
  // the comparison.
  auto dataSection = [](const std::string& text) { return text.substr(std::min(text.find("\nDATA;\n"), text.size())); };
  ASSERT_EQ(Step21({"convert", kExample, dir.File("one.stp"), "--schema", kSchema}).status, 0);
  ASSERT_EQ(Step21({"convert", kExample, dir.File("many.stp"), "--schema", kSchema, "--threads", "3"}).status, 0);
  const std::string written = dataSection(Slurp(dir.File("one.stp")));
  // Makes sure that a real data section was cut out, since two empty ones would compare equal in
  // the next step.
  EXPECT_NE(written.find("#30=UNIT_POINT"), std::string::npos) << written;
  EXPECT_EQ(dataSection(Slurp(dir.File("many.stp"))), written);

  auto lines = [&withoutTimes](const Outcome& run) {
    std::vector<Json> objects;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) objects.push_back(withoutTimes(Json::parse(line, nullptr, false)));
    return objects;
  };
  const std::vector<std::string> several = {"validate", kExample, Fixture("invalid_shapes.stp"), "--schema", kSchema,
                                            "--json", "--jobs", "2"};
  std::vector<std::string> severalThreaded = several;
  severalThreaded.insert(severalThreaded.end(), {"--threads", "4"});
  const Outcome one = Step21(several), many = Step21(severalThreaded);
  EXPECT_EQ(many.status, one.status) << many.err;
  // Checked before the comparison, so that two empty lists cannot pass as equal.
  ASSERT_EQ(lines(one).size(), 2u) << one.out;
  EXPECT_EQ(lines(many), lines(one)) << many.err;
}

// Without --schema, the schema comes from DXSDMSTEP_SCHEMA_PATH by the
// file's FILE_SCHEMA name, for check, convert and validate alike.
TEST(Step21SchemaPath, FoundByTheFileSchemaName) {
  TempDir dir;
  // The path is a list separated by colons. Its first folder does not exist, so the search has to
  // go on to the second.
  setenv("DXSDMSTEP_SCHEMA_PATH", (dir.File("none") + ":" + kExamples).c_str(), 1);
  const Outcome check = Step21({"check", kExample});
  const Outcome validate = Step21({"validate", Fixture("invalid_shapes.stp")});
  const Outcome convert = Step21({"convert", kExample, "-"});
  // Now only the missing folder is left in the path, so the lookup has to fail.
  setenv("DXSDMSTEP_SCHEMA_PATH", dir.File("none").c_str(), 1);
  const Outcome missing = Step21({"check", kExample});
  // All four runs are over by here. The expectations come after the variable is cleared, so it is
  // back to unset for the next test whatever they find.
  unsetenv("DXSDMSTEP_SCHEMA_PATH");
  EXPECT_EQ(check.status, 0) << check.err;
  // The instances prove that the schema was found: without a schema the same command reads only
  // the header and reports 0 instances.
  EXPECT_NE(check.out.find("7 instance(s)"), std::string::npos) << check.out;
  EXPECT_EQ(validate.status, 1) << validate.err;
  EXPECT_NE(validate.out.find("5 finding(s)"), std::string::npos) << validate.out;
  EXPECT_EQ(convert.status, 0) << convert.err;
  EXPECT_NE(convert.out.find("#20=POLYLINE"), std::string::npos) << convert.out;
  EXPECT_EQ(missing.status, 65);
  EXPECT_NE(missing.err.find("SCHEMA SHAPES"), std::string::npos) << missing.err;
}


// With DXSDMSTEP_SCHEMA_PATH set, a file whose header cannot be read gives
// the read's code and reason, as with --schema; only a header that names no
// schema is a failed lookup. Validate looks the schema up in a copy of the
// standard input like check.
TEST(Step21SchemaPath, UnreadableFileGivesTheReadsCode) {
  TempDir dir;
  const std::string empty = dir.File("empty.stp"), noName = dir.File("no_name.stp");
  // Opening for output creates the file, and nothing is written to it, so it has length 0.
  std::ofstream(empty).flush();
  std::string text = Slurp(kExample);
  const size_t at = text.find("FILE_SCHEMA((");
  ASSERT_NE(at, std::string::npos);
  // Replaces everything up to but not including the semicolon, so the line becomes
  // FILE_SCHEMA(('')); with a name that is there but empty. The rest of the example stays
  // readable, which separates this case from a header that cannot be read.
  text.replace(at, text.find(';', at) - at, "FILE_SCHEMA((''))");
  std::ofstream(noName) << text;
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* inStderr;  // or null
  };
  // Each kind of bad input goes through check, convert and validate: a file that is absent gives
  // 3, a folder in place of a file 3, an empty file 2, and a header without a schema name 65. Only
  // the last one is a failure of the lookup itself.
  const Case cases[] = {
      {{"check", dir.File("absent.stp")}, 3, "Could not open STEP21 file"},
      {{"convert", dir.File("absent.stp"), dir.File("out.stp")}, 3, "could not open the file (code 3)"},
      {{"validate", dir.File("absent.stp")}, 3, "Could not open STEP21 file"},
      {{"check", dir.File("")}, 3, "not a regular file"},
      {{"convert", dir.File(""), dir.File("out.stp")}, 3, "not a regular file"},
      {{"validate", dir.File("")}, 3, "not a regular file"},
      {{"check", empty}, 2, "incorrect ISO label"},
      {{"convert", empty, dir.File("out.stp")}, 2, "incorrect ISO label"},
      {{"validate", empty}, 2, "incorrect ISO label"},
      {{"check", noName}, 65, "names no schema"},
      {{"convert", noName, dir.File("out.stp")}, 65, "names no schema"},
      {{"validate", noName}, 65, "names no schema"},
  };
  // Points at a folder that does hold the schema, so none of the failures below can come from the
  // search path. It stays set until the last run of the test, since the runs in between depend on
  // it.
  setenv("DXSDMSTEP_SCHEMA_PATH", kExamples.c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const Outcome run = Step21(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.inStderr), std::string::npos) << run.err;
  }
  // Every convert case above fails, and they share this target, so one look after the loop covers
  // them all.
  EXPECT_FALSE(std::ifstream(dir.File("out.stp")).good());
  // With --json the same status and one object that gives it.
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    SCOPED_TRACE(args[0] + " " + args[1] + " --json");
    const Outcome run = Step21(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(ParseJson(run).value("code", -1), c.status) << run.out;
  }
  // JSON: one object with the read's code, also among several files.
  const Outcome one = Step21({"validate", dir.File("absent.stp"), "--json"});
  EXPECT_EQ(one.status, 3) << one.err;
  EXPECT_EQ(ParseJson(one)["code"], 3);
  // The absent file stands between two good ones. The status is the worst of 0, 3 and 0, and the
  // file behind the failed one must still be validated.
  const Outcome many = Step21({"validate", kExample, dir.File("absent.stp"), kExample, "--json", "--jobs", "2"});
  EXPECT_EQ(many.status, 3) << many.err;
  std::istringstream lines(many.out);
  std::vector<Json> objects;
  for (std::string line; std::getline(lines, line);) objects.push_back(Json::parse(line, nullptr, false));
  ASSERT_EQ(objects.size(), 3u) << many.out;
  EXPECT_EQ(objects[1]["file"], dir.File("absent.stp"));
  EXPECT_EQ(objects[1]["code"], 3);
  EXPECT_EQ(objects[2]["validated"], true);
  ChildSetup fromExample;
  fromExample.input = Fixture("invalid_shapes.stp");
  // The standard input can be read only once, yet both the lookup of the schema name and the
  // validation need it. The 5 findings are the same number that the file gives when it is named
  // directly.
  const Outcome piped = Step21({"validate", "-"}, fromExample);
  unsetenv("DXSDMSTEP_SCHEMA_PATH");
  EXPECT_EQ(piped.status, 1) << piped.err;
  EXPECT_NE(piped.out.find("5 finding(s)"), std::string::npos) << piped.out;
}

}  // namespace
