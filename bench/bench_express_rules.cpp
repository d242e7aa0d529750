// Evaluates every entity WHERE rule (inherited ones included) on every
// instance of a model read from a file, and prints the time of the read
// and of the rules, with the outcomes and the rules found FALSE most often.
//
//   bench_express_rules [schema.exp file.stp]
//
// Without arguments: IFC2X3 over the corpus's duplex apartment. The corpus
// folder is taken from DXSDMSTEP_CORPUS, else from beside the source tree.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/exchange_structure.h"
#include "exchange/read_entry_points.h"
#include "express/evaluator.h"
#include "express/schema_tree.h"
#include "platform/sdai/express_loader.h"
#include "platform/sdai/sdai.h"
#include "reader/reporter.h"

namespace {

void Quiet(const char*, const char*, int) {}

std::string Corpus() {
  if (const char* env = std::getenv("DXSDMSTEP_CORPUS"); env && *env) return env;
  return DXSDMSTEP_CORPUS;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Both paths must be given to count: with a single argument the two defaults are used.
  const std::string schemaPath = argc > 2 ? argv[1] : Corpus() + "/schemas/ifc2x3_tc1.exp";
  const std::string dataPath = argc > 2 ? argv[2] : Corpus() + "/ifc/ifc2x3_duplex_apartment.ifc";
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(schemaPath.c_str(), &error);
  if (!schema) {
    std::fprintf(stderr, "bench_express_rules: %s\n", error.c_str());
    return 1;
  }
  const express::ParseResult parsed = express::AttachSyntaxTree(*schema, schemaPath.c_str());
  if (!parsed.ok()) {
    std::fprintf(stderr, "bench_express_rules: %s\n", parsed.FirstError().c_str());
    return 1;
  }
  // Only a reference: parsed stays in scope to the end of main, for the evaluator and the report.
  const express::Tree& t = *parsed.tree;

  DXSdaiModel model("m", schema.get());
  std::ostringstream banners;
  // Whatever the read prints to std::cout lands in banners. The old buffer goes back before any
  // return, since std::cout must not be left pointing at a local stream that is gone.
  std::streambuf* out = std::cout.rdbuf(banners.rdbuf());
  KIVDXSDMStepUserFunc = Quiet;
  auto start = std::chrono::steady_clock::now();
  std::unique_ptr<DXSDMStepExchangeStructure> es(ReadAllDXSDMStepFile(&model, KIVUnicodeString(dataPath.c_str()), 0));
  const double readMs = Since(start);
  std::cout.rdbuf(out);
  if (!es) {
    std::fprintf(stderr, "bench_express_rules: %s does not read\n", dataPath.c_str());
    return 1;
  }
  delete es->Anchor();

  // The tree's entity of each dictionary entity, by name.
  std::map<express::Symbol, express::Id> bySymbol;
  for (express::Id e = 0; e < t.entities.size(); ++e) bySymbol.emplace(t.entities[e].name, e);
  long outcomes[4] = {0, 0, 0, 0};  // TRUE, FALSE, UNKNOWN, fault
  std::map<std::string, long> falses, faults;
  express::Evaluator evaluator(t, 1000000);
  std::vector<express::Value> frame;
  start = std::chrono::steady_clock::now();
  for (DXSdaiAppInstance* instance : model.Contents()->Instances()) {
    // The dictionary's name is turned into the tree's symbol to find the entity. An instance whose
    // type the tree does not declare is skipped and counted in no outcome.
    const auto it = bySymbol.find(t.Find(instance->GetEntity()->Name().Utf8()));
    if (it == bySymbol.end()) continue;
    evaluator.SetSelf(express::Value::Instance(instance));
    std::vector<express::Id> pending{it->second};
    // The list grows while it is walked, hence the index rather than an iterator. With D under B
    // and C, both under A, it becomes D, B, C, A: the find below keeps A from being added twice,
    // so its rules run once per instance.
    for (size_t k = 0; k < pending.size(); ++k) {
      const express::Entity& e = t.entities[pending[k]];
      for (uint32_t i = 0; i < e.supertypes.count; ++i) {
        // Supertypes are a slice of t.lists; each item is the index of an expression whose
        // reference leads to the entity.
        const express::Id super = t.exprs[t.lists[e.supertypes.first + i]].ref.decl;
        if (std::find(pending.begin(), pending.end(), super) == pending.end()) pending.push_back(super);
      }
      for (uint32_t r = 0; r < e.whereRules.count; ++r) {
        const express::DomainRule& rule = t.domainRules[e.whereRules.first + r];
        // Each rule starts from empty values, so nothing an earlier rule left in the frame is
        // seen.
        frame.assign(e.frameSize, express::Value{});
        express::Value v;
        express::Diagnostic d;
        if (!evaluator.Evaluate(rule.expr, frame, &v, &d)) {
          ++outcomes[3];
          ++faults[d.Text()];
        } else if (v.kind == express::ValueKind::kLogical && v.logical == express::Logical::kTrue) {
          ++outcomes[0];
        } else if (v.kind == express::ValueKind::kLogical && v.logical == express::Logical::kFalse) {
          ++outcomes[1];
          // e is the entity that declares the rule, so a failure of an inherited rule is counted
          // under the supertype's name.
          ++falses[t.Name(e.name) + "." + t.Name(rule.label)];
        } else {
          // Also reached by a result that is not a logical at all.
          ++outcomes[2];
        }
      }
    }
  }
  const double rulesMs = Since(start);
  std::printf("bench_express_rules: %s over %s (%zu instances)\n", schemaPath.c_str(), dataPath.c_str(),
              model.Contents()->Instances().size());
  std::printf("  read %.1f ms; rules %.1f ms (%.1f times the read): %ld TRUE, %ld FALSE, %ld UNKNOWN, %ld faults\n",
              readMs, rulesMs, rulesMs / readMs, outcomes[0], outcomes[1], outcomes[2], outcomes[3]);
  for (const auto* table : {&falses, &faults}) {
    std::vector<std::pair<long, std::string>> top;
    // Counts are negated so that an ascending sort puts the largest first and equal counts in
    // order of their text: 7 and 3 sort as -7, -3, and the sign is turned back when printed.
    for (const auto& [what, n] : *table) top.emplace_back(-n, what);
    std::sort(top.begin(), top.end());
    for (size_t i = 0; i < top.size() && i < 5; ++i)
      std::printf("  %s x%ld: %s\n", table == &falses ? "FALSE" : "fault", -top[i].first, top[i].second.c_str());
  }
  return 0;
}
