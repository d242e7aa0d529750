#include "reader/read_driver.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

#include "platform/sdai/model_lifetime.h"
#include "platform/sdai/sdai.h"
#include "reader/data_actions.h"
#include "reader/grammar_actions.h"
#include "reader/header_actions.h"
#include "reader/lexer.h"
#include "reader/parallel_read.h"
#include "reader/parser.h"
#include "reader/record_fast_path.h"
#include "reader/reporter.h"
#include "reader/step_input.h"
#include "reader/step_read_context.h"

namespace {

// The reader's state is one per process and a read cannot nest: a read
// started from inside the report callback of a running read must not touch
// it. The entry points and the driver each mark the thread.
thread_local bool entryActive = false;
thread_local bool driverActive = false;

StepReadBetweenPassesHook betweenPassesHook = nullptr;

const char* const kFileChangedDetail = "the file changed during the read";

class DriverActiveMark {
 public:
  DriverActiveMark() { driverActive = true; }
  ~DriverActiveMark() { driverActive = false; }
  DriverActiveMark(const DriverActiveMark&) = delete;
  DriverActiveMark& operator=(const DriverActiveMark&) = delete;
};

// The lexer reads from the driver's input only while the driver owns it.
class InputSourceInUse {
 public:
  explicit InputSourceInUse(StepInputSource* source) { theStepReadContext.inputSource = source; }
  ~InputSourceInUse() { theStepReadContext.inputSource = nullptr; }
  InputSourceInUse(const InputSourceInUse&) = delete;
  InputSourceInUse& operator=(const InputSourceInUse&) = delete;
};

void TraceLine(int verbose, const char* a, const char* b = nullptr, const char* c = nullptr) {
  if (verbose != 1) return;
  std::cout << a;
  if (b) std::cout << b;
  if (c) std::cout << c;
  std::cout << std::endl << std::endl;
}

void TraceErrorCount(int verbose, const char* prefix, const char* fileName) {
  if (verbose != 1) return;
  std::cout << prefix << fileName << " : " << theStepReadContext.errorCount << " error(s) >>>> " << std::endl
            << std::endl;
}

const char* StartLine(int mode) {
  switch (mode) {
    case DataOnly: return " <<<< STARTING STEP Part 21 Reading (DATA only) : ";
    case HeaderAndData: return " <<<< STARTING STEP Part 21 Reading (HEADER + DATA) : ";
    case HeaderOnly: return " <<<< STARTING STEP Part 21 Reading (HEADER only)  : ";
    default: return nullptr;
  }
}

// What a read sets up once its file is open, and releases on every way out
// (an exception included): the locale, the entity-name cache, the instance
// map, the pending aggregates, the attribute list and the grammar's state.
class ReadState {
 public:
  ReadState() {
    StepReadContext& ctx = theStepReadContext;
    ctx.lastEntityName = static_cast<char*>(std::malloc(static_cast<size_t>(lastEntityNameLength) + 1));
    if (!ctx.lastEntityName) throw std::bad_alloc();
    ctx.lastEntityName[0] = 0;
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    savedLocale_ = current ? strdup(current) : nullptr;
  }
  ~ReadState() { Release(); }
  ReadState(const ReadState&) = delete;
  ReadState& operator=(const ReadState&) = delete;

  void SwitchLocale() { std::setlocale(LC_NUMERIC, "C"); }

  void Release() {
    if (released_) return;
    released_ = true;
    StepReadContext& ctx = theStepReadContext;
    if (savedLocale_) {
      std::setlocale(LC_NUMERIC, savedLocale_);
      std::free(savedLocale_);
      savedLocale_ = nullptr;
    }
    std::free(ctx.lastEntityName);
    ctx.lastEntityName = nullptr;
    ctx.instanceMap.Clear();
    ctx.reusedNumbers = {};
    ctx.numbersWithoutInstance = {};
    ctx.currentInstanceId = 0;
    ReleasePendingAggregates();
    if (ctx.attributeListBorrowed == 0) delete ctx.attributeList;
    ctx.attributeList = nullptr;
    ctx.attributeListEntity = nullptr;
    ctx.attributeDomains = nullptr;
    ctx.componentDomains = {};
    ctx.schema = nullptr;
    // The grammar's own leftovers of a parse that stopped half-way.
    ResetTypedPath();
    ctx.headerStrings.RemoveAll();
    ctx.inHeaderUserInstance = 0;
    ctx.tokenValue = nullptr;
    ctx.lexerRecoveryPoint = false;
    ctx.inDataSection = 0;
  }

