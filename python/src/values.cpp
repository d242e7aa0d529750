// Attribute values to Python objects and back, and the small value types
// Python sees: typed select values, the derived marker, LOGICAL's UNKNOWN.
#include <string>

#include <dxsdmstep/platform/sdai/dictionary.h>

#include "binding.h"

namespace dxsdmpy {

namespace {

// A typed select value: IFCLABEL('x') is TypedValue("IFCLABEL", "x"); a
// chain of type names nests, the outermost first.
struct TypedValue {
  std::string type;
  py::object value;
};

struct DerivedTag {};
struct UnknownTag {};

// Made once and never freed: a static py::object would be released after
// the interpreter is gone.
PyObject* g_derived = nullptr;
PyObject* g_unknown = nullptr;

py::object Typed(std::vector<std::string_view> names, size_t at, py::object value) {
  if (at + 1 < names.size()) value = Typed(names, at + 1, std::move(value));
  return py::cast(TypedValue{std::string(names[at]), std::move(value)});
}

const DXSdaiBaseType* FinalOf(const DXSdaiBaseType* domain) { return domain ? domain->FinalType() : nullptr; }

// Whether an enumeration the select offers (at any depth) has item.
bool SelectOffersItem(const DXSdaiSelectType* select, const std::string& item, int depth) {
  if (!select || depth > 32) return false;
  for (const DXSdaiNamedType* alt : select->Selections()) {
    const DXSdaiBaseType* final = alt ? alt->FinalType() : nullptr;
    if (!final) continue;
    if (const DXSdaiEnumerationType* en = final->AsEnumeration())
      if (en->Find(item.c_str()) >= 0) return true;
    if (SelectOffersItem(final->AsSelect(), item, depth + 1)) return true;
  }
  return false;
}

std::string TypeName(const py::handle& object) { return py::str(py::type::handle_of(object).attr("__name__")); }

dxsdm::Value Convert(const py::handle& object, const DXSdaiBaseType* domain, const Session& session, int depth) {
  if (depth > 32) throw py::value_error("values nested too deep");
  const DXSdaiBaseType* final = FinalOf(domain);
  if (object.is_none()) return dxsdm::Value::Unset();
  if (object.ptr() == g_derived) return dxsdm::Value::Derived();
  if (object.ptr() == g_unknown) return dxsdm::Value::LogicalValue(dxsdm::Logical::kUnknown);
  if (PyBool_Check(object.ptr())) return dxsdm::Value::Boolean(object.ptr() == Py_True);
  if (py::isinstance<Instance>(object)) {
    const Instance& inst = object.cast<const Instance&>();
    inst.Get();
    return dxsdm::Value::Instance(inst.instance);
  }
  if (py::isinstance<TypedValue>(object)) {
    const TypedValue& typed = object.cast<const TypedValue&>();
    const DXSdaiSchema* schema = session.schema ? session.schema->schema.get() : nullptr;
    const DXSdaiDefinedType* defined = schema ? schema->GetDefinedType(typed.type.c_str()) : nullptr;
    return dxsdm::Value::Typed({typed.type},
                               Convert(typed.value, defined ? defined->Domain().get() : nullptr, session, depth + 1));
  }
  if (PyLong_Check(object.ptr())) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(object.ptr(), &overflow);
    if (overflow) throw py::value_error("an integer out of the range of 64 bits");
    return dxsdm::Value::Integer(v);
  }
  if (PyFloat_Check(object.ptr())) return dxsdm::Value::Real(PyFloat_AS_DOUBLE(object.ptr()));
  if (PyUnicode_Check(object.ptr())) {
    Py_ssize_t n = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(object.ptr(), &n);
    if (!utf8) throw py::error_already_set();
    std::string text(utf8, static_cast<size_t>(n));
    // A str is an item where the domain is an enumeration, or a select
    // that offers one with that item; else a STRING.
    if (final && (final->AsEnumeration() || SelectOffersItem(final->AsSelect(), text, 0)))
      return dxsdm::Value::Enumeration(std::move(text));
    return dxsdm::Value::String(std::move(text));
  }
  if (PyBytes_Check(object.ptr()) || PyByteArray_Check(object.ptr()))
    return dxsdm::Value::Binary(std::string(py::bytes(py::reinterpret_borrow<py::object>(object))));
  // NumPy scalars and other numbers: integers by __index__, reals by
  // __float__.
  if (PyIndex_Check(object.ptr())) return Convert(py::int_(py::reinterpret_borrow<py::object>(object)), domain, session, depth);
  if (PySequence_Check(object.ptr()) || py::hasattr(object, "__iter__")) {
    const DXSdaiAggrType* aggr = final ? final->AsAggregate() : nullptr;
    const DXSdaiBaseType* element = aggr ? aggr->Element_type().get() : nullptr;
    std::vector<dxsdm::Value> members;
    for (const py::handle& member : py::iter(object)) members.push_back(Convert(member, element, session, depth + 1));
    return dxsdm::Value::Aggregate(std::move(members));
  }
  if (py::hasattr(object, "__float__")) return dxsdm::Value::Real(py::float_(py::reinterpret_borrow<py::object>(object)));
  throw py::type_error("no attribute value can be made of a " + TypeName(object));
}

}  // namespace

