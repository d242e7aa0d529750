#include "reader/parallel_read.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/sdai/model.h"
#include "platform/sdai/worker_store.h"
#include "platform/sys/file_io.h"
#include "reader/data_actions.h"
#include "reader/data_internal.h"
#include "reader/grammar_actions.h"
#include "reader/lexer.h"
#include "reader/record_fast_path.h"
#include "reader/step_read_context.h"
#include "reader/thread_state.h"

namespace {

constexpr size_t kDefaultChunkBytes = 128 * 1024;
// Chunks cut ahead of the reading thread, per worker: enough to even out
// the workers' pace, few enough that what a stopped run read for nothing
// stays a small part of the model.
constexpr size_t kChunksPerWorker = 8;
// A run shorter than this is not worth the workers' start: the reading
// thread reads on alone for a while, longer each time.
constexpr size_t kShortRun = 64;
constexpr size_t kLongestWait = 1 << 16;

size_t chunkBytes = 0;
std::atomic<size_t> regionCount{0};
std::atomic<size_t> workerRecordCount{0};

size_t ChunkBytes() { return chunkBytes ? chunkBytes : kDefaultChunkBytes; }

// The scanner's input during a parallel read: the file, read on from where
// a run of records read by the workers ends.
class SeekableInput final : public StepInputSource {
 public:
  void Reset(StepFileInput* file) {
    file_ = file;
    pos_ = 0;
  }
  int GetChar(int* c) override {
    const int r = file_->GetChar(c);
    if (*c >= 0) ++pos_;
    return r;
  }
  int Read(char* buffer, int size) override {
    const int n = file_->Read(buffer, size);
    if (n > 0) pos_ += static_cast<size_t>(n);
    return n;
  }
  size_t Position() const { return pos_; }
  bool Seek(size_t pos) {
    if (KIVFSeek(file_->Handle(), pos) != 0) return false;
    pos_ = pos;
    return true;
  }

 private:
  StepFileInput* file_ = nullptr;
  size_t pos_ = 0;
};

constexpr size_t kNone = static_cast<size_t>(-1);

// A run of records between two cuts, as offsets of the file: [begin, end),
// where end is the line feed before the next chunk's "#" (the worker puts
// its NUL there in its copy). The reading thread gives the stretch of the
// file the chunk stands for, [from, to); the worker finds the cuts, at the
// first record start at or after each (the chunk's first record starts at
// from itself at a run's start). What the worker found, as offsets too.
struct Chunk {
  size_t from = 0;
  size_t to = 0;
  bool first = false;
  size_t begin = 0;
  size_t end = 0;
  size_t stop = 0;       // where the first record not taken starts (end when all were)
  size_t lastStart = kNone;  // where the last record taken starts
  size_t lines = 0;      // line feeds in [begin, stop), and the one at end when whole
  size_t linesToLast = 0;
  size_t records = 0;
  std::vector<StepCreatedInstance> created;  // record: an offset of the file
  // The first pass: the instances made before stop, and what the reading
  // thread checks of their numbers to enter them all at once: whether they
  // are all different, the highest, and how far they take the
  // identifiers.
  size_t entered = 0;
  bool distinct = true;
  int32_t highest = 0;
  int64_t identifierReach = 0;
  std::vector<int32_t> sorted;  // their numbers in ascending order
  size_t seq = 0;  // its place in the run
  bool done = false;
};

// Whether [p, end) starts like a record: "#", digits, blanks and "=". A
// line that starts with a reference inside a record ("#12,#13") does not;
// one inside a string or a comment may, and is found out later.
bool RecordStartsAt(const char* p, const char* end) {
  const char* q = p + 1;
  if (q >= end || *q < '0' || *q > '9') return false;
  while (q < end && *q >= '0' && *q <= '9') ++q;
  while (q < end && (*q == ' ' || *q == '\t' || *q == '\r')) ++q;
  return q < end && *q == '=';
}

// The offset of the first line feed before a record start at or after
// from: where a chunk may end; kNone when the file has none. A cut inside a
// string or a comment is found out by the chunk before it, which then stops
// there.
size_t FindCut(unsigned int handle, size_t from, size_t size) {
  char block[4096];
  // The bytes a record's start needs to be told apart from a reference.
  constexpr size_t kLook = 64;
  while (from + 1 < size) {
    size_t got = 0;
    if (KIVFReadAt(handle, block, sizeof block, from, &got) != 0 || got < 2) return kNone;
    const bool more = from + got < size;
    size_t i = 0;
    for (; i + 1 < got; ++i) {
      if (block[i] != '\n' || block[i + 1] != '#') continue;
      // Too near the block's end to tell: read again from here.
      if (more && i + kLook > got && i != 0) break;
      if (RecordStartsAt(block + i + 1, block + got)) return from + i;
    }
    // The last byte is read again with the next block.
    from += i + 1 < got ? i : got - 1;
  }
  return kNone;
}

// Where the reading thread goes on after a run, and what the run took.
struct RunEnd {
  size_t at = 0;     // an offset of the file
  size_t lines = 0;  // line feeds from the run's start to there
  size_t records = 0;
  int32_t number = 0;  // of the record there (the last one taken)
};

}  // namespace

