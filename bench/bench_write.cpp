// Write throughput: builds a model (a Part 21 file read against its EXPRESS
// schema, or a synthetic one), writes it repeatedly in both REAL modes and
// prints MB/s of output, to a file and to a stream that discards the text.
//
//   bench_write [FILE.stp SCHEMA.exp | --synthetic] [--mb N] [--out PATH] [--mode standard|lossless|both]
//
// Without a file the AP214 part of the corpus is used when present, else a
// synthetic model of one million instances.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "exchange/exchange_structure.h"
#include "exchange/read_entry_points.h"
#include "platform/sdai/express_loader.h"
#include "platform/sdai/sdai.h"

namespace {

// Times how fast one unchanged model is turned into exchange file text, with formatting cost kept
// apart from file cost. main obtains the model, either read from a file or generated in memory,
// puts an exchange structure over it and passes that to Run once per chosen REAL mode. The mode is
// not an argument of Run: it is a static setting that main switches before each call. Run repeats
// the write until enough output has accumulated, first into a buffer that only counts bytes, then
// to disk.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Counts what it is given through a 1 MiB buffer, like the file stream.
class NullBuf : public std::streambuf {
 public:
  NullBuf() : buffer_(new char[kSize]) { setp(buffer_.get(), buffer_.get() + kSize); }
  // The bytes still waiting in the buffer are included, so the count is exact at any moment
  // without a flush.
  size_t Bytes() const { return total_ + static_cast<size_t>(pptr() - pbase()); }