 private:
  char* savedLocale_ = nullptr;
  bool released_ = false;
};

// Runs one parse; a fatal lexer error comes back here as StepLexerFatal
// (the recovery point), counts one more error and fails the parse. A parse
// that the destruction of its model stopped fails too, with a report that
// says so; nothing of the model is touched again.
int RunParse() {
  int parsed;
  try {
    parsed = Parse();
  } catch (const StepLexerFatal&) {
    ++theStepReadContext.errorCount;
    parsed = 1;
  }
  if (theStepReadContext.modelGone) {
    KIVDXSDMStepPrintError(MODEL_DELETED_MSG, "the model was deleted during the read");
    return 1;
  }
  return parsed;
}

// The workers of a parallel read stop on every way out of the read, and the
// model (unless it is gone) takes over what they made for it.
class ParallelReadEnd {
 public:
  explicit ParallelReadEnd(StepParallelRead& parallel) : parallel_(parallel) {}
  ~ParallelReadEnd() { parallel_.Finish(theStepReadContext.model); }
  ParallelReadEnd(const ParallelReadEnd&) = delete;
  ParallelReadEnd& operator=(const ParallelReadEnd&) = delete;

 private:
  StepParallelRead& parallel_;
};

// Runs one pass's parse, with the workers of a parallel read at hand.
int RunPass(StepParallelRead& parallel) {
  parallel.StartPass();
  const int parsed = RunParse();
  parallel.EndPass();
  return parsed;
}

void OnModelGone(const DXSdaiModel* model) {
  StepReadContext& ctx = theStepReadContext;
  if (ctx.model != model) return;
  ctx.model = nullptr;
  if (driverActive) ctx.modelGone = true;
}

}  // namespace

StepReadInProgressMark::StepReadInProgressMark() { entryActive = true; }
StepReadInProgressMark::~StepReadInProgressMark() { entryActive = false; }

bool StepReadInProgress() { return entryActive || driverActive; }

void SetStepReadBetweenPassesHook(StepReadBetweenPassesHook hook) { betweenPassesHook = hook; }

namespace {
thread_local int lastReadCode = -1;
int RunReadStepFile(DXSdaiModel* model, const KIVUnicodeString& fileName, int verbose);
}  // namespace

int ReadStepFile(DXSdaiModel* model, const KIVUnicodeString& fileName, int verbose) {
  lastReadCode = RunReadStepFile(model, fileName, verbose);
  return lastReadCode;
}

int LastReadCode() { return lastReadCode; }
void ResetLastReadCode() { lastReadCode = -1; }