struct StepParallelRead::Engine {
  struct Worker {
    std::thread thread;
    StepReadContext ctx;
    std::unique_ptr<KIVDXSdaiArena> arena;
    std::vector<char> bytes;  // the chunk being read, and its NUL
  };

  StepFileInput* file = nullptr;
  SeekableInput input;
  unsigned int handle = 0;  // the file's handle in this pass
  size_t size = 0;
  unsigned threads = 0;
  DXSdaiModel* model = nullptr;
  std::vector<std::unique_ptr<Worker>> workers;

  std::mutex lock;
  std::condition_variable wake;      // workers: a chunk to read, or the end
  std::condition_variable finished;  // reading thread: a chunk done
  // The chunks of a run, a ring: chunk n of the run (its sequence number)
  // lives in chunks[n % chunks.size()]. The reading thread cuts them ahead
  // and takes them in order as the workers finish them; a slot is cut
  // again once the reading thread is past the chunk after the one it holds.
  std::vector<Chunk> chunks;
  // Per slot: the chunk there is no longer needed (the run ends before it).
  std::unique_ptr<std::atomic<bool>[]> cancelled;
  size_t cutCount = 0;  // chunks of the run cut so far
  size_t handed = 0;    // chunks of the run handed to a worker so far
  size_t busy = 0;      // chunks being read
  // What the reading thread sleeps for, so that a worker wakes it only
  // then: chunk waitingFor done, or no chunk being read.
  size_t waitingFor = kNone;
  bool waitingIdle = false;
  // A second-pass run takes its chunks as the workers finish them: the
  // thread that finishes the next chunk in file order takes it (and those
  // done after it) and cuts stretches ahead, so that the chunks ahead never
  // wait for the reading thread to be scheduled.
  bool streaming = false;
  size_t taken = 0;  // chunks of the run taken
  size_t runStart = 0;
  size_t nextFrom = 0;  // where the stretch of the next chunk begins
  bool runOver = false;
  RunEnd runEnd;
  RunEnd runLast;
  bool stopping = false;
  bool abandon = false;  // a chunk stopped: no later one is handed out
  // Bytes and instances of the first pass's chunks taken so far.
  size_t bytesSeen = 0;
  size_t instancesSeen = 0;
  bool reservedAhead = false;
  bool secondPassAllowed = false;
  // The second pass's claims on instances by number (see StepReadContext).
  std::unique_ptr<std::atomic<uint64_t>[]> claims;
  size_t claimWords = 0;
  int configuredPass = 0;

  // Records the reading thread reads alone before the next run, and how
  // long it waited last time.
  size_t skip = 0;
  size_t wait = 0;
  bool started = false;

  ~Engine() { Stop(); }

