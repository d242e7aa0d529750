// The faults of a broken file: every report of its read, as data, with
// the counts; a record with a syntax error is passed over and the rest read.
//   usage: read_faults SCHEMA.exp FILE.stp
#include <cstdio>
#include <memory>
#include <string>

#include <dxsdmstep/platform/sdai/express_loader.h>
#include <dxsdmstep/read.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(argv[1], &error);
  DXSdaiModel model("faults", schema.get());
  dxsdm::ReadOptions options;
  options.salvage = true;
  const dxsdm::ReadResult result = dxsdm::Read(model, argv[2], options);
  for (const dxsdm::Report& r : result.reports)
    std::printf("line %d #%d %s %s: %s\n", r.line, r.instance, dxsdm::SeverityName(r.severity),
                dxsdm::ReportKindName(r.kind), r.text.c_str());
  std::printf("%zu errors, %zu warnings, code %d\n", result.errors, result.warnings, result.code);
  return result.code;
}
