// What the source files of the Python module share: the model a file object and
// its instance objects hold, and the conversions between values and Python
// objects.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <dxsdmstep/api.h>
#include <dxsdmstep/platform/sdai/error.h>
#include <dxsdmstep/read.h>

namespace dxsdmpy {

namespace py = pybind11;

// A loaded schema, shared by the models read over it.
//
// A read adds complex entities to its schema, and the dictionary works
// some lookups out on first use, so nothing may look at the schema while a
// read, a write or a validation over it runs on another thread without the
// GIL. Such work counts itself in active; every use of a model of the
// schema first waits, without the GIL, until active is 0.
struct Schema {
  std::shared_ptr<DXSdaiSchema> schema;
  std::string path;  // the EXPRESS file it came from
  std::atomic<int> active{0};
  std::mutex mutex;
  std::condition_variable idle;

  // Called with the GIL held; returns with it held once nothing runs.
  void WaitIdle() {
    if (active.load(std::memory_order_acquire) == 0) return;
    py::gil_scoped_release release;
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [this] { return active.load(std::memory_order_acquire) == 0; });
  }
};

// The explicit attributes of an entity in record order, with their names
// as Python strings made once.
struct EntityAttributes {
  std::vector<const DXSdaiAttr*> attributes;
  std::vector<py::str> names;
};

// A model with what it came with. File objects and instance objects hold
// it through shared pointers, so an instance keeps its model alive; close()
// drops the model and every later use raises instead of reaching freed
// memory. Members are destroyed in reverse: the read's exchange structure,
// then the model, then the schema.
struct Session {
  std::shared_ptr<Schema> schema;
  std::unique_ptr<DXSdaiModel> model;
  dxsdm::ExchangeStructurePtr exchange;
  std::string path;
  std::unordered_map<const DXSdaiEntity*, EntityAttributes> attributes;
  // How the read went (a new file: code 0, no reports, no header).
  int code = 0;
  size_t errors = 0;
  size_t warnings = 0;
  py::object reports = py::list();
  py::object header = py::none();

  // The model once no work over its schema runs on another thread, or a
  // Python exception when it is closed.
  DXSdaiModel& Model();
  const EntityAttributes& AttributesOf(const DXSdaiEntity* entity);
};

// Work over a session's model without the GIL, for a scope: counted in
// the schema's active before the GIL goes (so no thread sees the model
// unmarked), then under the runtime's lock, which serialises it with every
// read and write of the process. The lock is released before the GIL is
// taken back, so no thread holds one while it waits for the other.
class Unlocked {
 public:
  explicit Unlocked(Session& s);
  ~Unlocked();
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  Schema& schema_;
  bool counted_;
  py::gil_scoped_release release_;
  DXSdaiTRSGuard guard_;
};

// An instance of a session's model.
struct Instance {
  std::shared_ptr<Session> session;
  DXSdaiAppInstance* instance;

  // The instance, once the session is known to be open.
  DXSdaiAppInstance& Get() const {
    session->Model();
    return *instance;
  }
};

// The Python form of a value Get gave; raises for an error value.
py::object ToPython(const dxsdm::Value& value, const std::shared_ptr<Session>& session);

// A value to Put into attribute from a Python object, shaped by the
// attribute's domain (a str is an enumeration item where the domain is an
// enumeration, an int a REAL where it is a REAL). Raises TypeError for an
// object no value of the domain can be made of.
dxsdm::Value FromPython(const py::handle& object, const DXSdaiAttr& attribute, const Session& session);

// The value of a derived attribute of instance, evaluated from the
// schema's EXPRESS; DERIVED when it cannot be (no expression, a schema file
// that does not parse whole, a fault while evaluating).
py::object DerivedValue(const std::shared_ptr<Session>& session, const DXSdaiAppInstance& instance,
                        std::string_view attribute);

// Stores object into attribute of instance through dxsdm::Put; raises
// AttributeError, TypeError or ValueError saying what is wrong.
void PutAttribute(Session& session, DXSdaiAppInstance& instance, std::string_view attribute, const py::handle& object);

// Raises the Python exception that fits a failed status.
[[noreturn]] void RaiseStatus(const dxsdm::Status& status);

// The singletons for derived values and LOGICAL's UNKNOWN, and the typed
// select value class (set up by the module).
py::object DerivedMarker();
py::object UnknownMarker();

// What each source file adds to the module.
void RegisterValues(py::module_& m);
void RegisterSchema(py::module_& m);
void RegisterInstance(py::module_& m);
void RegisterFile(py::module_& m);
using FileClass = py::class_<Session, std::shared_ptr<Session>>;
void RegisterArrays(FileClass& file);

// The exception types of the module.
py::object ReadErrorType();
py::object SchemaErrorType();
py::object WriteErrorType();

// A schema by path or by name (through DXSDMSTEP_SCHEMA_PATH), cached while
// a model or a Python object holds it.
std::shared_ptr<Schema> LoadSchema(const std::string& pathOrName);

}  // namespace dxsdmpy
