// The walls of an IFC file (IfcWall and its subtypes) with their placements.
//   usage: ifc_walls SCHEMA.exp FILE.ifc
#include <cstdio>
#include <memory>
#include <string>

#include <dxsdmstep/api.h>
#include <dxsdmstep/platform/sdai/express_loader.h>
#include <dxsdmstep/read.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(argv[1], &error);
  DXSdaiModel model("walls", schema.get());
  if (dxsdm::Read(model, argv[2]).code > 1) return 1;  // 1: faults reported, the rest read
  const dxsdm::InstanceRange walls = dxsdm::InstancesOf(model, "IfcWall");
  for (DXSdaiAppInstance* wall : walls) {
    DXSdaiAppInstance* at = dxsdm::Ref(*wall, "ObjectPlacement");  // OPTIONAL: may be null
    for (const char* step : {"RelativePlacement", "Location"}) at = at ? dxsdm::Ref(*at, step) : nullptr;
    std::vector<double> xyz = at ? dxsdm::Reals(*at, "Coordinates") : std::vector<double>();
    xyz.resize(3, 0.0);
    const std::string name(dxsdm::Get(*wall, "Name").AsString().value_or("(no name)"));
    std::printf("#%d %s at (%g, %g, %g)%s\n", wall->GetId(), name.c_str(), xyz[0], xyz[1], xyz[2], at ? "" : " (no placement)");
  }
  std::printf("%zu walls\n", walls.size());
}
