// Builds a small AP214 model, a length of 25.4 mm in a complex unit, checking
// every value against the schema, and writes it.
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
  const dxsdm::Created unit = dxsdm::CreateComplexInstance(model, {"SI_UNIT", "LENGTH_UNIT", "NAMED_UNIT"});
  const dxsdm::Created length = dxsdm::CreateInstance(model, "LENGTH_MEASURE_WITH_UNIT");
  dxsdm::Status s = unit ? length.status : unit.status;
  if (s) s = dxsdm::Put(*unit.instance, "prefix", Value::Enumeration("MILLI"));
  if (s) s = dxsdm::Put(*unit.instance, "name", Value::Enumeration("METRE"));
  if (s) s = dxsdm::Put(*length.instance, "value_component", Value::Typed({"LENGTH_MEASURE"}, Value::Real(25.4)));
  if (s) s = dxsdm::Put(*length.instance, "unit_component", Value::Instance(unit.instance));
  const dxsdm::WriteResult written = s ? dxsdm::Write(model, argv[2]) : dxsdm::WriteResult{};
  std::printf("%s\n", !s ? s.message.c_str() : written ? "written" : written.message.c_str());
  return s && written ? 0 : 1;
}
