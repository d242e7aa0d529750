// Cuts a run of DATA-section bytes into chunks that end at record ends, the
// chunks scanned on several threads at once: no cut falls inside a string or
// a comment, whatever the chunk boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Where the scanner stands between two bytes: outside any token that can
// hold a ';' (or just after a '/' there), inside a comment (after a '*' or a
// '/' in it), or inside a string (each state a set of the string pattern's
// alternatives still open: after '\', "\S", "\S\", after an apostrophe that
// may close it, or both inside and after such an apostrophe).
enum RecordCutState : uint8_t {
  kCutOutside,
  kCutOutsideSlash,
  kCutComment,
  kCutCommentStar,
  kCutCommentSlash,
  kCutString,
  kCutStringBackslash,
  kCutStringBackslashS,
  kCutStringEscaped,
  kCutStringQuote,
  kCutStringBoth,
  kCutStateCount,
};

// The state after byte c in state s; *semicolon says whether c was a ';'
// outside strings and comments.
RecordCutState NextCutState(RecordCutState s, unsigned char c, bool* semicolon);

// The offsets just past the first record-ending ';' in each span of
// chunkSize bytes of [data, data + size), scanned from state start; a span
// without one gives none. Ascending, each one at most once. threads 0 or 1
// scans on the calling thread.
std::vector<size_t> FindRecordCuts(const char* data, size_t size, size_t chunkSize, unsigned threads,
                                   RecordCutState start = kCutOutside);

// The same, found by one scan from the start byte after byte (for tests and
// the fuzz target that hold the parallel scan to it).
std::vector<size_t> FindRecordCutsInOrder(const char* data, size_t size, size_t chunkSize,
                                          RecordCutState start = kCutOutside);
