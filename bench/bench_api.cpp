// The host API over a big model: InstancesOf, Get per value (every stored
// attribute of every instance, through the checked API by name), Reals of
// every CARTESIAN_POINT, and building the reverse index. Prints one line
// per figure; each is the best of RUNS passes.
//
//   bench_api FILE SCHEMA.exp [ENTITY...]
//
// FILE is read once (its reports go nowhere). The entities default to
// CARTESIAN_POINT, IFCWALL and IFCPRODUCT.
#include <chrono>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "api/api.h"
#include "exchange/exchange_structure.h"
#include "exchange/read_entry_points.h"
#include "platform/sdai/express_loader.h"
#include "platform/sdai/sdai.h"
#include "reader/reporter.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Quiet(const char*, const char*, int) {}

template <typename F>
double Best(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto t = std::chrono::steady_clock::now();
    f();
    const double s = Seconds(t);
    if (s < best) best = s;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_api FILE SCHEMA.exp [ENTITY...]\n");
    return 2;
  }
  const int runs = std::getenv("RUNS") ? std::atoi(std::getenv("RUNS")) : 5;
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(argv[2], &error);
  if (!schema) {
    std::fprintf(stderr, "bench_api: %s\n", error.c_str());
    return 2;
  }
  DXSdaiModel model("bench", schema.get());
  {
    std::ostringstream banners;
    std::streambuf* out = std::cout.rdbuf(banners.rdbuf());
    KIVDXSDMStepUserFunc = Quiet;
    auto t = std::chrono::steady_clock::now();
    std::unique_ptr<DXSDMStepExchangeStructure> es(ReadAllDXSDMStepFile(&model, KIVUnicodeString(argv[1]), 0));
    std::cout.rdbuf(out);
    if (!es) {
      std::fprintf(stderr, "bench_api: cannot read %s\n", argv[1]);
      return 2;
    }
    delete es->Anchor();
    std::printf("read          %10d instances in %.2f s\n", model.Contents()->InstanceCount(), Seconds(t));
  }
  const std::vector<DXSdaiAppInstance*>& all = model.Contents()->Instances();

  std::vector<std::string> entities;
  for (int i = 3; i < argc; ++i) entities.emplace_back(argv[i]);
  if (entities.empty()) entities = {"CARTESIAN_POINT", "IFCWALL", "IFCPRODUCT"};
  // The first call makes the model's extents; later ones reuse them.
  const double first = Best(1, [&] { dxsdm::InstancesOf(model, entities.front()); });
  std::printf("InstancesOf   first call (extents made) %8.3f ms\n", first * 1e3);
  for (const std::string& e : entities) {
    size_t found = 0;
    const double s = Best(runs, [&] { found = dxsdm::InstancesOf(model, e).size(); });
    if (found) std::printf("InstancesOf   %-20s %10zu instances in %8.3f ms\n", e.c_str(), found, s * 1e3);
  }

  // The names a host would pass: each instance's stored attributes, in the
  // schema's spelling but lower case, so that the lookup ignores case.
  std::deque<std::vector<std::string>> names;  // stays where it is as it grows
  std::vector<const DXSdaiEntity*> nameOwners;
  auto namesOf = [&](const DXSdaiEntity* e) -> const std::vector<std::string>& {
    for (size_t i = 0; i < nameOwners.size(); ++i)
      if (nameOwners[i] == e) return names[i];
    std::vector<std::string> n;
    for (const DXSdaiAttr* a : e->SlotAttributes()) {
      std::string s = a->Name().Utf8();
      for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      n.push_back(std::move(s));
    }
    nameOwners.push_back(e);
    names.push_back(std::move(n));
    return names.back();
  };
  std::vector<const std::vector<std::string>*> perInstance;
  perInstance.reserve(all.size());
  for (const DXSdaiAppInstance* i : all) perInstance.push_back(&namesOf(i->GetEntity()));

  size_t values = 0, set = 0;
  const double getSeconds = Best(runs, [&] {
    values = set = 0;
    for (size_t k = 0; k < all.size(); ++k) {
      for (const std::string& n : *perInstance[k]) {
        const dxsdm::Value v = dxsdm::Get(*all[k], n);
        set += v.has_value();
        ++values;
      }
    }
  });
  std::printf("Get           %10zu values (%zu set) in %.3f s: %.1f million values/s\n", values, set, getSeconds,
              values / getSeconds / 1e6);

  const double byAttribute = Best(runs, [&] {
    values = set = 0;
    for (const DXSdaiAppInstance* inst : all)
      for (const DXSdaiAttr* a : inst->GetEntity()->SlotAttributes()) {
        set += dxsdm::Get(*inst, *a).has_value();
        ++values;
      }
  });
  std::printf("Get by attr   %10zu values (%zu set) in %.3f s: %.1f million values/s\n", values, set, byAttribute,
              values / byAttribute / 1e6);

  size_t points = 0;
  double sum = 0;
  const dxsdm::InstanceRange cartesian = dxsdm::InstancesOf(model, "CARTESIAN_POINT");
  if (!cartesian.empty()) {
    const double s = Best(runs, [&] {
      points = 0;
      for (DXSdaiAppInstance* p : cartesian) {
        for (double c : dxsdm::Reals(*p, "Coordinates")) sum += c;
        ++points;
      }
    });
    std::printf("Reals         %10zu points in %.3f s: %.1f million points/s\n", points, s, points / s / 1e6);
  }

  size_t references = 0;
  const double indexSeconds = Best(runs, [&] {
    model.NoteChange();
    references = model.ReverseIndex().ReferencesWalked();
  });
  std::printf("reverse index %10zu references in %.3f s: %.1f million references/s\n", references, indexSeconds,
              references / indexSeconds / 1e6);

  // dxsdm::Write (checks, header, a file beside the target made durable
  // and renamed) against the exchange structure's own write of the same
  // model, both to a file under TMPDIR.
  const std::string out = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bench_api_write.stp";
  struct stat st {};
  const double plain = Best(runs, [&] {
    DXSDMStepExchangeStructure es(&model);
    es.WriteExchangeStructure(out.c_str());
  });
  stat(out.c_str(), &st);
  const double mb = static_cast<double>(st.st_size) / 1e6;
  std::printf("write         %10.1f MB by WriteExchangeStructure: %.1f MB/s\n", mb, mb / plain);
  const double checked = Best(runs, [&] {
    if (!dxsdm::Write(model, out)) std::fprintf(stderr, "bench_api: dxsdm::Write failed\n");
  });
  stat(out.c_str(), &st);
  std::printf("write         %10.1f MB by dxsdm::Write:          %.1f MB/s\n", static_cast<double>(st.st_size) / 1e6,
              static_cast<double>(st.st_size) / 1e6 / checked);
  std::remove(out.c_str());
  return sum == 12345.678 ? 1 : 0;
}
