// The Instance class: an entity instance with its attributes as Python
// properties, by name and by position.
#include <string>

#include <dxsdmstep/platform/sdai/dictionary.h>

#include "binding.h"

namespace dxsdmpy {

namespace {

// The view borrows the UTF-8 buffer that Python caches inside the str object, so it is valid only
// while name is alive and must not be stored. A string with no UTF-8 form, such as a lone
// surrogate, leaves a Python error set, which is passed on.
std::string_view View(const py::str& name) {
  Py_ssize_t n = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(name.ptr(), &n);
  if (!utf8) throw py::error_already_set();
  return std::string_view(utf8, static_cast<size_t>(n));
}

// Raises AttributeError because hasattr() and getattr() with a default recognise only that type as
// a missing attribute. The string lookup in __getitem__ catches it and turns it into KeyError.
[[noreturn]] void NoAttribute(const DXSdaiAppInstance& inst, std::string_view name) {
  throw py::attribute_error(inst.GetEntity()->Name().Utf8() + " #" + std::to_string(inst.GetId()) +
                            " has no attribute " + std::string(name));
}

// Shared by inst.name and inst['name']. The library's answer arrives as a Value whose kind decides
// the path: an unknown name becomes AttributeError, another error ValueError, a derived attribute
// is handed to DerivedValue, and the rest is converted directly.
py::object AttributeValue(const Instance& self, std::string_view name) {
  const DXSdaiAppInstance& inst = self.Get();
  const dxsdm::Value v = dxsdm::Get(inst, name);
  if (v.kind() == dxsdm::Kind::kError) {
    if (v.error() == dxsdm::Code::kUnknownAttribute) NoAttribute(inst, name);
    throw py::value_error(std::string(name) + ": " + dxsdm::CodeText(v.error()));
  }
  // This test has to precede ToPython, since the Value only marks the attribute as derived. Access
  // by position and get_info() do not take this branch.
  if (v.kind() == dxsdm::Kind::kDerived) return DerivedValue(self.session, inst, name);
  return ToPython(v, self.session);
}

// The explicit attribute at position index (negative from the end).
const DXSdaiAttr& AttributeAt(const Instance& self, Py_ssize_t index) {
  // The attribute list belongs to the entity and is obtained from the session, so the position
  // counts within the explicit attributes of this instance's own entity.
  const EntityAttributes& attrs = self.session->AttributesOf(self.Get().GetEntity());
  const Py_ssize_t n = static_cast<Py_ssize_t>(attrs.attributes.size());
  // The shift comes before the range test so that one test covers both signs. With 5 attributes,
  // -2 becomes 3 and is accepted, while -6 becomes -1 and is refused. The size was made signed
  // above so that these comparisons work for negative numbers.
  if (index < 0) index += n;
  if (index < 0 || index >= n)
    throw py::index_error("attribute position out of range: " + self.instance->GetEntity()->Name().Utf8() + " has " +
                          std::to_string(n) + " attributes");
  return *attrs.attributes[static_cast<size_t>(index)];
}

// Builds the dict by walking attributes and names in parallel: names[i] is the key for
// attributes[i], so the two lists must keep the same order and length. Insertion order gives the
// record order.
py::dict Info(const Instance& self) {
  const DXSdaiAppInstance& inst = self.Get();
  const EntityAttributes& attrs = self.session->AttributesOf(inst.GetEntity());
  py::dict out;
  // The two key strings are created on the first call and kept for the life of the process, which
  // saves building them again for each instance.
  static PyObject* idKey = PyUnicode_InternFromString("id");
  static PyObject* typeKey = PyUnicode_InternFromString("type");
  // PyDict_SetItem takes its own references, so the temporary int and str may be released at the
  // end of the statement.
  PyDict_SetItem(out.ptr(), idKey, py::int_(inst.GetId()).ptr());
  PyDict_SetItem(out.ptr(), typeKey, py::str(inst.GetEntity()->Name().Utf8()).ptr());
  for (size_t i = 0; i < attrs.attributes.size(); ++i) {
    const py::object v = ToPython(dxsdm::Get(inst, *attrs.attributes[i]), self.session);
    if (PyDict_SetItem(out.ptr(), attrs.names[i].ptr(), v.ptr()) != 0) throw py::error_already_set();
  }
  return out;
}

}  // namespace

// Members that read the record go through self.Get(), while file, equality and hash use the stored
// pointers directly. Python tries the registered members first and calls __getattr__ only when
// that lookup fails, so a member hides a schema attribute with the same spelling.
void RegisterInstance(py::module_& m) {
  py::class_<Instance>(m, "Instance",
                       "An entity instance of a file. Its attributes read as properties (``inst.Name``, any case),\n"
                       "by name (``inst['Name']``) and by position in the record (``inst[2]``); assigning one\n"
                       "checks the value against the schema. An attribute named like one of the instance's own\n"
                       "members (``id``, ``entity``, ``file``) is read with ``inst['id']``. The instance keeps its\n"
                       "file alive; once the file is closed every use raises ValueError.")
      .def_property_readonly(
          "id", [](const Instance& self) { return self.Get().GetId(); }, "The instance number (#id in the file).")
      .def_property_readonly(
          "entity", [](const Instance& self) { return self.Get().GetEntity()->Name().Utf8(); },
          "The entity's name as the schema has it; ``A+B+C`` for a complex instance.")
      .def_property_readonly(
          "file", [](const Instance& self) { return self.session; }, "The file the instance is in.")
      .def(
          "is_a",
          [](const Instance& self, const std::string& entity) { return dxsdm::IsKindOf(self.Get(), entity); },
          py::arg("entity"),
          "Whether the instance is of entity (any case), of a subtype of it, or a complex instance with it\n"
          "among its components. False for a name the schema does not have.")
      .def("get_info", &Info,
           "The explicit attributes as a dict in record order, with ``id`` and ``type`` first; keys are the\n"
           "schema's attribute names. A redeclaration as derived gives its value where the library can work\n"
           "it out, DERIVED where it cannot; read it by name for the binding's own evaluation.")
      .def(
          "inverse",
          [](const Instance& self, const std::string& attribute) {
            const dxsdm::InverseResult r = dxsdm::Inverse(self.Get(), attribute);
            if (!r.ok()) {
              // These three codes all mean that the name is not an INVERSE attribute of this
              // entity, so they share AttributeError. Other failures become ValueError with the
              // library's text.
              if (r.code == dxsdm::Code::kUnknownAttribute || r.code == dxsdm::Code::kNotExplicit ||
                  r.code == dxsdm::Code::kWrongKind)
                throw py::attribute_error(self.instance->GetEntity()->Name().Utf8() + " has no INVERSE attribute " +
                                          attribute);
              throw py::value_error(attribute + ": " + dxsdm::CodeText(r.code));
            }
            // The tuple is allocated at its final size and each slot is filled once. Every result
            // is wrapped with the session of self, so it compares equal to another wrapper of the
            // same instance in that file.
            py::tuple out(r.instances.size());
            for (size_t i = 0; i < r.instances.size(); ++i)
              out[i] = py::cast(Instance{self.session, r.instances[i]});
            return out;
          },
          py::arg("attribute"),
          "The instances the INVERSE attribute (any case, inherited ones too) gives, in file order, as a\n"
          "tuple (empty when none refers).")
      .def(
          "attribute_names",
          [](const Instance& self) {
            const EntityAttributes& attrs = self.session->AttributesOf(self.Get().GetEntity());
            py::tuple out(attrs.names.size());
            // The names are Python strings already held by the session's attribute list, so the
            // tuple shares them instead of converting them again.
            for (size_t i = 0; i < attrs.names.size(); ++i) out[i] = attrs.names[i];
            return out;
          },
          "The names of the explicit attributes in record order.")
      .def(
          "__getattr__", [](const Instance& self, const py::str& name) {
            const std::string_view n = View(name);
            // Python probes objects for protocol members (__array__, ...);
            // no attribute of a schema begins with an underscore.
            if (n.empty() || n[0] == '_') NoAttribute(*self.instance, n);
            return AttributeValue(self, n);
          },
          py::arg("name"),
          "The value of an attribute of the schema: explicit, INVERSE, or derived (evaluated from the schema's\n"
          "EXPRESS; DERIVED when it cannot be).")
      .def(
          "__setattr__",
          [](const Instance& self, const py::str& name, const py::object& value) {
            // Python sends every assignment here, including those to registered members, hence the
            // explicit test of the three names below. It is case-sensitive: inst.id = 5 is
            // refused, while inst.ID = 5 goes on to PutAttribute.
            const std::string_view n = View(name);
            // The instance's own members read as themselves, so they are
            // not attributes to store either: one name, one meaning.
            if (n == "id" || n == "entity" || n == "file")
              throw py::attribute_error(std::string(n) + " is the instance's own and cannot be set; an attribute of that name is set with inst['" + std::string(n) + "'] = value");
            PutAttribute(*self.session, self.Get(), n, value);
          },
          py::arg("name"), py::arg("value"),
          "Stores value after checking it against the attribute's domain; TypeError for a value of the wrong\n"
          "kind or entity, ValueError for one out of bounds or not an item of the enumeration, AttributeError\n"
          "for an attribute the entity does not have or one that is derived or INVERSE.")
      .def(
          "__getitem__",
          [](const Instance& self, const py::str& name) {
            // Subscripting by a string follows the mapping convention, so a missing name must
            // surface as KeyError. A ValueError from the lookup passes through unchanged.
            try {
              return AttributeValue(self, View(name));
            } catch (py::attribute_error& e) {
              throw py::key_error(e.what());
            }
          },
          py::arg("name"), "The value of the attribute of that name (any case).")
      .def(
          "__getitem__",
          [](const Instance& self, Py_ssize_t index) {
            // The overload for strings is registered first, and an int does not match it, so it
            // arrives here. The IndexError from AttributeAt also ends a plain for loop over the
            // instance, as the class defines no __iter__.
            return ToPython(dxsdm::Get(self.Get(), AttributeAt(self, index)), self.session);
          },
          py::arg("index"), "The value of the explicit attribute at that position in the record.")
      .def(
          "__setitem__",
          [](const Instance& self, const py::str& name, const py::object& value) {
            // Skips the test for reserved names that __setattr__ makes, which is how an attribute
            // called id, entity or file can be stored.
            PutAttribute(*self.session, self.Get(), View(name), value);
          },
          py::arg("name"), py::arg("value"), "Stores value as ``inst.name = value`` does.")
      .def(
          "__setitem__",
          [](const Instance& self, Py_ssize_t index, const py::object& value) {
            // The position is resolved to an attribute and then to its name, so both forms of
            // assignment pass through PutAttribute and its checks. With 3 attributes, inst[-1] = x
            // stores into the one at position 2.
            const DXSdaiAttr& attr = AttributeAt(self, index);
            PutAttribute(*self.session, self.Get(), attr.Name().Utf8(), value);
          },
          py::arg("index"), py::arg("value"), "Stores value into the explicit attribute at that position.")
      .def(
          "__len__", [](const Instance& self) { return self.session->AttributesOf(self.Get().GetEntity()).names.size(); },
          "The number of explicit attributes.")
      .def(
          "__dir__",
          [](const Instance& self) {
            // Calls the base implementation on object directly, because dir(self) would enter this
            // method again and recurse without end.
            py::list out = py::list(py::module_::import("builtins").attr("object").attr("__dir__")(py::cast(self)));
            for (const py::str& n : self.session->AttributesOf(self.Get().GetEntity()).names) out.append(n);
            return out;
          },
          "The members and the attribute names, for completion.")
      .def(
          "__eq__",
          [](const Instance& self, const py::object& other) {
            // The type test must come first, since the cast throws for a foreign object; comparing
            // with None therefore gives False. Identity is that of the underlying pointers, so two
            // separate wrappers of one instance are equal. The hash uses the instance pointer
            // alone, which is enough for equal wrappers to agree.
            return py::isinstance<Instance>(other) && other.cast<const Instance&>().instance == self.instance &&
                   other.cast<const Instance&>().session == self.session;
          },
          "The same instance of the same file.")
      .def("__hash__", [](const Instance& self) { return std::hash<const void*>()(self.instance); },
           "A hash that equal instances share.")
      .def("__repr__", [](const Instance& self) {
        // A closed file has no model, so this is tested before the instance pointer is followed.
        // It returns text instead of raising, which keeps printing usable.
        if (!self.session->model) return std::string("<dxsdmstep.Instance of a closed file>");
        // Instance 12 of an entity Part prints as <#12 Part>.
        return "<#" + std::to_string(self.instance->GetId()) + " " + self.instance->GetEntity()->Name().Utf8() + ">";
      }, "The instance number and entity.");
}

}  // namespace dxsdmpy
