// The EXPRESS loader and the full front end over arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "express/evaluator.h"
#include "express/front_end.h"
#include "express/tree_text.h"
#include "platform/sdai/express_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto schema = KIVLoadExpressSchemaText(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (schema) {
    for (DXSdaiEntity* e : schema->Entities()) e->SlotAttributes();
    KIVDerivedRedeclarations(*schema);
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const express::ParseResult parsed = express::ParseSchemaText(text, "fuzz.exp");
  if (parsed.tree) {
    express::CountDeclarations(*parsed.tree);
    for (const express::DomainRule& r : parsed.tree->domainRules) express::ExprText(*parsed.tree, r.expr);
    for (express::Id s = 0; s < parsed.tree->stmts.size(); ++s) express::StmtText(*parsed.tree, s);
  }
  if (parsed.ok()) {
    // Constants evaluate with no population; a small budget keeps each run short.
    express::Evaluator evaluator(*parsed.tree, 100000);
    std::vector<express::Value> frame(64);
    for (const express::Constant& c : parsed.tree->constants) {
      express::Value v;
      express::Diagnostic error;
      if (c.scope == express::kNoId) evaluator.Evaluate(c.expr, frame, &v, &error);
    }
  }
  return 0;
}
