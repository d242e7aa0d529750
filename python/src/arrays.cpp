// Lists of reals as NumPy arrays: one attribute of one instance, or one
// attribute of every instance of an entity as the rows of a matrix. NumPy
// is imported on the first call, so the module needs it only for these.
#include <pybind11/numpy.h>

#include <limits>

#include "binding.h"

namespace dxsdmpy {

namespace {

void NeedNumPy() {
  try {
    py::module_::import("numpy");
  } catch (py::error_already_set&) {
    PyErr_SetString(PyExc_ImportError, "NumPy is needed for arrays (python3-numpy)");
    throw py::error_already_set();
  }
}

}  // namespace

void RegisterArrays(FileClass& file) {
  file.def(
      "reals",
      [](const std::shared_ptr<Session>& self, const Instance& inst, const std::string& attribute) {
        if (inst.session != self) throw py::value_error("the instance is of another file");
        NeedNumPy();
        const dxsdm::Value v = dxsdm::Get(inst.Get(), attribute);
        if (v.kind() == dxsdm::Kind::kError)
          throw py::attribute_error(inst.instance->GetEntity()->Name().Utf8() + " has no attribute " + attribute);
        if (v.kind() != dxsdm::Kind::kAggregate) throw py::type_error(attribute + " is no aggregate of reals");
        py::array_t<double> out(static_cast<py::ssize_t>(v.size()));
        double* data = out.mutable_data();
        for (size_t i = 0; i < v.size(); ++i) {
          const dxsdm::Value m = v[i];
          std::optional<double> r = m.AsReal();
          if (!r && m.kind() == dxsdm::Kind::kSelect) r = m.Selected().AsReal();
          if (!r) throw py::type_error(attribute + " is no aggregate of reals: member " + std::to_string(i + 1));
          data[i] = *r;
        }
        return out;
      },
      py::arg("instance"), py::arg("attribute"),
      "The REAL members of an aggregate attribute of instance as a 1-D float64 NumPy array (a copy).");

  file.def(
      "points",
      [](const std::shared_ptr<Session>& self, const std::string& entity, const std::string& attribute, int width) {
        if (width < 1) throw py::value_error("width is at least 1");
        NeedNumPy();
        DXSdaiModel& model = self->Model();
        const dxsdm::InstanceRange points = dxsdm::InstancesOf(model, entity);
        if (!points.ok()) throw py::value_error("no entity " + entity + " in schema " + self->schema->schema->Name().Utf8());
        if (!dxsdm::FindAttribute(*dxsdm::FindEntity(model, entity), attribute).attribute)
          throw py::attribute_error(entity + " has no attribute " + attribute);
        const size_t w = static_cast<size_t>(width);
        py::array_t<double> out({static_cast<py::ssize_t>(points.size()), static_cast<py::ssize_t>(w)});
        double* data = out.mutable_data();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The attribute is looked up once per entity, not per instance.
        const DXSdaiEntity* last = nullptr;
        const DXSdaiAttr* attr = nullptr;
        {
          Unlocked unlocked(*self);
          for (size_t row = 0; row < points.size(); ++row) {
            const DXSdaiAppInstance& p = *points[row];
            if (p.GetEntity() != last) {
              last = p.GetEntity();
              attr = dxsdm::FindAttribute(*last, attribute).attribute;
            }
            double* r = data + row * w;
            size_t n = 0;
            if (attr) {
              const dxsdm::Value v = dxsdm::Get(p, *attr);
              for (n = 0; n < w && n < v.size(); ++n) r[n] = v[n].AsReal().value_or(nan);
            }
            for (; n < w; ++n) r[n] = nan;
          }
        }
        return out;
      },
      py::arg("entity"), py::arg("attribute") = "Coordinates", py::arg("width") = 3,
      "The REAL list attribute of every instance of entity (subtypes included), in file order, as the\n"
      "rows of an N x width float64 NumPy array; members missing (a 2-D point) are NaN. For example the\n"
      "bounding box of all points: ``p = f.points('CARTESIAN_POINT'); numpy.nanmin(p, 0), numpy.nanmax(p, 0)``.");
}

}  // namespace dxsdmpy