py::object DerivedMarker() { return py::reinterpret_borrow<py::object>(g_derived); }
py::object UnknownMarker() { return py::reinterpret_borrow<py::object>(g_unknown); }

py::object ToPython(const dxsdm::Value& value, const std::shared_ptr<Session>& session) {
  switch (value.kind()) {
    case dxsdm::Kind::kError:
      throw py::value_error(std::string("no value: ") + dxsdm::CodeText(value.error()));
    case dxsdm::Kind::kUnset:
      return py::none();
    case dxsdm::Kind::kDerived:
      return DerivedMarker();
    case dxsdm::Kind::kInteger:
      return py::reinterpret_steal<py::object>(PyLong_FromLongLong(*value.AsInteger()));
    case dxsdm::Kind::kReal:
      return py::reinterpret_steal<py::object>(PyFloat_FromDouble(*value.AsReal()));
    case dxsdm::Kind::kBoolean:
      return py::bool_(*value.AsBoolean());
    case dxsdm::Kind::kLogical: {
      const dxsdm::Logical l = *value.AsLogical();
      if (l == dxsdm::Logical::kUnknown) return UnknownMarker();
      return py::bool_(l == dxsdm::Logical::kTrue);
    }
    case dxsdm::Kind::kString: {
      const std::string_view s = *value.AsString();
      PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
      if (!o) throw py::error_already_set();
      return py::reinterpret_steal<py::object>(o);
    }
    case dxsdm::Kind::kBinary: {
      const std::string_view b = *value.AsBinary();
      return py::bytes(b.data(), b.size());
    }
    case dxsdm::Kind::kEnumeration: {
      const std::string_view s = *value.AsEnumeration();
      return py::str(s.data(), s.size());
    }
    case dxsdm::Kind::kInstance: {
      DXSdaiAppInstance* inst = *value.AsInstance();
      if (!inst) return py::none();
      return py::cast(Instance{session, inst});
    }
    case dxsdm::Kind::kAggregate: {
      const size_t n = value.size();
      py::tuple out(n);
      for (size_t i = 0; i < n; ++i) {
        py::object member = ToPython(value[i], session);
        PyTuple_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), member.release().ptr());
      }
      return std::move(out);
    }
    case dxsdm::Kind::kSelect: {
      const std::vector<std::string_view> names = value.TypeNames();
      py::object inner = ToPython(value.Selected(), session);
      if (names.empty()) return inner;
      return Typed(names, 0, std::move(inner));
    }
  }
  throw py::value_error("a value of an unknown kind");
}

