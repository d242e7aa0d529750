// The scanner's view of strings and comments, as a machine of a few states
// (see record_cuts.h), run over the chunks at once: what state a chunk
// starts in is known only once the chunks before it are scanned, so each
// chunk keeps, for the states it was scanned from, the state it ends in and
// where its first record end lies; one pass over the chunks in order then
// picks the right one of each.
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
// stay marks the bytes after which a state is the same and no record ended:
// most bytes, which a run passes over without waiting for the state each
// byte leaves.
struct CutTable {
  uint8_t next[kCutStateCount][256];
  bool stay[kCutStateCount][256];
  CutTable() {
    for (int s = 0; s < kCutStateCount; ++s) {
      for (int c = 0; c < 256; ++c) {
        bool semicolon = false;
        const RecordCutState n = NextCutState(static_cast<RecordCutState>(s), static_cast<unsigned char>(c), &semicolon);
        next[s][c] = static_cast<uint8_t>(n | (semicolon ? 0x80 : 0));
        stay[s][c] = n == s && !semicolon;
      }
    }
  }
};

const CutTable& Table() {
  static const CutTable table;
  return table;
}

// What one chunk gives for the states it was scanned from.
struct ChunkScan {
  uint16_t known = 0;  // a bit per state scanned from
  uint8_t end[kCutStateCount] = {};
  size_t firstCut[kCutStateCount] = {};  // past the ';', from the data's start
  bool Knows(uint8_t s) const { return (known >> s) & 1u; }
};

struct ScanTask {
  size_t chunk;
  uint8_t state;
};

// One run over [begin, end) from state s.
void ScanFrom(const char* data, size_t begin, size_t end, uint8_t s, ChunkScan& out) {
  const CutTable& table = Table();
  const uint8_t from = s;
  size_t i = begin;
  size_t cut = kNoCut;
  for (;;) {
    const bool* stay = table.stay[s];
    while (i < end && stay[static_cast<unsigned char>(data[i])]) ++i;
    if (i == end) break;
    const uint8_t n = table.next[s][static_cast<unsigned char>(data[i++])];
    s = n & 0x7f;
    if ((n & 0x80) && cut == kNoCut) cut = i;
  }
  out.end[from] = s;
  out.firstCut[from] = cut;
  out.known = static_cast<uint16_t>(out.known | (1u << from));
}

// Runs the tasks on up to threads threads, the calling one among them. Two
// tasks never share a chunk's entry for the same state, and the entries of
// one chunk are written by one task each: a task writes only its state's.
void RunTasks(const char* data, size_t size, size_t chunkSize, const std::vector<ScanTask>& tasks, unsigned threads,
              std::vector<ChunkScan>& scans) {
  // The known bits are set here, after the runs: tasks of one chunk would
  // otherwise write the same word.
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t t = next.fetch_add(1); t < tasks.size(); t = next.fetch_add(1)) {
      const ScanTask& task = tasks[t];
      ChunkScan& scan = scans[task.chunk];
      const size_t begin = task.chunk * chunkSize;
      ChunkScan one;
      ScanFrom(data, begin, std::min(size, begin + chunkSize), task.state, one);
      scan.end[task.state] = one.end[task.state];
      scan.firstCut[task.state] = one.firstCut[task.state];
    }
  };
  const unsigned helpers = threads > 1 ? static_cast<unsigned>(std::min<size_t>(threads, tasks.size())) - 1 : 0;
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (unsigned t = 0; t < helpers; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  for (const ScanTask& task : tasks) scans[task.chunk].known = static_cast<uint16_t>(scans[task.chunk].known | (1u << task.state));
}

// The first chunk whose entry state the scans so far do not cover, or the
// chunk count when they cover them all.
size_t FirstUncovered(const std::vector<ChunkScan>& scans, uint8_t start, uint8_t* state) {
  uint8_t s = start;
  for (size_t k = 0; k < scans.size(); ++k) {
    if (!scans[k].Knows(s)) {
      *state = s;
      return k;
    }
    s = scans[k].end[s];
  }
  return scans.size();
}

}  // namespace

// Each chunk is first scanned from outside any string or comment and from
// inside a string, which is where nearly all chunks start (a run from the
// wrong one of the two reads every string the wrong way round and does not
// find its way back, so both are needed); a chunk whose predecessor ends in
// another state is scanned again from there, and so on. After a few such rounds the chunks
// still uncovered are scanned from every state, so that no input needs more
// rounds than that.
std::vector<size_t> FindRecordCuts(const char* data, size_t size, size_t chunkSize, unsigned threads,
                                   RecordCutState start) {
  std::vector<size_t> cuts;
  if (size == 0) return cuts;
  if (chunkSize == 0) chunkSize = size;
  const size_t chunks = (size + chunkSize - 1) / chunkSize;
  std::vector<ChunkScan> scans(chunks);
  std::vector<ScanTask> tasks;
  tasks.reserve(chunks);
  tasks.push_back({0, start});
  for (size_t k = 1; k < chunks; ++k) {
    tasks.push_back({k, kCutOutside});
    tasks.push_back({k, kCutString});
  }
  constexpr int kFollowRounds = 3;
  for (int round = 0;; ++round) {
    RunTasks(data, size, chunkSize, tasks, threads, scans);
    uint8_t needed = 0;
    const size_t from = FirstUncovered(scans, start, &needed);
    if (from == chunks) break;
    tasks.clear();
    for (size_t k = from; k < chunks; ++k) {
      uint16_t wanted = 0;
      if (round < kFollowRounds) {
        if (k == from) {
          wanted = static_cast<uint16_t>(1u << needed);
        } else {
          const ChunkScan& before = scans[k - 1];
          for (uint8_t s = 0; s < kCutStateCount; ++s)
            if (before.Knows(s)) wanted = static_cast<uint16_t>(wanted | (1u << before.end[s]));
        }
      } else {
        wanted = static_cast<uint16_t>((1u << kCutStateCount) - 1);
      }
      wanted = static_cast<uint16_t>(wanted & ~scans[k].known);
      for (uint8_t s = 0; s < kCutStateCount; ++s)
        if ((wanted >> s) & 1u) tasks.push_back({k, s});
    }
  }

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
