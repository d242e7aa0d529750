// Builds a small AP214 model, a product with a complex unit, checking every
// value against the schema, and writes it.
//   usage: build_with_unit AUTOMOTIVE_DESIGN.exp OUT.stp
#include <cstdio>
#include <memory>
#include <string>

#include <dxsdmstep/api.h>
#include <dxsdmstep/platform/sdai/express_loader.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(argv[1], &error);
  DXSdaiModel model("built", schema.get());
  using dxsdm::Value;
  DXSdaiAppInstance* application = dxsdm::CreateInstance(model, "APPLICATION_CONTEXT").instance;
  dxsdm::Status s = dxsdm::Put(*application, "application", Value::String("mechanical design"));
  DXSdaiAppInstance* context = dxsdm::CreateInstance(model, "PRODUCT_CONTEXT").instance;
  if (s) s = dxsdm::Put(*context, "name", Value::String(""));
  if (s) s = dxsdm::Put(*context, "frame_of_reference", Value::Instance(application));
  if (s) s = dxsdm::Put(*context, "discipline_type", Value::String("mechanical"));
  DXSdaiAppInstance* product = dxsdm::CreateInstance(model, "PRODUCT").instance;
  for (const char* a : {"id", "name", "description"}) s = s ? dxsdm::Put(*product, a, Value::String("bolt")) : s;
  if (s) s = dxsdm::Put(*product, "frame_of_reference", Value::Aggregate({Value::Instance(context)}));
  DXSdaiAppInstance* unit = dxsdm::CreateComplexInstance(model, {"SI_UNIT", "LENGTH_UNIT", "NAMED_UNIT"}).instance;
  if (s) s = dxsdm::Put(*unit, "prefix", Value::Enumeration("MILLI"));
  if (s) s = dxsdm::Put(*unit, "name", Value::Enumeration("METRE"));
  const dxsdm::WriteResult written = s ? dxsdm::Write(model, argv[2]) : dxsdm::WriteResult{};
  std::printf("%s\n", !s ? s.message.c_str() : written ? "written" : written.message.c_str());
  return s && written ? 0 : 1;
}
