/* Grammar of ISO 10303-21 exchange files.
 *
 * One grammar serves both passes of a read; the actions decide from the pass
 * what to do. Every text on the value stack is a token text or a text made
 * here, owned by the stack entry until an action consumes it; a mid-rule
 * action that consumes an earlier symbol's text clears that entry, so that
 * the destructor that runs for discarded or stranded entries never sees a
 * text twice.
 */

%code top {
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
}

%code {
#include <cstdlib>
#include <iostream>
#include <string>

#include "reader/data_actions.h"
#include "reader/grammar_actions.h"
#include "reader/header_actions.h"
#include "reader/lexer.h"
#include "reader/parser.h"
#include "reader/record_fast_path.h"
#include "reader/report_listener.h"
#include "reader/reporter_internal.h"
#include "reader/step_read_context.h"

namespace {

inline int ParserNextToken() {
  RunRecordFastPath();
  int token = NextToken();
  theStepReadContext.lookaheadToken = token;
  return token;
}

// Thrown once a faulty record of a salvaging read has been skipped up to its
// closing ";": the parse starts again with the record after it.
struct StepRecordSkipped {
  bool dataEnded;  // the skip took the "ENDSEC;" of the DATA section
};

// Where a parse started again after a skipped record begins.
enum ResumePoint { kResumeNone, kResumeInData, kResumeAfterData };
ResumePoint resumePoint = kResumeNone;

// Skips the rest of the current record, from the token the parser holds up
// to the next ";" token (one outside strings and comments, as the scanner
// cuts them), and leaves the parse to start again after it. The end of the
// input stops the parse instead.
[[noreturn]] void SkipRecord(bool report) {
  StepReadContext& ctx = theStepReadContext;
  if (report) KIVDXSDMStepPrintError(SYNTAX_ERROR_MSG, "the record is skipped up to its closing ';'");
  int token = ctx.lookaheadToken;
  int previous = 0;
  while (token != SEMIC) {
    if (token <= 0) throw StepParseStop();
    previous = token;
    ctx.tokenValue = nullptr;
    token = NextToken();
    if (ctx.tokenValue) StepTextFree(ctx.tokenValue);
    ctx.tokenValue = nullptr;
  }
  throw StepRecordSkipped{previous == ENDSEC};
}

void ParserSyntaxError(const char*) {
  StepReadContext& ctx = theStepReadContext;
  if (ctx.salvage && ctx.inDataSection) SkipRecord(ctx.pass == 1);
  KIVDXSDMStepBanner(SYNTAX_ERROR_MSG, kStepError, nullptr,
                     "\n ***** SYNTAX ERROR AT LINE " + std::to_string(ctx.lineNumber + 1) + " IN STEP21 file ***** \n");
}

// The start of a parse that is not the start of a file: only after a skip.
bool Resumes(ResumePoint point) {
  if (resumePoint == point) {
    resumePoint = kResumeNone;
    return true;
  }
  return false;
}

// The parse stacks beyond their first 200 entries: the one block in use is
// known, so that a parse abandoned by a fatal error can release it.
void* grownStack = nullptr;

void* ParserStackAlloc(size_t size) {
  grownStack = std::malloc(size);
  return grownStack;
}

void ParserStackFree(void* block) {
  if (block == grownStack) grownStack = nullptr;
  std::free(block);
}

}  // namespace

#define YYMALLOC ParserStackAlloc
#define YYFREE ParserStackFree
#define step21yylex ParserNextToken
#define step21yyerror ParserSyntaxError

static_assert(YYINITDEPTH == kParseStackInitialDepth && YYMAXDEPTH == kParseStackMaxDepth,
              "parse stack limits");
}

%define api.prefix {step21yy}
%define parse.error simple

%union {
  char* text;
}

%token EQUAL 257
%token <text> IDENTIFIER 258
%token <text> DOUBLEconstant 259
%token <text> INTEGERconstant 260
%token ANCHOR 261
%token <text> ANCHORidentifier 262
%token <text> STRINGliteral 263
%token <text> BINARYliteral 264
%token <text> ENUMliteral 265
%token SEMIC 266
%token LEFTP 267
%token RIGHTP 268
%token COMA 269
%token ISO_LABEL 270
%token END_ISO_LABEL 271
%token HEADER 272
%token ENDSEC 273
%token FILE_D 274
%token FILE_N 275
%token FILE_S 276
%token DATA 277
%token DIESE 278
%token DOLLAR 279
%token EXCL_MARK 280
%token ASTERIX 281
%token TRUE_TOKEN 282
%token FALSE_TOKEN 283
%token UNKNOWN_TOKEN 284

%type <text> value simple_value LOG_OR_BOOLvalue pointer_attribute_value
%type <text> step_string_or_DOLLAR step_string extd_schema_string