  // The workers, once per read. False when not one could be started (the
  // system gave no thread, or memory ran out): the read stays on the
  // reading thread.
  bool Start() {
    if (started) return !workers.empty();
    started = true;
    try {
      workers.reserve(threads);
      for (unsigned i = 0; i < threads; ++i) {
        auto w = std::make_unique<Worker>();
        w->arena = std::make_unique<KIVDXSdaiArena>(64 * 1024, 1 << 20);
        w->ctx.lastEntityName = static_cast<char*>(std::malloc(static_cast<size_t>(lastEntityNameLength) + 1));
        if (!w->ctx.lastEntityName) throw std::bad_alloc();
        w->ctx.lastEntityName[0] = 0;
        Worker* raw = w.get();
        raw->thread = std::thread([this, raw] { Run(*raw); });
        workers.push_back(std::move(w));  // reserved: cannot throw
      }
    } catch (...) {
      // As many workers as the system gave.
    }
    return !workers.empty();
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> g(lock);
      stopping = true;
    }
    wake.notify_all();
    for (auto& w : workers)
      if (w->thread.joinable()) w->thread.join();
  }

  void Run(Worker& w) {
    // Without state of its own (memory ran out) a worker reads nothing: the
    // chunks it takes are left to the reading thread.
    std::unique_ptr<StepWorkerStates> states;
    try {
      states = std::make_unique<StepWorkerStates>();
    } catch (...) {
    }
    threadReadContext = &w.ctx;
    KIVDXSdaiStoreArenaScope stores(model, w.arena.get());
    for (;;) {
      Chunk* c = nullptr;
      {
        std::unique_lock<std::mutex> g(lock);
        wake.wait(g, [&] { return stopping || (!abandon && handed < cutCount); });
        if (stopping) break;
        c = &chunks[handed++ % chunks.size()];
        ++busy;
      }
      if (states) Read(*c, w);
      else Unread(*c);
      bool wanted = false;
      bool more = false;
      {
        std::lock_guard<std::mutex> g(lock);
        c->done = true;
        --busy;
        // The chunks after one that stopped are not needed (those before
        // it are all handed out already).
        if (c->stop != c->end) {
          abandon = true;
          for (size_t s = 0; s < chunks.size(); ++s)
            if (chunks[s].seq > c->seq) cancelled[s].store(true, std::memory_order_relaxed);
        }
        if (streaming && !runOver) {
          const size_t before = cutCount;
          TakeInOrder();
          more = cutCount != before;
          wanted = runOver;
        }
        wanted = wanted || c->seq == waitingFor || (waitingIdle && busy == 0);
      }
      if (more) wake.notify_all();
      if (wanted) finished.notify_one();
    }
    if (states) Release(w.ctx);
    // An error code left on this thread would keep every thread's error
    // query on its slow way.
    DXSdaiErrorEvent::ErrorQuery();
    threadReadContext = &theStepReadContext;
  }

  // Nothing of the chunk read: the run stops at its start.
  static void Unread(Chunk& c) {
    c.created.clear();
    c.stop = c.begin;
    c.lastStart = kNone;
    c.lines = c.linesToLast = c.records = c.entered = 0;
  }

  // Where the chunk begins and ends. Without a record start after its
  // stretch it has no end, and stops at its start: the reading thread reads
  // the rest of the file. One record longer than the stretch leaves the
  // chunk empty.
  void Cut(Chunk& c) {
    if (c.first) {
      c.begin = c.from;
    } else {
      const size_t cut = FindCut(handle, c.from, size);
      c.begin = cut == kNone ? size : cut + 1;
    }
    // The next chunk begins after this cut, so both agree where it is.
    c.end = c.begin >= size ? kNone : FindCut(handle, c.to, size);
  }

  void Read(Chunk& c, Worker& w) {
    Cut(c);
    Unread(c);
    if (c.end == kNone) return;
    if (c.end < c.begin) {
      // Empty, and whole.
      c.stop = c.end;
      return;
    }
    const size_t n = c.end - c.begin;
    try {
      w.bytes.resize(n + 1);
      size_t got = 0;
      if (KIVFReadAt(handle, w.bytes.data(), n, c.begin, &got) != 0 || got != n) return;
      char* const base = w.bytes.data();
      base[n] = 0;
      w.ctx.created = &c.created;
      w.ctx.cancelled = &cancelled[static_cast<size_t>(&c - chunks.data())];
      const StepRecordRun run = TakeRecordRun(base, base + n);
      c.stop = c.begin + static_cast<size_t>(run.stop - base);
      if (run.lastStart) c.lastStart = c.begin + static_cast<size_t>(run.lastStart - base);
      c.lines = run.lines;
      c.linesToLast = run.linesToLast;
      c.records = run.records;
      for (StepCreatedInstance& made : c.created) made.offset += c.begin;
      if (w.ctx.pass == 1) Summarize(c);
    } catch (...) {
      // Memory ran out, say: the reading thread reads the chunk and meets
      // whatever it meets there itself.
      Unread(c);
      return;
    }
    // The line feed the NUL took belongs to this chunk.
    if (c.stop == c.end) ++c.lines;
  }

  static void Summarize(Chunk& c) {
    c.entered = 0;
    c.distinct = true;
    bool rising = true;
    int32_t previous = 0;
    for (const StepCreatedInstance& made : c.created) {
      if (made.offset >= c.stop) break;
      if (c.entered == 0) {
        c.highest = made.number;
      } else {
        if (made.number <= previous) rising = false;
        c.highest = std::max(c.highest, made.number);
      }
      previous = made.number;
      ++c.entered;
    }
    // Numbers that do not rise may still be all different.
    c.sorted.clear();
    for (size_t i = 0; i < c.entered; ++i) c.sorted.push_back(c.created[i].number);
    if (!rising) {
      std::sort(c.sorted.begin(), c.sorted.end());
      c.distinct = std::adjacent_find(c.sorted.begin(), c.sorted.end()) == c.sorted.end();
    }
    // The one-thread read gives each instance the next identifier and then
    // takes its number as used: after the chunk the highest identifier is
    // the larger of (before + count) and this.
    c.identifierReach = 0;
    for (size_t i = 0; i < c.entered; ++i)
      c.identifierReach = std::max(c.identifierReach,
                                   static_cast<int64_t>(c.created[i].number) + static_cast<int64_t>(c.entered - 1 - i));
  }

  // What a worker holds of the read when it stops (on its own thread).
  static void Release(StepReadContext& ctx) {
    ReleasePendingAggregates();
    ResetTypedPath();
    if (!ctx.attributeListBorrowed) delete ctx.attributeList;
    ctx.attributeList = nullptr;
    delete ctx.complexName;
    ctx.complexName = nullptr;
    std::free(ctx.lastEntityName);
    ctx.lastEntityName = nullptr;
  }

  // The workers' contexts follow the reading thread's for the pass.
  void Configure(const StepReadContext& main) {
    if (configuredPass == main.pass) return;
    configuredPass = main.pass;
    if (main.pass == 2) {
      claimWords = static_cast<size_t>(main.highestInstanceId) / 64 + 1;
      claims = std::make_unique<std::atomic<uint64_t>[]>(claimWords);
    }
    for (auto& w : workers) {
      StepReadContext& c = w->ctx;
      c.worker = true;
      c.model = main.model;
      c.exchangeStructure = main.exchangeStructure;
      c.readMode = main.readMode;
      c.pass = main.pass;
      c.verbose = 0;
      c.shortNames = main.shortNames;
      c.noNameCheck = main.noNameCheck;
      c.schema = main.schema;
      c.useFileNumbers = main.useFileNumbers;
      c.salvage = main.salvage;
      c.inDataSection = 1;
      c.parsing = true;
      c.sharedInstances = main.pass == 2 ? &main.instanceMap : nullptr;
      // References are checked against the numbers of the first pass.
      c.highestInstanceId = main.pass == 2 ? main.highestInstanceId : 0;
      c.workerArena = w->arena.get();
      c.claims = main.pass == 2 ? claims.get() : nullptr;
      c.claimWords = main.pass == 2 ? claimWords : 0;
      c.lastEntityName[0] = 0;
      c.currentInstanceId = 0;
      c.currentInstance = nullptr;
    }
  }

  // Under the lock: the stretches of chunks ahead of those taken, up to a
  // ring's worth; the slot of the chunk taken last stays as it is (its
  // last record may be the one read again, whose stores are then undone).
  void OfferAhead() {
    const size_t step = ChunkBytes();
    while (nextFrom + step < size && cutCount < taken + chunks.size() - 1) {
      const size_t slot = cutCount % chunks.size();
      cancelled[slot].store(false, std::memory_order_relaxed);
      Chunk& c = chunks[slot];
      c.from = nextFrom;
      c.to = nextFrom + step;
      c.first = nextFrom == runStart;
      c.seq = cutCount;
      c.done = false;
      ++cutCount;
      nextFrom += step;
    }
  }

  // Under the lock: takes the chunks done in file order, as the reading
  // thread takes those of the first pass.
  void TakeInOrder() {
    while (taken < cutCount) {
      const Chunk& c = chunks[taken % chunks.size()];
      if (!c.done) return;
      runEnd.records += c.records;
      if (c.lastStart != kNone) {
        runLast.at = c.lastStart;
        runLast.lines = runEnd.lines + c.linesToLast;
      }
      if (c.stop != c.end) {
        runEnd.at = c.stop;
        runEnd.lines += c.lines;
        runOver = true;
        return;
      }
      runEnd.lines += c.lines;
      runEnd.at = c.end + 1;
      ++taken;
      OfferAhead();
    }
    // Every chunk taken, and no stretch left.
    runOver = true;
  }

  // A second-pass run from start: returns once it is over.
  void StreamRun(RunEnd& end, RunEnd& lastRecord) {
    {
      std::unique_lock<std::mutex> g(lock);
      streaming = true;
      runOver = false;
      runEnd = end;
      runLast = lastRecord;
      OfferAhead();
      if (cutCount == 0) runOver = true;
    }
    wake.notify_all();
    std::unique_lock<std::mutex> g(lock);
    finished.wait(g, [&] { return runOver; });
    streaming = false;
    end = runEnd;
    lastRecord = runLast;
  }

  // A run starts: no chunk is cut yet.
  void BeginRun(size_t start) {
    std::lock_guard<std::mutex> g(lock);
    cutCount = handed = taken = 0;
    runStart = nextFrom = start;
    abandon = false;
    for (Chunk& c : chunks) c.done = false;
  }

  // The reading thread takes chunk n next: the stretches ahead of it are
  // handed out. Returns the chunks of the run cut so far.
  size_t OfferFrom(size_t n) {
    size_t cut;
    bool more;
    {
      std::lock_guard<std::mutex> g(lock);
      taken = n;
      const size_t before = cutCount;
      OfferAhead();
      cut = cutCount;
      more = cut != before;
    }
    if (more) wake.notify_all();
    return cut;
  }

  // Chunk n of the run, once a worker has read it.
  Chunk& WaitFor(size_t n) {
    Chunk& c = chunks[n % chunks.size()];
    std::unique_lock<std::mutex> g(lock);
    waitingFor = n;
    finished.wait(g, [&] { return c.done; });
    waitingFor = kNone;
    return c;
  }

  // No more chunks of the run are read; returns once no worker reads one.
  void EndRun() {
    std::unique_lock<std::mutex> g(lock);
    abandon = true;
    for (size_t s = 0; s < chunks.size(); ++s) cancelled[s].store(true, std::memory_order_relaxed);
    waitingIdle = true;
    finished.wait(g, [&] { return busy == 0; });
    waitingIdle = false;
  }
};