dxsdm::Value FromPython(const py::handle& object, const DXSdaiAttr& attribute, const Session& session) {
  return Convert(object, attribute.Domain().get(), session, 0);
}

[[noreturn]] void RaiseStatus(const dxsdm::Status& status) {
  const std::string& message = status.message.empty() ? std::string(dxsdm::CodeText(status.code)) : status.message;
  switch (status.code) {
    case dxsdm::Code::kUnknownAttribute:
    case dxsdm::Code::kNotExplicit:
      throw py::attribute_error(message);
    case dxsdm::Code::kWrongKind:
    case dxsdm::Code::kWrongEntity:
    case dxsdm::Code::kOtherModel:
    case dxsdm::Code::kUnknownType:
      throw py::type_error(message);
    default:
      throw py::value_error(message);
  }
}

void PutAttribute(Session& session, DXSdaiAppInstance& instance, std::string_view attribute, const py::handle& object) {
  session.Model();
  const dxsdm::AttributeSlot found = dxsdm::FindAttribute(*instance.GetEntity(), attribute);
  if (!found.attribute)
    throw py::attribute_error(instance.GetEntity()->Name().Utf8() + " has no attribute " + std::string(attribute));
  dxsdm::Value value;
  try {
    value = FromPython(object, *found.attribute, session);
  } catch (py::type_error& e) {
    throw py::type_error(found.attribute->Name().Utf8() + ": " + e.what());
  }
  const dxsdm::Status status = dxsdm::Put(instance, attribute, value);
  if (!status) RaiseStatus(status);
}

void RegisterValues(py::module_& m) {
  py::class_<TypedValue>(m, "TypedValue",
                         "A value of a SELECT attribute written with its type, as IFCLABEL('x') in a file:\n"
                         "``TypedValue('IFCLABEL', 'x')``. ``type`` is the defined type's name, ``value`` the value.")
      .def(py::init([](std::string type, py::object value) { return TypedValue{std::move(type), std::move(value)}; }),
           py::arg("type"), py::arg("value"), "A typed value of the defined type ``type``.")
      .def_readonly("type", &TypedValue::type, "The defined type's name (upper case when read).")
      .def_readonly("value", &TypedValue::value, "The value inside the type.")
      .def(
          "__eq__",
          [](const TypedValue& a, const py::object& b) {
            if (!py::isinstance<TypedValue>(b)) return false;
            const TypedValue& t = b.cast<const TypedValue&>();
            return py::str(a.type).attr("upper")().equal(py::str(t.type).attr("upper")()) && a.value.equal(t.value);
          },
          "Equal type names (any case) and equal values.")
      .def("__hash__", [](const TypedValue& t) { return py::hash(py::make_tuple(py::str(t.type).attr("upper")(), t.value)); },
           "A hash that equal typed values share.")
      .def("__repr__", [](const TypedValue& t) {
        return "TypedValue(" + std::string(py::repr(py::str(t.type))) + ", " + std::string(py::repr(t.value)) + ")";
      }, "TypedValue(type, value).");

  py::class_<DerivedTag>(m, "_Derived", "The type of DERIVED.")
      .def("__repr__", [](const DerivedTag&) { return "dxsdmstep.DERIVED"; }, "dxsdmstep.DERIVED.")
      .def("__bool__", [](const DerivedTag&) { return false; }, "False: there is no value of its own.");
  py::class_<UnknownTag>(m, "_Unknown", "The type of UNKNOWN.")
      .def("__repr__", [](const UnknownTag&) { return "dxsdmstep.UNKNOWN"; }, "dxsdmstep.UNKNOWN.")
      .def("__bool__", [](const UnknownTag&) { return false; }, "False, as UNKNOWN is not TRUE.");
  g_derived = py::cast(DerivedTag{}).release().ptr();
  g_unknown = py::cast(UnknownTag{}).release().ptr();
  m.attr("DERIVED") = DerivedMarker();
  m.attr("UNKNOWN") = UnknownMarker();
}

}  // namespace dxsdmpy