%destructor { StepTextFree($$); } <text>

%start step_file

%%

/* The second and third alternatives are where a salvaging read goes on
   after a skipped record; a file never starts with them. */
step_file
  : {} ISO_LABEL SEMIC file_def anchor_def data_def END_ISO_LABEL SEMIC
  | { if (!Resumes(kResumeInData)) { ParserSyntaxError(""); GrammarFormatError("incorrect ISO label"); YYABORT; } }
    list_of_instances ENDSEC SEMIC { EndDataSection(); } END_ISO_LABEL SEMIC
  | { if (!Resumes(kResumeAfterData)) { ParserSyntaxError(""); GrammarFormatError("incorrect ISO label"); YYABORT; } }
    END_ISO_LABEL SEMIC
  | error { GrammarFormatError("incorrect ISO label"); YYABORT; }
  ;

file_def
  : HEADER SEMIC { StartHeaderReading(); }
    file_desc_def SEMIC file_name_def SEMIC file_sche_def SEMIC user_instances ENDSEC SEMIC
      { EndHeaderSection(); if (theStepReadContext.readMode == HeaderOnly) YYACCEPT; }
  | error { GrammarFormatError("invalid header"); }
  ;

file_desc_def
  : FILE_D LEFTP list_of_values COMA step_string_or_DOLLAR RIGHTP
      { SetFileDescription(); StepTextFree($5); }
  ;

file_name_def
  : FILE_N LEFTP step_string_or_DOLLAR COMA step_string_or_DOLLAR
      {
        SetFileNameName($3); StepTextFree($3); $3 = nullptr;
        SetFileNameTimeStamp($5); StepTextFree($5); $5 = nullptr;
      }
    COMA list_of_values { SetFileNameAuthor(); }
    COMA list_of_values { SetFileNameOrganization(); }
    COMA step_string_or_DOLLAR COMA step_string_or_DOLLAR COMA step_string_or_DOLLAR RIGHTP
      {
        SetFileNamePreprocessorVersion($14); StepTextFree($14);
        SetFileNameOriginatingSystem($16); StepTextFree($16);
        SetFileNameAuthorisation($18); StepTextFree($18);
      }
  ;

file_sche_def
  : FILE_S LEFTP LEFTP step_string RIGHTP RIGHTP
      { SetFileSchemaName($4); CheckFileSchema($4); StepTextFree($4); }
  | FILE_S LEFTP LEFTP step_string COMA extd_schema_string RIGHTP RIGHTP
      { PrependFileSchemaName($4); CheckFileSchema($4); StepTextFree($4); StepTextFree($6); }
  ;

user_instances
  : %empty
  | user_instance_def user_instances
  ;

user_instance_def
  : EXCL_MARK IDENTIFIER { StartUserHeaderInstance($2); StepTextFree($2); $2 = nullptr; }
    list_of_values SEMIC { EndUserHeaderInstance(); }
  ;

list_of_values
  : DOLLAR
  | LEFTP the_values RIGHTP
  ;

the_values
  : %empty
  | value { HeaderListValue($1); }
  | the_values COMA value { HeaderListValue($3); }
  ;

anchor_def
  : ANCHOR SEMIC { StartAnchorSection(); } list_of_anchors_instances ENDSEC SEMIC
  | %empty
  ;

data_def
  : DATA SEMIC { StartDataSection(); } list_of_instances ENDSEC SEMIC { EndDataSection(); }
  | error { GrammarFormatError("DATA; ... ENDSEC; expected"); YYABORT; }
  ;

/* Between two records, with no look-ahead and no recovery under way, the
   next token request may take the records that follow the short way. */
list_of_instances
  : %empty { if (yychar == STEP21YYEMPTY && yyerrstatus == 0) ArmRecordFastPath(); }
  | list_of_instances instance_def { if (yychar == STEP21YYEMPTY && yyerrstatus == 0) ArmRecordFastPath(); }
  ;

list_of_anchors_instances
  : %empty
  | list_of_anchors_instances anchor_instance_def
  ;

instance_def
  : DIESE INTEGERconstant EQUAL IDENTIFIER { if (!SimpleRecordStart($2, $4)) YYABORT; }
    LEFTP attribute_values RIGHTP SEMIC { CheckArgumentCount(); }
  | DIESE INTEGERconstant EQUAL LEFTP {
      if (!OpenComplexInstance(ComplexRecordNumber($2))) {
        // A record that failed in a salvaging first pass is passed over.
        if (theStepReadContext.salvage) SkipRecord(false);
        YYABORT;
      }
    }
    composants RIGHTP SEMIC { DefineInstance(nullptr, ComplexRecordNumber($2)); StepTextFree($2); }
  | DIESE error { GrammarFormatError("#int=entity(...); expected"); }
  ;