StepParallelRead::Engine* activeParallelRead = nullptr;

unsigned ParallelReadThreads(unsigned asked) {
  if (asked != 0) return asked;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores ? cores : 1;
}

StepParallelRead::~StepParallelRead() { Finish(nullptr); }

bool StepParallelRead::Begin(StepFileInput& input, unsigned threads, DXSdaiModel* model) {
  if (threads <= 1 || !input.IsOpen() || input.Identity().size <= 0) return false;
  auto engine = std::make_unique<Engine>();
  engine->file = &input;
  engine->threads = threads;
  engine->model = model;
  engine->chunks.resize(static_cast<size_t>(threads) * kChunksPerWorker);
  engine->cancelled = std::make_unique<std::atomic<bool>[]>(engine->chunks.size());
  // A file that will give the workers runs has them start now, while this
  // thread reads the header and the first records.
  engine->size = static_cast<size_t>(input.Identity().size);
  if (engine->size >= 4 * ChunkBytes()) engine->Start();
  engine_ = engine.release();
  return true;
}

StepInputSource* StepParallelRead::Source() { return engine_ ? &engine_->input : nullptr; }

void StepParallelRead::StartPass() {
  if (!engine_) return;
  engine_->input.Reset(engine_->file);
  engine_->handle = engine_->file->Handle();
  engine_->size = static_cast<size_t>(engine_->file->Identity().size);
  engine_->skip = 0;
  engine_->wait = 0;
  // Without workers (none could be started) the pass stays on this thread.
  if (!engine_->started || !engine_->workers.empty()) activeParallelRead = engine_;
}

