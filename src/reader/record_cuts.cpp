// The scanner's view of strings and comments, as a machine of a few states
// (see record_cuts.h), run over each chunk from every state at once: what
// state a chunk starts in is known only once the chunks before it are
// scanned, so each chunk keeps, for every state it might start in, the state
// it ends in and where its first record end lies; one pass over the chunks
// in order then picks the right one of each.
#include "reader/record_cuts.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

constexpr size_t kNoCut = static_cast<size_t>(-1);

RecordCutState AfterOutside(unsigned char c, bool* semicolon) {
  switch (c) {
    case ';': *semicolon = true; return kCutOutside;
    case '/': return kCutOutsideSlash;
    case '\'': return kCutString;
    default: return kCutOutside;
  }
}

// A string's alternatives: any byte but an apostrophe, a doubled apostrophe,
// and "\S\" with the byte after it (other than a line feed), which may be an
// apostrophe. The longest match wins, so a string ends only where none of
// them goes on.
RecordCutState AfterString(RecordCutState s, unsigned char c, bool* semicolon) {
  switch (s) {
    case kCutString:
      return c == '\'' ? kCutStringQuote : c == '\\' ? kCutStringBackslash : kCutString;
    case kCutStringBackslash:
      return c == '\'' ? kCutStringQuote : c == 'S' ? kCutStringBackslashS : c == '\\' ? kCutStringBackslash : kCutString;
    case kCutStringBackslashS:
      // The '\' both ends "\S\" and may start another one.
      return c == '\'' ? kCutStringQuote : c == '\\' ? kCutStringEscaped : kCutString;
    case kCutStringEscaped:
      // The escaped byte, or (as any byte) the next one after "\S" and '\'.
      if (c == '\'') return kCutStringBoth;
      if (c == 'S') return kCutStringBackslashS;
      if (c == '\\') return kCutStringBackslash;
      return kCutString;
    case kCutStringQuote:
      if (c == '\'') return kCutString;
      return AfterOutside(c, semicolon);  // the string ended before c
    case kCutStringBoth:
      return c == '\'' ? kCutStringBoth : c == '\\' ? kCutStringBackslash : kCutString;
    default:
      return kCutString;
  }
}

}  // namespace

RecordCutState NextCutState(RecordCutState s, unsigned char c, bool* semicolon) {
  *semicolon = false;
  switch (s) {
    case kCutOutside:
      return AfterOutside(c, semicolon);
    case kCutOutsideSlash:
      if (c == '*') return kCutComment;
      return AfterOutside(c, semicolon);
    case kCutComment:
      return c == '*' ? kCutCommentStar : c == '/' ? kCutCommentSlash : kCutComment;
    case kCutCommentStar:
      return c == '/' ? kCutOutside : c == '*' ? kCutCommentStar : kCutComment;
    case kCutCommentSlash:
      // "/*" inside a comment is read as one token: its '*' closes nothing.
      return c == '*' ? kCutComment : c == '/' ? kCutCommentSlash : kCutComment;
    default:
      return AfterString(s, c, semicolon);
  }
}