anchor_instance_def
  : ANCHORidentifier EQUAL DIESE INTEGERconstant SEMIC
      { AddAnchor($1, $4); StepTextFree($1); StepTextFree($4); }
  | error { GrammarFormatError("<anchorId>=#int; expected"); }
  ;

composants
  : composant
  | composants composant
  ;

composant
  : IDENTIFIER LEFTP { AddComplexComponent($1); StepTextFree($1); $1 = nullptr; }
    attribute_values RIGHTP
  ;

attribute_values
  : %empty
  | attribute_value
  | attribute_values COMA attribute_value
  | attribute_values COMA
  ;

attribute_value
  : { NextAttribute(); } value { ParameterEnd($2); }
  ;

value
  : simple_value { $$ = $1; if ($1) GrammarValidValue(); }
  | aggregate_value { theStepReadContext.valueKind = kValueAggregate; $$ = nullptr; GrammarValidValue(); }
  | IDENTIFIER LEFTP value RIGHTP { AppendTypedPath($1); StepTextFree($1); $$ = $3; }
  | error { GrammarInvalidValue(); $$ = nullptr; }
  ;

aggregate_value
  : { OpenAggregate(); } LEFTP value_list RIGHTP { CloseAggregate(); }
  ;

value_list
  : %empty
  | value { AggregateElement($1); }
  | value_list COMA value { AggregateElement($3); }
  ;

simple_value
  : DOLLAR { theStepReadContext.valueKind = kValueUnset; $$ = GrammarLiteral("$"); }
  | ASTERIX { theStepReadContext.valueKind = kValueUnset; $$ = GrammarLiteral("*"); }
  | INTEGERconstant { theStepReadContext.valueKind = kValueInteger; $$ = $1; }
  | DOUBLEconstant { theStepReadContext.valueKind = kValueReal; $$ = $1; }
  | step_string { theStepReadContext.valueKind = kValueString; $$ = $1; }
  | LOG_OR_BOOLvalue { theStepReadContext.valueKind = kValueLogical; $$ = $1; }
  | BINARYliteral { theStepReadContext.valueKind = kValueBinary; $$ = $1; }
  | ENUMliteral { theStepReadContext.valueKind = kValueEnumeration; $$ = $1; }
  | pointer_attribute_value { theStepReadContext.valueKind = kValueReference; $$ = $1; }
  ;

LOG_OR_BOOLvalue
  : TRUE_TOKEN { $$ = GrammarLiteral(".T."); }
  | FALSE_TOKEN { $$ = GrammarLiteral(".F."); }
  | UNKNOWN_TOKEN { $$ = GrammarLiteral(".U."); }
  ;

pointer_attribute_value
  : DIESE INTEGERconstant { $$ = $2; }
  | DIESE error { GrammarFormatError("#integer expected"); GrammarMarkInvalid(); $$ = nullptr; }
  ;

step_string_or_DOLLAR
  : DOLLAR { $$ = GrammarLiteral("$"); }
  | step_string { $$ = $1; }
  ;

step_string
  : STRINGliteral { $$ = $1; }
  | STRINGliteral step_string { $$ = StepTextPrepend($1, $2); StepTextFree($1); }
  ;

extd_schema_string
  : step_string { PrependFileSchemaName($1); $$ = $1; }
  | step_string COMA extd_schema_string { PrependFileSchemaName($1); StepTextFree($1); $$ = $3; }
  ;

%%

namespace {
class ParseRunning {
 public:
  ParseRunning() { theStepReadContext.parsing = true; }
  ~ParseRunning() { theStepReadContext.parsing = false; }
  ParseRunning(const ParseRunning&) = delete;
  ParseRunning& operator=(const ParseRunning&) = delete;
};
}  // namespace

int Parse() {
  theStepReadContext.lookaheadToken = -2;
  resumePoint = kResumeNone;
  ParseRunning running;
  for (;;) {
    GrammarStartParse();
    try {
      return step21yyparse();
    } catch (const StepRecordSkipped& skipped) {
      // What the skipped record's parse held goes; the next parse starts
      // with the record after it.
      StepTextReleaseAll();
      ParserStackFree(grownStack);
      ResumeAfterSkippedRecord();
      resumePoint = skipped.dataEnded ? kResumeAfterData : kResumeInData;
    } catch (const StepParseStop&) {
      // An action of a record read the short way stopped the parse.
      StepTextReleaseAll();
      ParserStackFree(grownStack);
      resumePoint = kResumeNone;
      return 1;
    } catch (...) {
      // The parse is abandoned where it stands (a fatal lexer error, or
      // memory exhausted in an action): no action runs, what its stacks held
      // is released, and the driver's recovery point or the caller takes
      // over.
      StepTextReleaseAll();
      ParserStackFree(grownStack);
      resumePoint = kResumeNone;
      throw;
    }
  }
}