void StepParallelRead::EndPass() { activeParallelRead = nullptr; }

void StepParallelRead::AllowSecondPass(bool allowed) {
  if (engine_) engine_->secondPassAllowed = allowed;
}

void StepParallelRead::Finish(DXSdaiModel* model) {
  if (!engine_) return;
  activeParallelRead = nullptr;
  engine_->Stop();
  for (auto& w : engine_->workers) {
    if (model && w->arena->Used() != 0) KIVDXSdaiWorkerStore::AdoptArena(model, std::move(w->arena));
  }
  delete engine_;
  engine_ = nullptr;
}

namespace {

// Whether the reading thread's state lets a run go to the workers.
bool RunAllowed(const StepParallelRead::Engine& e, const StepReadContext& ctx) {
  if (!ctx.model || ctx.useFileNumbers != 1 || ctx.verbose == 1 || !ctx.inDataSection || ctx.inHeaderUserInstance)
    return false;
  if (ctx.sdaiStopPending || ctx.modelGone) return false;
  if (ctx.pass == 1) return true;
  // Records whose numbers were given twice are told apart in the order of
  // the second pass.
  // The claims take a bit per number: not for numbers far sparser than the
  // instances.
  const size_t held = static_cast<size_t>(ctx.model->Contents()->InstanceCount());
  const bool claimable = static_cast<size_t>(ctx.highestInstanceId) <= 64 * held + (size_t{1} << 24);
  return ctx.pass == 2 && e.secondPassAllowed && claimable && ctx.reusedNumbers.empty();
}

// The first pass's instances of a chunk, entered into the model and the
// map in file order: a chunk whose numbers are all different and free (not
// entered yet) is entered whole; any other one instance at a time, as the
// one-thread read enters them.
class ChunkEntries {
 public:
  explicit ChunkEntries(StepReadContext& ctx) : ctx_(ctx) {}