namespace {
int RunReadStepFile(DXSdaiModel* model, const KIVUnicodeString& fileName, int verbose) {
  if (driverActive) return kReadCannotOpen;
  DXSdaiTRSGuard guard;
  DriverActiveMark active;
  StepReadContext& ctx = theStepReadContext;
  const char* name = fileName.ConvertToChar();

  ctx.sdaiStopPending = 0;
  ctx.modelGone = false;
  DXSdaiSetModelGoneObserver(&OnModelGone);
  ctx.verbose = verbose;
  if (const char* start = StartLine(ctx.readMode)) TraceLine(verbose, start, name, " >>>> ");

  StepFileInput input;
  if (!input.Open(fileName)) {
    KIVDXSDMStepPrintError(OPEN_FILE_MSG, input.Refusal());
    return kReadCannotOpen;
  }
  const KIVFileIdentity firstPassFile = input.Identity();
  // The DATA section on several threads: the scanner then reads through an
  // input that can skip the runs of records the workers read.
  StepParallelRead parallel;
  const bool parallelRead = ctx.threads != 1 && model && ctx.readMode != HeaderOnly && verbose != 1 &&
                            RecordFastPathEnabled() && parallel.Begin(input, ParallelReadThreads(ctx.threads), model);
  ParallelReadEnd parallelEnd(parallel);
  InputSourceInUse inUse(parallelRead ? parallel.Source() : static_cast<StepInputSource*>(&input));
  ctx.lineNumber = 0;
  DXSdaiErrorEvent::ErrorQuery();

  ctx.model = model;
  ReadState state;
  ctx.highestFileNumber = 0;
  ctx.useFileNumbers =
      (model && model->TestContents() && model->Contents()->TestInstances()) ? 0 : 1;
  ctx.errorCount = 0;
  ctx.warningCount = 0;
  ctx.currentInstance = nullptr;  // an earlier read's: the header's reports name no instance
  ctx.currentInstanceId = 0;
  ctx.instanceMap.Clear();
  ctx.reusedNumbers.clear();
  ctx.numbersWithoutInstance.clear();
  ctx.reusedNumberErrors = 0;
  DestroyExchangeStructureAndAnchor(ctx.exchangeStructure);
  ctx.exchangeStructure = nullptr;
  ctx.highestInstanceId = 0;
  ctx.inHeaderUserInstance = 0;
  // The entity and attribute of an earlier read may belong to a schema the
  // host has deleted since; the reporter names them.
  ctx.currentEntity = nullptr;
  ctx.currentAttribute = nullptr;
  // A parameter without attribute keeps the type facts of the attribute
  // before it; those of an earlier read must not steer this one.
  ctx.attributeDomain = DXSdaiBaseTypeH();
  ctx.attributeType = 0;
  ctx.aggregateType = nullptr;
  ctx.elementTypeCode = 0;
  ctx.elementDomain = DXSdaiBaseTypeH();
  ctx.nestedAggregateType = nullptr;
  ctx.nestedElementDomain = DXSdaiBaseTypeH();
  ctx.nestedElementKind = 0;
  ctx.inNestedAggregate = 0;
  ctx.valueKind = 0;
  ctx.inDataSection = 0;
  ctx.headerRead = 0;
  state.SwitchLocale();

  // Pass 1: every instance is created.
  ctx.pass = 1;
  RestartLexer();
  ctx.lineNumber = 0;
  ctx.lexerRecoveryPoint = true;
  int parsed = RunPass(parallel);
  input.Close();
  // A salvaging read gives the records it read their values whatever the
  // first pass met, once the header is behind it.
  const bool salvaging = ctx.salvage && ctx.headerRead && ctx.readMode != HeaderOnly;
  const bool firstPassStopped = parsed != 0;
  // Only a first pass that met every record knows every number given twice.
  parallel.AllowSecondPass(!firstPassStopped && ctx.sdaiStopPending == 0);
  if (firstPassStopped && !salvaging) {
    state.Release();
    return kReadParseStopped;
  }
  // A record that reused a number was skipped: the records that hold the
  // numbers still get their values.
  if (ctx.errorCount != ctx.reusedNumberErrors && !salvaging) {
    TraceErrorCount(verbose, " <<<< STEP Part 21 Reading : first pass ended for ", name);
    state.Release();
    return kReadErrors;
  }
  if (ctx.useFileNumbers == 1 && model && model->TestContents())
    model->Contents()->Identifiers()->TakeHighestIdentifier(ctx.highestFileNumber);

  // Pass 2: every value is stored.
  if (betweenPassesHook) betweenPassesHook();
  ctx.pass = 2;
  ctx.currentInstanceId = 0;
  ctx.lastEntityName[0] = 0;
  if (!input.Open(fileName)) {
    KIVDXSDMStepPrintError(OPEN_FILE_MSG, input.Refusal());
    state.Release();
    return kReadCannotOpen;
  }
  // Another file under the same name (a save by rename), or the same file
  // written to: the values would not belong to the instances of pass 1.
  if (input.Identity() != firstPassFile) {
    KIVDXSDMStepPrintError(OPEN_FILE_MSG, kFileChangedDetail);
    state.Release();
    return kReadCannotOpen;
  }
  ctx.lineNumber = 0;
  ctx.inDataSection = 0;
  RestartLexer();
  parsed = RunPass(parallel);
  const bool unchanged = input.Unchanged();
  state.Release();
  input.Close();
  if (!unchanged) {
    KIVDXSDMStepPrintError(OPEN_FILE_MSG, kFileChangedDetail);
    return kReadCannotOpen;
  }

  if (parsed != 0 || firstPassStopped) return kReadParseStopped;
  if (ctx.errorCount != 0) {
    TraceErrorCount(verbose, " <<<< END OF STEP Part 21 Reading <- ", name);
    return kReadErrors;
  }
  TraceLine(verbose, " <<<< END OF STEP Part 21 Reading (NO ERROR) <- ", name, " >>>> ");
  return kReadOk;
}
}  // namespace
