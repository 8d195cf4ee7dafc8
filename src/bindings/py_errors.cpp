/*
 * Holds the lazily created internal-failure exception type and sets Python exceptions from C++
 * failures. raise_panic writes a report to standard error, clears any pending error and sets that
 * type; raise and raise_value_error set a given type with UTF-8 text. Each of them calls the C
 * API, so the interpreter lock must be held.
 */
#include "bindings/py_errors.hpp"

#include <cstdio>
#include <cstring>

#include "bindings/py_convert.hpp"
#include "bindings/py_ref.hpp"

namespace tessary::py {

namespace {

constexpr const char kPanicDoc[] =
    "\n"
    "The exception raised when native code called from Python fails with a panic.\n"
    "\n"
    "Like SystemExit, this exception is derived from BaseException so that\n"
    "it will typically propagate all the way through the stack and cause the\n"
    "Python interpreter to exit.\n";

constexpr const char kGenericPanic[] = "internal failure in the _tessary module";

PyObject* g_panic_type = nullptr;  // created once, kept for the life of the process

}  // namespace

PyObject* panic_exception_type() {
  // A failed creation leaves the pointer null, so the next call tries again.
  if (g_panic_type == nullptr) {
    g_panic_type = PyErr_NewExceptionWithDoc("pyo3_runtime.PanicException", kPanicDoc,
                                             PyExc_BaseException, nullptr);
  }
  return g_panic_type;
}

void raise_panic(const char* message) noexcept {
  const char* text = message != nullptr && *message != '\0' ? message : kGenericPanic;
  std::fprintf(stderr, "_tessary: internal failure: %s\n", text);
  std::fflush(stderr);
  // An exception already set by the failing body is replaced by the panic.
  PyErr_Clear();
  PyObject* type = panic_exception_type();
  if (type == nullptr) return;  // the creation error stays set
  // "replace" turns bytes that are not valid UTF-8 into U+FFFD, so any what() text still yields a
  // message.
  PyObject* value =
      PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "replace");
  if (value == nullptr) return;
  PyErr_SetObject(type, value);
  Py_DECREF(value);
}

void raise(PyObject* type, std::string_view message) {
  Ref text = new_text(message);
  // When the text cannot be built, the error from building it is left set instead of `type`.
  if (text) PyErr_SetObject(type, text.get());
}

void raise_value_error(const CypherError& error) { raise(PyExc_ValueError, error.display()); }

}  // namespace tessary::py