  bool TakeWhole(const Chunk& c, size_t linesBefore, RunEnd& last) {
    if (c.entered == 0) return true;
    DXSdaiModel& model = *ctx_.model;
    const size_t held = static_cast<size_t>(model.Contents()->InstanceCount());
    if (!c.distinct) return false;
    if (held + c.entered > model.MaxInstances()) return false;
    const int32_t top = std::max(ctx_.highestInstanceId, c.highest);
    DXSdaiAppInstance** numbers = ctx_.instanceMap.DenseSlotsFor(top, c.entered);
    if (!numbers) return false;
    // Numbers at or below the highest so far (records out of order) must
    // be free. A record that made no instance holds its number too,
    // whatever the highest is.
    const bool withoutInstance = !ctx_.numbersWithoutInstance.empty();
    for (int32_t number : c.sorted) {
      if (number > ctx_.highestInstanceId) {
        if (!withoutInstance) break;
        if (ctx_.numbersWithoutInstance.count(number)) return false;
        continue;
      }
      if (ctx_.instanceMap.Find(number) || (withoutInstance && ctx_.numbersWithoutInstance.count(number))) return false;
    }
    DXSdaiAppInstance** slots = KIVDXSdaiWorkerStore::GrowInstances(&model, c.entered);
    for (size_t i = 0; i < c.entered; ++i) {
      const StepCreatedInstance& made = c.created[i];
      slots[i] = made.instance;
      numbers[made.number] = made.instance;
    }
    ctx_.instanceMap.AddEntered(c.entered);
    ctx_.highestInstanceId = top;
    if (top > ctx_.highestFileNumber) ctx_.highestFileNumber = top;
    KIVDXSdaiIdentifiers& ids = *model.Contents()->Identifiers();
    const int64_t reach = std::max(static_cast<int64_t>(ids.Highest()) + static_cast<int64_t>(c.entered), c.identifierReach);
    ids.TakeHighestIdentifier(static_cast<int>(std::min<int64_t>(reach, INT32_MAX)));
    Last(c.created[c.entered - 1], linesBefore, last);
    return true;
  }

