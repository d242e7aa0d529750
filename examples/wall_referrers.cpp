// Who refers to one instance (#NUMBER): every referring instance and
// attribute, and its INVERSE attributes IsDefinedBy and ContainedInStructure.
//   usage: wall_referrers SCHEMA.exp FILE.ifc NUMBER
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <dxsdmstep/api.h>
#include <dxsdmstep/platform/sdai/express_loader.h>
#include <dxsdmstep/read.h>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(argv[1], &error);
  DXSdaiModel model("referrers", schema.get());
  const bool read = dxsdm::Read(model, argv[2]).code <= 1;
  DXSdaiAppInstance* wall = read ? dxsdm::FindInstance(model, std::atoi(argv[3])) : nullptr;
  if (!wall) return 1;
  for (const dxsdm::Reference& r : dxsdm::UsedIn(model, *wall))
    std::printf("#%d %s.%s\n", r.from->GetId(), r.from->GetEntity()->Name().c_str(), r.attribute->Name().c_str());
  for (const char* inverse : {"IsDefinedBy", "ContainedInStructure"})
    std::printf("%s: %zu\n", inverse, dxsdm::Inverse(*wall, inverse).instances.size());
}
