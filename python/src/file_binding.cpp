// The File class: a model read from a file or made new, its instances,
// building, writing and validation; open() and new().
#include <string>

#include <dxsdmstep/header/file_description.h>
#include <dxsdmstep/header/file_name.h>
#include <dxsdmstep/header/file_schema.h>
#include <dxsdmstep/platform/sdai/dictionary.h>
#include <dxsdmstep/platform/sdai/schema_path.h>
#include <dxsdmstep/validate.h>

#include <pybind11/stl.h>

#include "binding.h"

namespace dxsdmpy {

DXSdaiModel& Session::Model() {
  schema->WaitIdle();
  if (!model) throw py::value_error("the file is closed");
  return *model;
}

const EntityAttributes& Session::AttributesOf(const DXSdaiEntity* entity) {
  auto found = attributes.find(entity);
  if (found != attributes.end()) return found->second;
  EntityAttributes& out = attributes[entity];
  for (const DXSdaiAttr* a : entity->SlotAttributes()) {
    out.attributes.push_back(a);
    out.names.emplace_back(a->Name().Utf8());
  }
  return out;
}

Unlocked::Unlocked(Session& s)
    : schema_(*s.schema), counted_((schema_.active.fetch_add(1, std::memory_order_acq_rel), true)), release_(), guard_() {}

Unlocked::~Unlocked() {
  if (!counted_) return;
  std::lock_guard<std::mutex> lock(schema_.mutex);
  schema_.active.fetch_sub(1, std::memory_order_acq_rel);
  schema_.idle.notify_all();
}

namespace {

struct Report {
  std::string severity, kind, entity, attribute, text;
  int line, instance, parameter;
};

struct Finding {
  std::string kind, entity, attribute, expected, found, text, rule;
  int instance;
};

struct Header {
  py::object description, implementation_level, name, time_stamp, author, organization, preprocessor_version,
      originating_system, authorisation, schema;
};

struct ReadResult {
  std::string path;
  int code;
  size_t errors, warnings;
  py::object reports;
};

py::object StringOrNone(const DXSdaiString& s) {
  if (s.IsNull()) return py::none();
  return py::str(s.Utf8());
}

py::tuple Strings(const DXSdaiListClassOfDXSdaiString* list) {
  py::list out;
  for (int i = 1; list && i <= list->GetMemberCount(); ++i) out.append(StringOrNone(list->GetString(i)));
  return py::tuple(out);
}

py::object HeaderOf(const DXSDMStepExchangeStructure* exchange) {
  if (!exchange || !exchange->FileName() || !exchange->FileDescription() || !exchange->FileSchema())
    return py::none();
  const KIVDXSDMStepFileDescription* d = exchange->FileDescription()->FileDescription();
  const KIVDXSDMStepFileName* n = exchange->FileName()->FileName();
  Header h;
  h.description = Strings(d->description);
  h.implementation_level = StringOrNone(d->implementationLevel);
  h.name = StringOrNone(n->name);
  h.time_stamp = StringOrNone(n->timeStamp);
  h.author = Strings(n->author);
  h.organization = Strings(n->organization);
  h.preprocessor_version = StringOrNone(n->preprocessorVersion);
  h.originating_system = StringOrNone(n->originatingSystem);
  h.authorisation = StringOrNone(n->authorisation);
  h.schema = Strings(exchange->FileSchema()->FileSchema()->SchemaIdentifier());
  return py::cast(std::move(h));
}

py::list ReportsOf(const dxsdm::ReadResult& r) {
  py::list out;
  for (const dxsdm::Report& x : r.reports)
    out.append(Report{dxsdm::SeverityName(x.severity), dxsdm::ReportKindName(x.kind), x.entity, x.attribute, x.text,
                      x.line, x.instance, x.parameter});
  return out;
}

[[noreturn]] void RaiseWith(const py::object& type, const std::string& message, const char* name,
                            const py::object& attached) {
  py::object e = type(message);
  e.attr(name) = attached;
  PyErr_SetObject(type.ptr(), e.ptr());
  throw py::error_already_set();
}

std::shared_ptr<Schema> SchemaArgument(const py::object& schema, const std::string& path) {
  if (py::isinstance<Schema>(schema)) return schema.cast<std::shared_ptr<Schema>>();
  if (py::isinstance<py::str>(schema) || py::hasattr(schema, "__fspath__"))
    return LoadSchema(py::str(py::module_::import("os").attr("fspath")(schema)));
  if (!schema.is_none()) throw py::type_error("schema is a Schema, a path or a schema name");
  std::string name;
  {
    py::gil_scoped_release release;
    name = KIVFileSchemaName(path.c_str());
  }
  if (!name.empty()) return LoadSchema(name);
  // No name: the file cannot be read, or its header names no schema.
  dxsdm::ReadResult header;
  {
    py::gil_scoped_release release;
    header = dxsdm::ReadHeader(path);
  }
  if (header.code == 3) {
    ReadResult r{path, header.code, header.errors, header.warnings, ReportsOf(header)};
    RaiseWith(ReadErrorType(), path + ": the file could not be opened", "result", py::cast(std::move(r)));
  }
  PyErr_SetString(SchemaErrorType().ptr(), (path + ": the header names no schema in FILE_SCHEMA").c_str());
  throw py::error_already_set();
}

std::string PathArgument(const py::object& path) { return py::str(py::module_::import("os").attr("fspath")(path)); }

std::shared_ptr<Session> Open(const py::object& pathArg, const py::object& schemaArg, bool salvage, size_t maxReports,
                              unsigned threads) {
  const std::string path = PathArgument(pathArg);
  auto s = std::make_shared<Session>();
  s->schema = SchemaArgument(schemaArg, path);
  s->schema->WaitIdle();
  s->path = path;
  s->model = std::make_unique<DXSdaiModel>("python", s->schema->schema.get());
  dxsdm::ReadOptions options;
  options.salvage = salvage;
  options.maxReports = maxReports;
  options.threads = threads;
  dxsdm::ReadResult r;
  {
    Unlocked unlocked(*s);
    r = dxsdm::Read(*s->model, path, options);
  }
  s->code = r.code;
  s->errors = r.errors;
  s->warnings = r.warnings;
  s->reports = ReportsOf(r);
  if (r.code == 3) {
    ReadResult result{path, r.code, r.errors, r.warnings, s->reports};
    std::string message = path + ": the file could not be opened";
    if (!r.reports.empty() && !r.reports.front().text.empty()) message += " (" + r.reports.front().text + ")";
    RaiseWith(ReadErrorType(), message, "result", py::cast(std::move(result)));
  }
  s->exchange = std::move(r.exchange);
  s->header = HeaderOf(s->exchange.get());
  return s;
}

std::shared_ptr<Session> New(const py::object& schemaArg) {
  if (schemaArg.is_none()) throw py::type_error("new() needs a schema");
  auto s = std::make_shared<Session>();
  s->schema = SchemaArgument(schemaArg, "");
  s->schema->WaitIdle();
  s->model = std::make_unique<DXSdaiModel>("python", s->schema->schema.get());
  return s;
}

// Iteration over the model's instances in creation (file) order.
struct Iterator {
  std::shared_ptr<Session> session;
  size_t next = 0;
};

py::list Wrap(const std::shared_ptr<Session>& s, const dxsdm::InstanceRange& range) {
  py::list out(range.size());
  for (size_t i = 0; i < range.size(); ++i) out[i] = py::cast(Instance{s, range[i]});
  return out;
}

// What can be checked before an instance of entity is made: the number of
// values, the attribute names and that each value converts. The runtime
// cannot remove an instance again, so these faults leave no half-made one
// behind; a value the domain refuses (caught by Put) still can.
void CheckArguments(Session& self, const DXSdaiEntity* entity, const py::args& args, const py::kwargs& kwargs) {
  if (!entity) return;  // the create call says why
  const EntityAttributes& attrs = self.AttributesOf(entity);
  if (args.size() > attrs.attributes.size())
    throw py::type_error(entity->Name().Utf8() + " has " + std::to_string(attrs.attributes.size()) + " attributes, " +
                         std::to_string(args.size()) + " values given");
  for (size_t i = 0; i < args.size(); ++i) FromPython(args[i], *attrs.attributes[i], self);
  for (const auto& [name, value] : kwargs) {
    const std::string n = py::str(name);
    const dxsdm::AttributeSlot found = dxsdm::FindAttribute(*entity, n);
    if (!found.attribute) throw py::attribute_error(entity->Name().Utf8() + " has no attribute " + n);
    try {
      FromPython(value, *found.attribute, self);
    } catch (py::type_error& e) {
      throw py::type_error(found.attribute->Name().Utf8() + ": " + e.what());
    }
  }
}

py::object Created(Session& self, const std::shared_ptr<Session>& s, const dxsdm::Created& made, const py::args& args,
                   const py::kwargs& kwargs) {
  if (!made) RaiseStatus(made.status);
  const EntityAttributes& attrs = self.AttributesOf(made.instance->GetEntity());
  for (size_t i = 0; i < args.size(); ++i) PutAttribute(self, *made.instance, attrs.attributes[i]->Name().Utf8(), args[i]);
  for (const auto& [name, value] : kwargs) PutAttribute(self, *made.instance, std::string(py::str(name)), value);
  return py::cast(Instance{s, made.instance});
}

// f.by_id(n) and f[n].
Instance ByNumber(const std::shared_ptr<Session>& self, int number) {
  DXSdaiAppInstance* inst = dxsdm::FindInstance(self->Model(), number);
  if (!inst) throw py::key_error("no instance #" + std::to_string(number));
  return Instance{self, inst};
}

}  // namespace

void RegisterFile(py::module_& m) {
  py::class_<Report>(m, "Report", "One problem the read met.")
      .def_readonly("severity", &Report::severity, "'error', 'warning' or 'notice'.")
      .def_readonly("kind", &Report::kind, "What kind of problem, e.g. 'undefined_reference'.")
      .def_readonly("line", &Report::line, "The line of the file (1-based; 0 when none).")
      .def_readonly("instance", &Report::instance, "The record's instance number (0 when none).")
      .def_readonly("entity", &Report::entity, "The record's entity ('' when none).")
      .def_readonly("attribute", &Report::attribute, "The attribute ('' when none).")
      .def_readonly("parameter", &Report::parameter, "The 1-based position in the record (0 when none).")
      .def_readonly("text", &Report::text, "One sentence saying what is wrong.")
      .def("__repr__", [](const Report& r) {
        return "<Report " + r.severity + " " + r.kind + " line " + std::to_string(r.line) + ": " + r.text + ">";
      }, "Severity, kind, line and text.");

  py::class_<Finding>(m, "Finding", "One fault validation found.")
      .def_readonly("kind", &Finding::kind, "'entity-domain', 'value-kind', 'missing-value', 'aggregate', 'width', ...")
      .def_readonly("instance", &Finding::instance, "The instance number.")
      .def_readonly("entity", &Finding::entity, "The instance's entity.")
      .def_readonly("attribute", &Finding::attribute, "The attribute and positions inside it, e.g. 'COORDINATES[4]'.")
      .def_readonly("expected", &Finding::expected, "What the schema allows.")
      .def_readonly("found", &Finding::found, "What the model holds.")
      .def_readonly("text", &Finding::text, "One sentence.")
      .def_readonly("rule", &Finding::rule,
                    "The rule of a rule finding, e.g. 'IfcDirection.MagnitudeGreaterZero'; '' for the other kinds.")
      .def("__repr__", [](const Finding& f) { return "<Finding " + f.kind + " #" + std::to_string(f.instance) + ": " + f.text + ">"; },
           "Kind, instance and text.");

  py::class_<Header>(m, "Header", "The header section of a file read.")
      .def_readonly("description", &Header::description, "FILE_DESCRIPTION's description, a tuple of str.")
      .def_readonly("implementation_level", &Header::implementation_level, "FILE_DESCRIPTION's level, e.g. '2;1'.")
      .def_readonly("name", &Header::name, "FILE_NAME's name.")
      .def_readonly("time_stamp", &Header::time_stamp, "FILE_NAME's time stamp.")
      .def_readonly("author", &Header::author, "FILE_NAME's authors, a tuple of str.")
      .def_readonly("organization", &Header::organization, "FILE_NAME's organizations, a tuple of str.")
      .def_readonly("preprocessor_version", &Header::preprocessor_version, "FILE_NAME's preprocessor version.")
      .def_readonly("originating_system", &Header::originating_system, "FILE_NAME's originating system.")
      .def_readonly("authorisation", &Header::authorisation, "FILE_NAME's authorisation.")
      .def_readonly("schema", &Header::schema, "FILE_SCHEMA's schema names, a tuple of str.");

  py::class_<ReadResult>(m, "ReadResult", "How a read that could not open went; attached to ReadError as ``result``.")
      .def_readonly("path", &ReadResult::path, "The file.")
      .def_readonly("code", &ReadResult::code, "3: the file could not be opened.")
      .def_readonly("errors", &ReadResult::errors, "Error reports.")
      .def_readonly("warnings", &ReadResult::warnings, "Warning reports.")
      .def_readonly("reports", &ReadResult::reports, "The reports, a list of Report.");

  py::class_<Iterator>(m, "_InstanceIterator")
      .def("__iter__", [](Iterator& it) -> Iterator& { return it; }, "The iterator itself.")
      .def("__next__", [](Iterator& it) {
        const std::vector<DXSdaiAppInstance*>& all = it.session->Model().Contents()->Instances();
        if (it.next >= all.size()) throw py::stop_iteration();
        return Instance{it.session, all[it.next++]};
      }, "The next instance in file order.");

  FileClass file(m, "File",
                 "A model read from a file (open()) or made new (new()), with its instances. Usable as a\n"
                 "context manager: leaving the block closes it.");
  file.def_readonly("code", &Session::code,
                    "How the read went: 0 cleanly, 1 errors reported, 2 the parse stopped early (0 for a new file).")
      .def_readonly("errors", &Session::errors, "The number of error reports of the read.")
      .def_readonly("warnings", &Session::warnings, "The number of warning reports of the read.")
      .def_readonly("reports", &Session::reports, "The reports of the read, a list of Report.")
      .def_readonly("header", &Session::header, "The header section read (a Header), None for a new file.")
      .def_readonly("schema", &Session::schema, "The Schema of the model.")
      .def_readonly("path", &Session::path, "The file read ('' for a new file).")
      .def(
          "by_type",
          [](const std::shared_ptr<Session>& self, const std::string& entity, bool includeSubtypes) {
            const dxsdm::InstanceRange r = dxsdm::InstancesOf(
                self->Model(), entity, includeSubtypes ? dxsdm::Subtypes::kIncluded : dxsdm::Subtypes::kExcluded);
            if (!r.ok()) throw py::value_error("no entity " + entity + " in schema " + self->schema->schema->Name().Utf8());
            return Wrap(self, r);
          },
          py::arg("entity"), py::arg("include_subtypes") = true,
          "The instances of entity (any case) in file order, with its subtypes and the complex instances\n"
          "that have it unless include_subtypes is False. ValueError for a name the schema does not have.")
      .def("by_id", ByNumber, py::arg("number"), "The instance #number; KeyError when there is none.")
      .def("__getitem__", ByNumber, py::arg("number"), "The instance #number; KeyError when there is none.")
      .def(
          "__contains__",
          [](const std::shared_ptr<Session>& self, int number) {
            return dxsdm::FindInstance(self->Model(), number) != nullptr;
          },
          py::arg("number"), "Whether there is an instance #number.")
      .def(
          "__len__", [](Session& self) { return self.Model().Contents()->Instances().size(); },
          "The number of instances.")
      .def(
          "__iter__",
          [](const std::shared_ptr<Session>& self) {
            self->Model();
            return Iterator{self, 0};
          },
          "The instances in file order (creation order for a new file).")
      .def(
          "used_in",
          [](const std::shared_ptr<Session>& self, const Instance& target) {
            if (target.session != self) throw py::value_error("the instance is of another file");
            py::list out;
            for (const dxsdm::Reference& ref : dxsdm::UsedIn(self->Model(), *target.instance))
              out.append(py::make_tuple(Instance{self, ref.from}, ref.attribute->Name().Utf8()));
            return out;
          },
          py::arg("instance"),
          "Every (instance, attribute name) whose value refers to instance, through aggregates and\n"
          "selects, in file order of the referring instances.")
      .def(
          "create",
          [](const std::shared_ptr<Session>& self, const std::string& entity, const py::args& args,
             const py::kwargs& kwargs) {
            DXSdaiModel& model = self->Model();
            CheckArguments(*self, dxsdm::FindEntity(model, entity), args, kwargs);
            return Created(*self, self, dxsdm::CreateInstance(model, entity), args, kwargs);
          },
          py::arg("entity"),
          "A new instance of entity, its attributes given in record order, by name, or both, each checked\n"
          "as an assignment is. ValueError for an unknown, abstract or complex entity name.")
      .def(
          "create_complex",
          [](const std::shared_ptr<Session>& self, const std::vector<std::string>& components, const py::kwargs& kwargs) {
            std::vector<std::string_view> names(components.begin(), components.end());
            DXSdaiModel& model = self->Model();
            dxsdm::Status status;
            const DXSdaiEntity* entity = dxsdm::ComplexEntity(model, names, &status);
            if (!entity) RaiseStatus(status);
            CheckArguments(*self, entity, py::args(), kwargs);
            return Created(*self, self, dxsdm::CreateComplexInstance(model, names), py::args(), kwargs);
          },
          py::arg("components"),
          "A new complex instance of the components (in any order; supertypes are components too), its\n"
          "attributes by name. ValueError for unknown names or components that do not combine.")
      .def(
          "write",
          [](const std::shared_ptr<Session>& self, const py::object& pathArg, bool exactReals) {
            const std::string path = PathArgument(pathArg);
            DXSdaiModel& model = self->Model();
            dxsdm::WriteOptions options;
            options.exactReals = exactReals;
            options.header = self->exchange.get();
            dxsdm::WriteResult r;
            {
              Unlocked unlocked(*self);
              r = dxsdm::Write(model, path, options);
            }
            if (!r) {
              PyErr_SetString(WriteErrorType().ptr(), (path + ": " + r.message).c_str());
              throw py::error_already_set();
            }
          },
          py::arg("path"), py::arg("exact_reals") = false,
          "Writes the model to path with the header read (or a valid one made for a new file), derived\n"
          "redeclarations as '*'; exact_reals writes each REAL as the shortest text that reads back the\n"
          "same. The file appears whole or not at all; WriteError says what failed.")
      .def(
          "validate",
          [](const std::shared_ptr<Session>& self, bool rules, size_t maxFindings) {
            DXSdaiModel& model = self->Model();
            dxsdm::ValidateOptions options;
            // The rule kinds are evaluated once the validator has them.
            options.checks = rules ? ~0u : dxsdm::kStructuralChecks;
            options.maxFindings = maxFindings;
            dxsdm::ValidationResult r;
            {
              Unlocked unlocked(*self);
              r = dxsdm::Validate(model, options);
            }
            py::list out;
            for (const dxsdm::Finding& f : r.findings)
              out.append(Finding{dxsdm::FindingKindName(f.kind), f.entity, f.attribute, f.expected, f.found, f.text,
                                 f.rule, f.instance});
            return out;
          },
          py::arg("rules") = true, py::arg("max_findings") = 0,
          "Checks the model against its schema and gives the findings, a list of Finding: entity domains,\n"
          "value kinds, mandatory attributes, aggregate bounds and uniqueness, widths, subtype combinations\n"
          "and inverse cardinalities; with rules, the schema's rules as well where they are evaluated.\n"
          "max_findings stops after that many (0: all).")
      .def(
          "close",
          [](Session& self) {
            self.Model();
            self.attributes.clear();
            self.exchange.reset();
            self.model.reset();
          },
          "Frees the model; every later use of the file or its instances raises ValueError.")
      .def_property_readonly(
          "closed", [](const Session& self) { return !self.model; }, "Whether close() was called.")
      .def("__enter__", [](const std::shared_ptr<Session>& self) { return self; }, "The file itself.")
      .def(
          "__exit__", [](Session& self, const py::args&) {
            self.schema->WaitIdle();
            if (self.model) {
              self.attributes.clear();
              self.exchange.reset();
              self.model.reset();
            }
          },
          "Closes the file.")
      .def("__repr__", [](const Session& self) {
        if (!self.model) return std::string("<dxsdmstep.File closed>");
        return "<dxsdmstep.File " + (self.path.empty() ? std::string("(new)") : self.path) + ", " +
               std::to_string(self.model->Contents()->InstanceCount()) + " instances of " +
               self.schema->schema->Name().Utf8() + ">";
      }, "The path, the number of instances and the schema.");
  RegisterArrays(file);

  m.def("open", &Open, py::arg("path"), py::arg("schema") = py::none(), py::arg("salvage") = false,
        py::arg("max_reports") = 10000, py::arg("threads") = 1,
        "Reads the exchange file at path into a new File. schema: a Schema, an EXPRESS path or a schema\n"
        "name; None takes the file's FILE_SCHEMA name through DXSDMSTEP_SCHEMA_PATH. salvage skips a\n"
        "record with a syntax error and goes on. threads read the data section (0: one per core); the\n"
        "File is the same whatever their number. Problems of the file are in the File's code and reports;\n"
        "ReadError (with ``result``) when the file could not be opened, SchemaError when its schema is not\n"
        "found or does not load.");
  m.def("new", &New, py::arg("schema"), "A new empty File over schema (a Schema, an EXPRESS path or a schema name).");
}

}  // namespace dxsdmpy