  static void Last(const StepCreatedInstance& made, size_t linesBefore, RunEnd& last) {
    last.at = made.offset;
    last.lines = linesBefore + made.lines;
    last.number = made.number;
  }

  // False when an instance must be made on this thread instead (its record
  // starts the rest of the run): end says where.
  bool TakeOneByOne(Chunk& c, RunEnd& end, RunEnd& last) {
    const size_t linesBefore = end.lines;
    std::vector<DXSdaiAppInstance*>& entered = scratch_;
    entered.clear();
    bool all = true;
    size_t i = 0;
    for (; i < c.entered; ++i) {
      const StepCreatedInstance& made = c.created[i];
      if (!EnterWorkerInstance(made, entered.size())) {
        all = false;
        end.at = made.offset;
        end.lines += made.lines;
        break;
      }
      entered.push_back(made.instance);
      Last(made, linesBefore, last);
    }
    KIVDXSdaiWorkerStore::AppendInstances(ctx_.model, entered.data(), entered.size());
    c.entered = i;
    return all;
  }

 private:
  StepReadContext& ctx_;
  std::vector<DXSdaiAppInstance*> scratch_;
};

// Room, once per read, for as many instances as the rest of the file holds
// at the rate seen so far: the lists then seldom move while they grow.
void ReserveAhead(StepParallelRead::Engine& e, StepReadContext& ctx, size_t from) {
  if (e.reservedAhead || e.bytesSeen < 4 * ChunkBytes()) return;
  e.reservedAhead = true;
  // The records at a file's start (its product structure) are often far
  // longer than the rest (geometry); room beyond what is written costs
  // address space only.
  const double rate = static_cast<double>(e.instancesSeen) / static_cast<double>(e.bytesSeen);
  const size_t rest = e.size - from;
  const size_t expected = std::max(static_cast<size_t>(rate * static_cast<double>(rest) * 1.25), rest / 40);
  KIVDXSdaiWorkerStore::ReserveInstances(ctx.model, expected);
  ctx.instanceMap.ReserveDense(static_cast<size_t>(ctx.highestInstanceId) + expected, expected);
}

// The chunks of a run, cut from start on and read by the workers, taken in
// file order until one stops short or the file has less than a chunk left.
// end says where the reading thread goes on; lastRecord is the last record
// taken.
void RunChunks(StepParallelRead::Engine& e, StepReadContext& ctx, size_t start, RunEnd& end, RunEnd& lastRecord) {
  ChunkEntries entries(ctx);
  e.BeginRun(start);
  if (ctx.pass == 2) {
    e.StreamRun(end, lastRecord);
    e.EndRun();
    return;
  }
  for (size_t n = 0;; ++n) {
    if (n == e.OfferFrom(n)) break;
    Chunk& c = e.WaitFor(n);
    if (!entries.TakeWhole(c, end.lines, lastRecord) && !entries.TakeOneByOne(c, end, lastRecord)) {
      end.records += c.entered;
      break;
    }
    end.records += c.entered;
    if (c.stop == c.end) {
      e.instancesSeen += c.entered;
      e.bytesSeen += c.end + 1 - c.begin;
      ReserveAhead(e, ctx, c.end);
    }
    if (c.stop != c.end) {
      end.at = c.stop;
      end.lines += c.lines;
      break;
    }
    end.lines += c.lines;
    end.at = c.end + 1;
  }
  e.EndRun();
}

}  // namespace

