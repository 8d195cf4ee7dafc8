#pragma once
// Creating the module's classes and adding them and its functions to the module.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "bindings/py_instance.hpp"

namespace tessary::py {

// A fast-call (or other non-PyCFunction) entry as the PyCFunction that method tables hold; the
// table's flags tell the interpreter its real signature.
template <class F>
PyCFunction as_method(F* function) noexcept {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// Creates a heap type from `spec` with the module's flags: not subclassable, no instance dict,
// no weak references; a spec without a Py_tp_new slot gives a type that cannot be instantiated
// from Python. `spec.name` must be "builtins.<Class>". New reference, or null with an error set.
PyTypeObject* create_type(PyType_Spec& spec);

// The spec of a class whose instances hold one T.
template <class T>
PyType_Spec instance_spec(const char* name, PyType_Slot* slots) {
  return {name, static_cast<int>(sizeof(Instance<T>)), 0, Py_TPFLAGS_DEFAULT, slots};
}

// Appends `name` to the module's `__all__` (creating the list when absent), then sets the module
// attribute `name` to `object`. Does not steal `object`. Returns 0, or -1 with an error set.
int add_to_module(PyObject* module, const char* name, PyObject* object);

// Creates `type` from `spec` on the first call (the type is kept for the life of the process)
// and adds it to the module as `name`. Returns 0, or -1 with an error set.
int add_class(PyObject* module, PyTypeObject*& type, PyType_Spec& spec, const char* name);

}  // namespace tessary::py
