// The process-wide record of the read in progress. One instance with static
// storage (theStepReadContext); every reader module reads and writes its
// fields directly and nothing passes it as an argument.
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/sdai/sdai.h"
#include "platform/sys/collections.h"
#include "platform/sys/unicode_string.h"
#include "reader/instance_map.h"
#include "reader/step_input.h"

class DXSDMStepExchangeStructure;
class KIVDXSdaiArena;
class KIVDXSDMStepShortNames;

// What a read fills.
enum StepReadMode : int { DataOnly = 0, HeaderAndData = 1, HeaderOnly = 2 };

// Syntactic kinds of a parameter, set by the grammar.
enum ValueKind : int {
  kValueInteger = 1,
  kValueReal = 2,
  kValueLogical = 4,
  kValueString = 5,
  kValueBinary = 6,
  kValueEnumeration = 7,
  kValueReference = 9,
  kValueAggregate = 10,
  kValueUnset = 11,
};

// An instance a worker of the first pass made, for the reading thread to
// enter into the model and the map in file order.
struct StepCreatedInstance {
  int32_t number;
  uint32_t lines;  // line feeds from the start of the worker's run to its record
  DXSdaiAppInstance* instance;
  size_t offset;   // where its record starts: in the run, then in the file
};

struct StepReadContext {
  DXSdaiModel* model = nullptr;
  DXSDMStepExchangeStructure* exchangeStructure = nullptr;
  int readMode = DataOnly;
  int pass = 0;
  int verbose = 0;
  int errorCount = 0;
  int warningCount = 0;
  int lineNumber = 0;
  char* tokenText = nullptr;
  char* tokenValue = nullptr;
  int lookaheadToken = 0;
  StepInputSource* inputSource = nullptr;
  // Armed by the driver before a parse; a fatal lexer error leaves the parse
  // by throwing StepLexerFatal, which the driver catches.
  bool lexerRecoveryPoint = false;
  KIVDXSDMStepShortNames* shortNames = nullptr;
  int noNameCheck = 0;
  DXSdaiSchema* schema = nullptr;
  KIVListValKIVUnicodeString headerStrings;
  int inHeaderUserInstance = 0;
  StepInstanceMap instanceMap;
  // Numbers that a later record of the first pass gave again (that record
  // is skipped), each with whether the second pass has met the record that
  // holds its instance; the numbers of records that made no instance; and
  // the errors the skipped records gave, which leave the second pass to run.
  std::unordered_map<int32_t, bool> reusedNumbers;
  std::unordered_set<int32_t> numbersWithoutInstance;
  int reusedNumberErrors = 0;
  int32_t highestInstanceId = 0;
  int useFileNumbers = 0;
  int32_t highestFileNumber = 0;
  char* lastEntityName = nullptr;
  int32_t currentInstanceId = 0;
  DXSdaiAppInstance* currentInstance = nullptr;
  DXSdaiEntity* currentEntity = nullptr;
  DXSdaiString* complexName = nullptr;
  KIVListValKIVUnicodeString complexComponents;
  KIVListPtrDXSdaiAttr* attributeList = nullptr;
  int attributeCount = 0;
  int attributeListBorrowed = 0;
  DXSdaiEntity* attributeListEntity = nullptr;
  // The domains of attributeList's entries in the instance's entity, when a
  // redeclaration there gives one of them another domain; null otherwise.
  // They live in the reader's cache of parameter orders, or for a component
  // of a complex record in componentDomains.
  const DXSdaiBaseType* const* attributeDomains = nullptr;
  std::vector<const DXSdaiBaseType*> componentDomains;
  int attributeIndex = 0;
  DXSdaiAttr* currentAttribute = nullptr;
  DXSdaiBaseTypeH attributeDomain;
  int attributeType = 0;
  const DXSdaiAggrType* aggregateType = nullptr;
  int elementTypeCode = 0;
  DXSdaiBaseTypeH elementDomain;
  int parameterCount = 0;
  const char* lastValueText = nullptr;
  // Set by the error rules of a value: the value's text is missing, and its
  // consumer must not hand the stale kind of an earlier value to the actions.
  bool invalidValuePending = false;
  int valueKind = 0;
  char* typedPath = nullptr;
  int typedPathLength = 0;
  int typedPathCapacity = 0;
  KIVListPtrDXSdaiPrimitiveH* aggregateElements = nullptr;
  KIVListPtrDXSdaiPrimitiveH* nestedElements = nullptr;
  int inNestedAggregate = 0;
  int nestedElementKind = 0;
  const DXSdaiAggrType* nestedAggregateType = nullptr;
  DXSdaiBaseTypeH nestedElementDomain;
  int elementRank = 0;
  // 1-based places of the element being read in the parameter's aggregate
  // and in the inner aggregate that element is, for the reports.
  int elementPosition = 0;
  int nestedElementPosition = 0;
  // The type code of the elements the inner aggregate's type declares.
  int nestedElementTypeCode = 0;
  KIVUnicodeString messageDetail;
  int sdaiErrorCode = 0;
  int sdaiStopPending = 0;
  // Between "DATA;" and its "ENDSEC;" in the current pass.
  int inDataSection = 0;
  // The header section was read to its end (first pass).
  int headerRead = 0;
  // A record with a syntax error is skipped and the read goes on (the host
  // read API's salvage option); the driver then runs the second pass after
  // a first pass with errors.
  int salvage = 0;
  // Threads that read the DATA section's records (0: one per core). The
  // model, the reports and the code are those of a read on one thread.
  unsigned threads = 1;
  // A worker thread's context: a report refuses the record (refused is
  // set, nothing is delivered) and the reading thread reads it again.
  bool worker = false;
  bool refused = false;
  // Where a worker of the second pass finds the instances (the reading
  // thread's map, which nothing changes then); null: instanceMap.
  const StepInstanceMap* sharedInstances = nullptr;
  const StepInstanceMap& Instances() const { return sharedInstances ? *sharedInstances : instanceMap; }
  // The number of the record that the first pass reads again after the
  // workers made its instance (0: none).
  int32_t replayNumber = 0;
  // The second pass's claims on instances, a bit per number, shared by its
  // workers: a worker stores into an instance only when its record is the
  // first to claim it (a record read ahead of where the parse goes, after a
  // cut inside a string, may name an instance that another record fills).
  std::atomic<uint64_t>* claims = nullptr;
  size_t claimWords = 0;
  // A worker's arena (instances and values); the instances it made (first
  // pass) or whose values it stored (second pass).
  KIVDXSdaiArena* workerArena = nullptr;
  std::vector<StepCreatedInstance>* created = nullptr;
  // Set when the run no longer needs the records a worker reads (a chunk
  // before stopped short): the worker stops where it is.
  const std::atomic<bool>* cancelled = nullptr;
  // Where the record a worker reads starts in its run, and the line feeds
  // from the start of the run to there.
  size_t recordOffset = 0;
  size_t recordLines = 0;
  // A parse runs (reports may stop it by throwing StepParseStop).
  bool parsing = false;
  // The model of the read was destroyed while the read ran; model is null.
  bool modelGone = false;
};

extern StepReadContext theStepReadContext;

// The context the actions of this thread work on: theStepReadContext, or on
// a worker thread of a read on several threads that worker's own. A pointer
// only, which every thread starts with.
inline thread_local StepReadContext* threadReadContext __attribute__((tls_model("initial-exec"))) =
    &theStepReadContext;
inline StepReadContext& ReadContext() { return *threadReadContext; }

// The length bound of lastEntityName (the buffer has one byte more).
extern const int lastEntityNameLength;

// Thrown by the lexer's fatal-error routine to leave the parse at once.
struct StepLexerFatal {};
