// The bounding box of every CARTESIAN_POINT of a STEP file.
//   usage: point_bounds SCHEMA.exp FILE.stp
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include <dxsdmstep/api.h>
#include <dxsdmstep/platform/sdai/express_loader.h>
#include <dxsdmstep/read.h>

// Folds the coordinates of the points, axis by axis, into running minima and maxima, and prints
// them with the number of points.
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(argv[1], &error);
  DXSdaiModel model("points", schema.get());
  if (dxsdm::Read(model, argv[2]).code > 1) return 1;  // 1: faults reported, the rest read
  // The bounds start inside out, so a first value of 5 makes both 5. An axis without values keeps
  // 1e300 and -1e300.
  double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
  const dxsdm::InstanceRange points = dxsdm::InstancesOf(model, "CARTESIAN_POINT");
  for (DXSdaiAppInstance* point : points) {
    const std::vector<double> xyz = dxsdm::Reals(*point, "Coordinates");
    // A point with two coordinates leaves the third axis unchanged.
    for (size_t i = 0; i < xyz.size() && i < 3; ++i) low[i] = std::min(low[i], xyz[i]), high[i] = std::max(high[i], xyz[i]);
  }
  std::printf("%zu points from (%g, %g, %g) to (%g, %g, %g)\n", points.size(), low[0], low[1], low[2], high[0], high[1], high[2]);
}