 protected:
  // Called when the buffer is full: its bytes join the total and the same memory is used again.
  // The character that did not fit opens the emptied buffer and is counted later with the pending
  // bytes, so it is never counted twice.
  int_type overflow(int_type c) override {
    total_ += static_cast<size_t>(pptr() - pbase());
    setp(buffer_.get(), buffer_.get() + kSize);
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  // A flush has nothing to deliver; the pending bytes stay where Bytes() sees them.
  int sync() override { return 0; }

 private:
  static constexpr size_t kSize = size_t{1} << 20;
  std::unique_ptr<char[]> buffer_;
  size_t total_ = 0;
};

// The schema is declared before the model, which is built on its address, so the model is
// destroyed first.
struct Synthetic {
  DXSdaiSchema schema{"SYNTHETIC_BENCH"};
  std::unique_ptr<DXSdaiModel> model;
  explicit Synthetic(int count) {
    const DXSdaiBaseType* real = schema.SimpleType(sdaiREAL);
    DXSdaiEntity* item = schema.CreateEntity("REPRESENTATION_ITEM");
    item->AddExplicitAttribute("NAME", schema.SimpleType(sdaiSTRING));
    DXSdaiEntity* point = schema.CreateEntity("CARTESIAN_POINT");
    point->AddSuper(item);
    DXSdaiAttr* coords = point->AddExplicitAttribute("COORDINATES", schema.CreateListType(real, 1, 3));
    DXSdaiEntity* edge = schema.CreateEntity("EDGE");
    edge->AddSuper(item);
    DXSdaiAttr* start = edge->AddExplicitAttribute("EDGE_START", point);
    DXSdaiAttr* end = edge->AddExplicitAttribute("EDGE_END", point);
    model = std::make_unique<DXSdaiModel>("bench", &schema);
    DXSdaiAttr* name = item->FindAttribute("NAME");
    DXSdaiAppInstance* previous = nullptr;
    for (int i = 0; i < count; ++i) {
      // In every three instances two are points and the third is an edge. Since 0 and 1 are
      // points, previous is set before the first edge, at i = 2, whose two ends are both point 1.
      // A count of 1000000 gives 666667 points and 333333 edges.
      if (i % 3 != 2) {
        DXSdaiAppInstance* p = point->CreateEntityInstance(model.get());
        p->PutAttr(name, DXSdaiPrimitiveH(DXSdaiString("")));
        DXSdaiAggrInstance* list = p->CreateAggr(coords);
        // Varied values keep the REAL formatting from repeating one easy case: i = 1 gives 0.1,
        // -0.142857... and 1001.
        list->AddMember(DXSdaiPrimitiveH(i * 0.1));
        list->AddMember(DXSdaiPrimitiveH(-i / 7.0));
        list->AddMember(DXSdaiPrimitiveH(1e3 + i));
        previous = p;
      } else {
        DXSdaiAppInstance* e = edge->CreateEntityInstance(model.get());
        e->PutAttr(name, DXSdaiPrimitiveH(DXSdaiString("edge")));
        e->PutAttr(start, DXSdaiPrimitiveH(previous));
        e->PutAttr(end, DXSdaiPrimitiveH(previous));
      }
    }
  }
};

// Both loops test after writing, so even a target of 0 gives one complete write and a rate to
// print. Only whole writes count: with 30 MB of output and a target of 200, each loop stops after
// 7 writes at 210 MB. A megabyte here is 1e6 bytes.
void Run(const char* what, DXSDMStepExchangeStructure& es, double targetMb, const std::string& outPath) {
  // Discarded output: the cost of formatting alone.
  NullBuf sink;
  std::ostream os(&sink);
  auto start = std::chrono::steady_clock::now();
  int writes = 0;
  do {
    es.ExchangeStructure()->WriteHeaderInstances(os);
    ++writes;
  } while (static_cast<double>(sink.Bytes()) < targetMb * 1e6);
  const double memSeconds = Seconds(start);
  const double mb = static_cast<double>(sink.Bytes()) / 1e6;

  // To a file through WriteExchangeStructure.
  double fileSeconds = 0;
  double fileMb = 0;
  int fileWrites = 0;
  do {
    // The clock restarts on each pass, so that the size lookup below stays out of the measured
    // time.
    start = std::chrono::steady_clock::now();
    if (es.WriteExchangeStructure(outPath.c_str()) != 0) {
      std::fprintf(stderr, "cannot write %s\n", outPath.c_str());
      return;
    }
    fileSeconds += Seconds(start);
    struct stat st {};
    stat(outPath.c_str(), &st);
    fileMb += static_cast<double>(st.st_size) / 1e6;
    ++fileWrites;
  } while (fileMb < targetMb);
  std::printf("%-9s  stream: %8.1f MB in %3d writes, %7.1f MB/s   file: %8.1f MB in %3d writes, %7.1f MB/s\n", what,
              mb, writes, mb / memSeconds, fileMb, fileWrites, fileMb / fileSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  std::string file, schemaPath, outPath = "/tmp/bench_write_out.stp";
  double targetMb = 200;
  std::string mode = "both";
  bool forceSynthetic = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--mb") && i + 1 < argc) targetMb = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) outPath = argv[++i];
    else if (!std::strcmp(argv[i], "--mode") && i + 1 < argc) mode = argv[++i];
    else if (!std::strcmp(argv[i], "--synthetic")) forceSynthetic = true;
    else if (file.empty()) file = argv[i];
    else schemaPath = argv[i];
  }
  // A named file wins over --synthetic, which only turns off this default. Both corpus files must
  // be readable, otherwise file stays empty and the synthetic branch runs.
  if (file.empty() && !forceSynthetic) {
    const std::string corpus = DXSDMSTEP_CORPUS;
    const std::string part = corpus + "/cad/ap214_part_11752.stp";
    const std::string exp = corpus + "/schemas/ap214e3_automotive_design.exp";
    if (access(part.c_str(), R_OK) == 0 && access(exp.c_str(), R_OK) == 0) {
      file = part;
      schemaPath = exp;
    }
  }

  // Destruction runs in reverse order, so the exchange structure goes before the model under it,
  // and the model before its schema.
  std::unique_ptr<DXSdaiSchema> schema;
  std::unique_ptr<DXSdaiModel> model;
  std::unique_ptr<Synthetic> synthetic;
  std::unique_ptr<DXSDMStepExchangeStructure> es;
  if (!file.empty()) {
    std::string error;
    schema = KIVLoadExpressSchemaFile(schemaPath.c_str(), &error);
    if (!schema) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    model = std::make_unique<DXSdaiModel>("bench", schema.get());
    // The reader's complex-entity banners go to the standard output.
    std::ostringstream banners;
    // The old buffer is put back right after the read, ahead of the failure return, because
    // std::cout must not keep pointing into banners once that is destroyed.
    std::streambuf* out = std::cout.rdbuf(banners.rdbuf());
    const auto start = std::chrono::steady_clock::now();
    KIVDXSDMStepNoNameCheck();
    es.reset(ReadAllDXSDMStepFile(model.get(), KIVUnicodeString(file.c_str()), 0));
    std::cout.rdbuf(out);
    if (!es) {
      std::fprintf(stderr, "%s does not read\n", file.c_str());
      return 1;
    }
    // After the read, so that the complex entities it added are covered.
    for (auto& [entity, attr] : KIVDerivedRedeclarations(*schema))
      KIVDXSDMStepAddDerivedAttr(model.get(), entity->Name(), attr);
    std::printf("%s: %d instances, read in %.3f s\n", file.c_str(), model->Contents()->InstanceCount(),
                Seconds(start));
  } else {
    synthetic = std::make_unique<Synthetic>(1000000);
    es = std::make_unique<DXSDMStepExchangeStructure>(synthetic->model.get());
    std::printf("synthetic model: %d instances\n", synthetic->model->Contents()->InstanceCount());
  }

  // Each test excludes only the opposite mode, so "both", or any other word, runs the two in turn.
  if (mode != "lossless") {
    KIVDXSdaiRuntimeSettings::SetLosslessReals(false);
    Run("standard", *es, targetMb, outPath);
  }
  if (mode != "standard") {
    KIVDXSdaiRuntimeSettings::SetLosslessReals(true);
    Run("lossless", *es, targetMb, outPath);
  }
  KIVDXSdaiRuntimeSettings::SetLosslessReals(false);
  std::remove(outPath.c_str());
  return 0;
}
