// Schemas: loading an EXPRESS file by path or by schema name, and the
// Schema class.
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include <dxsdmstep/platform/sdai/dictionary.h>
#include <dxsdmstep/platform/sdai/express_loader.h>
#include <dxsdmstep/platform/sdai/schema_path.h>

#include "binding.h"

namespace dxsdmpy {

namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Loaded schemas by path, kept while something holds them: opening many
// files of one schema loads it once.
std::map<std::string, std::weak_ptr<Schema>>& Cache() {
  static auto* cache = new std::map<std::string, std::weak_ptr<Schema>>();
  return *cache;
}

[[noreturn]] void RaiseSchemaError(const std::string& message) {
  PyErr_SetString(SchemaErrorType().ptr(), message.c_str());
  throw py::error_already_set();
}

}  // namespace

std::shared_ptr<Schema> LoadSchema(const std::string& pathOrName) {
  std::string path = pathOrName;
  if (!IsFile(path)) {
    const char* searchPath = std::getenv(kDXSdaiSchemaPathVariable);
    std::string error;
    path = KIVFindExpressSchemaFile(pathOrName, searchPath ? searchPath : "", &error);
    if (path.empty())
      RaiseSchemaError("no schema file " + pathOrName + " and no schema of that name in " +
                       kDXSdaiSchemaPathVariable + (error.empty() ? "" : ": " + error));
  }
  char* resolved = ::realpath(path.c_str(), nullptr);
  const std::string key = resolved ? resolved : path;
  std::free(resolved);
  if (std::shared_ptr<Schema> cached = Cache()[key].lock()) return cached;
  std::string error;
  std::unique_ptr<DXSdaiSchema> loaded;
  {
    py::gil_scoped_release release;
    loaded = KIVLoadExpressSchemaFile(key.c_str(), &error);
  }
  if (!loaded) RaiseSchemaError(error.empty() ? key + ": the schema did not load" : error);
  auto schema = std::make_shared<Schema>();
  schema->schema = std::shared_ptr<DXSdaiSchema>(std::move(loaded));
  schema->path = key;
  Cache()[key] = schema;
  return schema;
}

void RegisterSchema(py::module_& m) {
  py::class_<Schema, std::shared_ptr<Schema>>(m, "Schema", "A schema loaded from an EXPRESS file.")
      .def_property_readonly(
          "name", [](const Schema& s) { return s.schema->Name().Utf8(); }, "The SCHEMA's name.")
      .def_property_readonly(
          "path", [](const Schema& s) { return s.path; }, "The EXPRESS file it was loaded from.")
      .def_property_readonly(
          "entities",
          [](Schema& s) {
            s.WaitIdle();
            py::list out;
            for (const DXSdaiEntity* e : s.schema->Entities()) out.append(e->Name().Utf8());
            return py::tuple(out);
          },
          "The names of the entities, in the order of the schema.")
      .def("__repr__", [](const Schema& s) { return "<dxsdmstep.Schema " + s.schema->Name().Utf8() + ">"; },
           "The schema's name.");

  m.def(
      "load_schema",
      [](const py::object& pathOrName) {
        return LoadSchema(py::str(py::module_::import("os").attr("fspath")(pathOrName)));
      },
      py::arg("path_or_name"),
        "Loads the EXPRESS file at path_or_name or, when there is no such file, the schema of that name\n"
        "from the folders of DXSDMSTEP_SCHEMA_PATH (``load_schema('IFC2X3')``). A schema already loaded\n"
        "from the same file is shared. Raises SchemaError with the file, line and column of a fault.");
}

}  // namespace dxsdmpy
