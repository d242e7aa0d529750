// The module dxsdmstep._core: its exceptions, decode(), and what the other
// source files add.
#include <string>

#include <dxsdmstep/codec/step_string_codec.h>

#include "binding.h"

namespace dxsdmpy {

namespace {

// Made once and never freed (they outlive the module's objects).
PyObject* g_error = nullptr;
PyObject* g_read_error = nullptr;
PyObject* g_schema_error = nullptr;
PyObject* g_write_error = nullptr;

// The qualified name makes tracebacks show the dxsdmstep package and not _core. The new reference
// stays with the returned pointer for the globals, while the borrow on the module attribute adds a
// second one of its own.
PyObject* NewError(py::module_& m, const char* name, const char* doc, PyObject* base) {
  const std::string qualified = std::string("dxsdmstep.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
  if (!type) throw py::error_already_set();
  m.attr(name) = py::reinterpret_borrow<py::object>(type);
  return type;
}

py::str Decode(const std::string& literal) {
  KIVUnicodeString text;
  // Both S_OK and S_FALSE count as decoded; any other code raises ValueError with the literal in
  // its message.
  const long code = DecodeRawStepString(literal.c_str(), text, false);
  if (code != S_OK && code != S_FALSE)
    throw py::value_error("the literal does not decode: " + literal);
  const char* utf8 = text.ConvertToChar();
  // A null buffer from the conversion yields an empty str.
  return py::str(utf8 ? utf8 : "");
}

}  // namespace

// Borrowing adds a reference for the caller, so releasing the returned object leaves the global's
// reference intact. The pointers are set during module initialisation, so these accessors are
// usable only after that.
py::object ReadErrorType() { return py::reinterpret_borrow<py::object>(g_read_error); }
py::object SchemaErrorType() { return py::reinterpret_borrow<py::object>(g_schema_error); }
py::object WriteErrorType() { return py::reinterpret_borrow<py::object>(g_write_error); }

}  // namespace dxsdmpy

PYBIND11_MODULE(_core, m) {
  using namespace dxsdmpy;
  m.doc() = "Reading, checking, building and writing STEP (ISO 10303-21) files over EXPRESS schemas.";
  g_error = NewError(m, "Error", "The base of the module's own exceptions.", PyExc_Exception);
  // g_error must already exist here: a null base would make Python fall back to Exception, and
  // except dxsdmstep.Error would no longer catch these three.
  g_read_error = NewError(m, "ReadError", "A file that could not be opened; ``result`` is its ReadResult.", g_error);
  g_schema_error = NewError(m, "SchemaError", "A schema that is not found or does not load, with where and why.", g_error);
  g_write_error = NewError(m, "WriteError", "A write that failed; the target file is left as it was.", g_error);
  RegisterValues(m);
  RegisterSchema(m);
  RegisterInstance(m);
  RegisterFile(m);
  m.def("decode", &Decode, py::arg("literal"),
        "The text of a STRING literal as written in a file, with its apostrophes (``\"'caf\\\\X\\\\E9'\"``):\n"
        "the \\\\X\\\\, \\\\X2\\\\, \\\\X4\\\\ and \\\\S\\\\ escapes and code-page directives decoded. ValueError for one that\n"
        "does not decode.");
}
