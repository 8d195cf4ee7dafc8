#pragma once
// How failures become Python exceptions: the internal-failure exception type, raising
// messages, and the entry wrapper that turns C++ exceptions into MemoryError or PanicException.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>
#include <string_view>

#include "error.hpp"
#include "thread_locals.hpp"

namespace tessary::py {

// The exception type for internal failures, "pyo3_runtime.PanicException" deriving from
// BaseException; created on first use and kept for the life of the process. Borrowed; null with
// a Python error set if it cannot be created.
PyObject* panic_exception_type();

// Writes the failure report to standard error and sets PanicException with `message` (or a
// generic text when null) as the current exception.
void raise_panic(const char* message) noexcept;

// Sets ValueError carrying the error's display text ("Parse error: ...", "Generator error: ...").
void raise_value_error(const CypherError& error);

// Sets `type` with a message assembled from UTF-8 text.
void raise(PyObject* type, std::string_view message);

// Runs an entry body, returning its result. A failed allocation escaping the body becomes
// MemoryError, any other C++ exception PanicException, and the entry returns `failure` (null
// for object results, -1 for the truth value, length and init slots). The body signals a Python
// error by returning `failure` with the error set. A thread that has no memory for the module's
// thread-locals gets MemoryError without running the body.
template <class R = PyObject*, class Body>
R guarded(Body&& body, R failure = R{}) noexcept {
  if (!thread_locals::ready()) {
    PyErr_NoMemory();
    return failure;
  }
  try {
    return body();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();  // nothing to report: running out of memory is no internal failure
  } catch (const std::exception& error) {
    raise_panic(error.what());
  } catch (...) {
    raise_panic(nullptr);
  }
  return failure;
}
template <class Body>
int guarded_int(Body&& body) noexcept {
  return guarded<int>(std::forward<Body>(body), -1);
}

}  // namespace tessary::py
