// The lexical analyser of the exchange-file reader: a table-driven scanner
// that reads its input in blocks from theStepReadContext.inputSource and
// hands every token's text to the parser as a string of its own (see the
// token texts below).
#pragma once

#include <cstddef>

// The next token's code (the grammar's token table), 0 at the end of input.
// Sets theStepReadContext.tokenText and, for tokens with a value,
// theStepReadContext.tokenValue.
int NextToken();

// Empties the scanner's buffer so that the next request refills it from
// theStepReadContext.inputSource; the buffer itself is kept.
void RestartLexer();

// Reports the lexer fatal error and leaves the parse by throwing
// StepLexerFatal (reader/step_read_context.h) to the driver.
[[noreturn]] void LexerFatalError(const char* text);

// Strict decimal conversion of instance numbers: false for a negative
// number, for a number beyond the range of an int (*value is then -1), for
// EINVAL, and for a null text.
bool CheckedAtoi(const char* str, int* value);

// Token texts. Every token value and every text the grammar makes comes from
// here and goes back here: one place to change the allocation strategy.
char* StepTextAlloc(const char* text, size_t length);
// The length of a text made here, without a scan.
size_t StepTextLength(const char* text);
// Cuts a text made here to length bytes.
void StepTextShorten(char* text, size_t length);
// front followed by back; takes back over (it must not be used afterwards)
// and leaves front to the caller. Joins from the right cost linear time.
char* StepTextPrepend(const char* front, char* back);
void StepTextFree(char* text);
// Texts allocated and not yet freed.
size_t StepTextLiveCount();
// Frees every live text (what a parse left when it was abandoned).
void StepTextReleaseAll();

// The bytes the scanner holds and has not scanned yet, [*begin, *end), when
// it stands between two tokens in the normal condition; false otherwise (or
// when it holds none). Valid until the next request; the caller may write
// into the bytes it has consumed.
bool LexerUnscanned(char** begin, char** end);
// The scanner goes on at end, after bytes that the caller read itself (end
// lies within what LexerUnscanned gave).
void LexerConsumed(const char* end);
// Moves the bytes not yet scanned to the start of the buffer and fills the
// free space behind them from the input, as the scanner does when a match
// reaches the end of its bytes, only earlier (between two tokens). False
// when nothing was read. What LexerUnscanned gave before is no longer valid.
bool LexerTopUp();

// The scanner buffer's current size in bytes (without the end markers); 0
// before the first request. For tests of the growth rule.
size_t LexerBufferSize();