namespace {

// Each entry: the next state in the low bits, 0x80 when the byte ends a record.
struct CutTable {
  uint8_t next[kCutStateCount][256];
  CutTable() {
    for (int s = 0; s < kCutStateCount; ++s) {
      for (int c = 0; c < 256; ++c) {
        bool semicolon = false;
        const RecordCutState n = NextCutState(static_cast<RecordCutState>(s), static_cast<unsigned char>(c), &semicolon);
        next[s][c] = static_cast<uint8_t>(n | (semicolon ? 0x80 : 0));
      }
    }
  }
};

const CutTable& Table() {
  static const CutTable table;
  return table;
}

// What one chunk gives for each state it may start in.
struct ChunkScan {
  uint8_t end[kCutStateCount];
  size_t firstCut[kCutStateCount];  // past the ';', from the data's start
};

// Scans [begin, end) of data from every state at once. The runs from
// different states mostly meet within a few bytes and then go on as one;
// runs are merged now and then (a run in the same state as another at the
// same byte stays with it to the end).
void ScanChunk(const char* data, size_t begin, size_t end, ChunkScan& out) {
  const CutTable& table = Table();
  uint8_t state[kCutStateCount];
  int runOf[kCutStateCount];  // the run each start state follows
  // Whether a start state the run stands for has no record end yet: a run
  // without one only needs its end state.
  bool needsCut[kCutStateCount];
  int runs = kCutStateCount;
  for (int s = 0; s < kCutStateCount; ++s) {
    state[s] = static_cast<uint8_t>(s);
    runOf[s] = s;
    needsCut[s] = true;
    out.firstCut[s] = kNoCut;
  }
  constexpr size_t kMergeEvery = 64;
  for (size_t at = begin; at < end;) {
    const size_t stop = std::min(end, at + kMergeEvery);
    for (int r = 0; r < runs; ++r) {
      uint8_t s = state[r];
      size_t i = at;
      if (needsCut[r]) {
        for (; i < stop; ++i) {
          const uint8_t n = table.next[s][static_cast<unsigned char>(data[i])];
          s = n & 0x7f;
          if (n & 0x80) {
            for (int k = 0; k < kCutStateCount; ++k)
              if (runOf[k] == r && out.firstCut[k] == kNoCut) out.firstCut[k] = i + 1;
            needsCut[r] = false;
            ++i;
            break;
          }
        }
      }
      for (; i < stop; ++i) s = table.next[s][static_cast<unsigned char>(data[i])] & 0x7f;
      state[r] = s;
    }
    at = stop;
    if (runs == 1) continue;
    // Runs in the same state go on as one.
    int map[kCutStateCount];
    int kept = 0;
    for (int r = 0; r < runs; ++r) {
      int same = -1;
      for (int k = 0; k < kept && same < 0; ++k)
        if (state[k] == state[r]) same = k;
      if (same < 0) {
        state[kept] = state[r];
        needsCut[kept] = needsCut[r];
        same = kept++;
      } else {
        needsCut[same] = needsCut[same] || needsCut[r];
      }
      map[r] = same;
    }
    if (kept < runs) {
      for (int s = 0; s < kCutStateCount; ++s) runOf[s] = map[runOf[s]];
      runs = kept;
    }
  }
  for (int s = 0; s < kCutStateCount; ++s) out.end[s] = state[runOf[s]];
}

}  // namespace

std::vector<size_t> FindRecordCuts(const char* data, size_t size, size_t chunkSize, unsigned threads,
                                   RecordCutState start) {
  std::vector<size_t> cuts;
  if (size == 0) return cuts;
  if (chunkSize == 0) chunkSize = size;
  const size_t chunks = (size + chunkSize - 1) / chunkSize;
  std::vector<ChunkScan> scans(chunks);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k = next.fetch_add(1); k < chunks; k = next.fetch_add(1))
      ScanChunk(data, k * chunkSize, std::min(size, (k + 1) * chunkSize), scans[k]);
  };
  const unsigned helpers = threads > 1 ? static_cast<unsigned>(std::min<size_t>(threads, chunks)) - 1 : 0;
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (unsigned t = 0; t < helpers; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();

  uint8_t state = start;
  for (const ChunkScan& scan : scans) {
    if (scan.firstCut[state] != kNoCut) cuts.push_back(scan.firstCut[state]);
    state = scan.end[state];
  }
  return cuts;
}

std::vector<size_t> FindRecordCutsInOrder(const char* data, size_t size, size_t chunkSize, RecordCutState start) {
  std::vector<size_t> cuts;
  if (chunkSize == 0) chunkSize = size;
  RecordCutState state = start;
  size_t lastChunk = kNoCut;
  for (size_t i = 0; i < size; ++i) {
    bool semicolon = false;
    state = NextCutState(state, static_cast<unsigned char>(data[i]), &semicolon);
    if (semicolon && i / chunkSize != lastChunk) {
      lastChunk = i / chunkSize;
      cuts.push_back(i + 1);
    }
  }
  return cuts;
}
