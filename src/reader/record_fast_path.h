// The short way through the DATA section: records that the scanner already
// holds whole and that are written in the plain form are cut and parsed here
// and handed to the same grammar actions, in the same order, with the same
// line count at each action, as the table-driven scanner and parser would
// hand them; everything else (any error, comments that do not close, string
// escapes, numbers broken over lines, records cut by the end of the buffer,
// the header) goes the long way, token by token.
#pragma once

#include <cstddef>

// Called by the grammar once the DATA section stands between two records,
// with no look-ahead token and no error recovery under way: the next token
// request may take the records that follow.
void ArmRecordFastPath();

// Called by the parser's token function before it asks the scanner: when
// armed, takes every record it can from the scanner's buffer. Throws
// StepParseStop when an action stops the parse.
void RunRecordFastPath();

// Thrown when an action of a record taken here stops the parse (the grammar
// would leave with failure).
struct StepParseStop {};

// Switch (on by default): off, every record goes the long way. For tests
// that compare both ways.
void SetRecordFastPath(bool on);
bool RecordFastPathEnabled();
// Records taken the short way since the process started.
size_t RecordFastPathCount();

// What a worker thread's run over a chunk of records did (see
// TakeRecordRun).
struct StepRecordRun {
  char* stop = nullptr;       // where the first record not taken starts (end when all were)
  char* lastStart = nullptr;  // where the last record taken starts; null when none was
  size_t lines = 0;           // line feeds in [begin, stop)
  size_t linesToLast = 0;     // line feeds in [begin, lastStart)
  size_t records = 0;         // records taken
};

// Reads the records of [begin, end) the short way, one after another, with
// the calling thread's context (a worker's), and stops before the first one
// that the short way does not take or whose actions refused it (a report). *end must be a NUL byte; the bytes are
// written to. ctx.recordOffset and ctx.recordLines are set before each record's actions run.
StepRecordRun TakeRecordRun(char* begin, char* end);