bool RunParallelRegionNow(StepParallelRead::Engine& engine, char* begin, char* end) {
  StepParallelRead::Engine* e = &engine;
  StepReadContext& ctx = theStepReadContext;
  if (e->skip != 0) {
    --e->skip;
    return false;
  }
  if (!RunAllowed(*e, ctx)) return false;
  const size_t held = static_cast<size_t>(end - begin);
  const size_t position = e->input.Position();
  if (position < held) return false;
  const size_t start = position - held;
  // Not worth it for less than two chunks of records.
  if (e->size - start < 2 * ChunkBytes()) return false;

  if (!e->Start()) {
    activeParallelRead = nullptr;
    return false;
  }
  e->Configure(ctx);
  ++regionCount;
  RunEnd done;
  done.at = start;
  RunEnd lastRecord;
  lastRecord.at = kNone;
  ctx.replayNumber = 0;
  RunChunks(*e, ctx, start, done, lastRecord);

  // The last record the workers took is read once more on this thread:
  // the state a record leaves for the next one (its number, entity and
  // attribute, which later reports name; the type facts a parameter without
  // attribute keeps) is then this thread's. The first pass does not make
  // its instance again.
  if (lastRecord.at != kNone && lastRecord.at < done.at) {
    done.at = lastRecord.at;
    done.lines = lastRecord.lines;
    --done.records;
    if (ctx.pass == 1) ctx.replayNumber = lastRecord.number;
  } else {
    done = RunEnd();
    done.at = start;
  }
  // Values the workers stored ahead, in records this thread reads again or
  // never reaches (the parse may stop before), go, and so do their claims:
  // what those records hold is what is stored when they are read again.
  if (ctx.pass == 2) {
    for (const Chunk& c : e->chunks) {
      if (!c.done) continue;
      for (const StepCreatedInstance& touched : c.created) {
        if (touched.offset < done.at) continue;
        KIVDXSdaiWorkerStore::UnsetValues(touched.instance);
        // Its record is read again (here, or by the workers of a later
        // run), so its instance is free to claim again.
        const int32_t number = touched.number;
        if (number >= 0 && static_cast<size_t>(number) / 64 < e->claimWords)
          e->claims[number / 64].fetch_and(~(uint64_t{1} << (number % 64)), std::memory_order_relaxed);
      }
    }
  }
  const size_t taken = done.records;
  workerRecordCount += taken;
  if (taken < kShortRun) {
    e->wait = e->wait ? std::min(2 * e->wait, kLongestWait) : 16;
    e->skip = e->wait;
  } else {
    e->wait = 0;
    // The record read again and the one that ended the run.
    e->skip = 2;
  }
  if (done.at == start) return false;

  ctx.lineNumber += static_cast<int>(done.lines);
  if (done.at <= position) {
    LexerConsumed(begin + (done.at - start));
  } else {
    LexerConsumed(end);
    if (!e->input.Seek(done.at)) {
      // The file can no longer be read where the run ended: the scanner
      // meets the end of its input there.
      activeParallelRead = nullptr;
      return true;
    }
    LexerTopUp();
  }
  return true;
}

ParallelReadStats ParallelReadCounts() {
  ParallelReadStats s;
  s.regions = regionCount.load();
  s.workerRecords = workerRecordCount.load();
  return s;
}

void SetParallelChunkBytes(size_t bytes) { chunkBytes = bytes; }
