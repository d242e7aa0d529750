// The exchange-file grammar's parser.
#pragma once

// Parses the whole input of the current pass from NextToken(). 0 when the
// input was accepted (or the header section ended in a HeaderOnly read), 1
// when the parse was given up, 2 when the parse stacks would have to grow
// beyond their limit. In a salvaging read a record with a syntax error is
// skipped and the parse goes on after it, within this call.
int Parse();

// Stack limits of Parse: entries at the start and the most it grows to.
constexpr int kParseStackInitialDepth = 200;
constexpr int kParseStackMaxDepth = 10000;
