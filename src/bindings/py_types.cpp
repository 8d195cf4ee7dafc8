/*
 * Builds the module's heap types from their specs and puts classes and other objects on the
 * module, keeping `__all__` in step. add_class creates each type once and reuses it afterwards,
 * and every function reports failure as -1 or null with the interpreter's error set.
 */
#include "bindings/py_types.hpp"

#include "bindings/py_ref.hpp"

namespace tessary::py {

PyTypeObject* create_type(PyType_Spec& spec) {
  bool has_new = false;
  // Slot arrays end with a slot whose id is 0, and this scan relies on that entry to stop.
  for (PyType_Slot* slot = spec.slots; slot->slot != 0; ++slot) {
    if (slot->slot == Py_tp_new) has_new = true;
  }
  spec.flags |= Py_TPFLAGS_DEFAULT;
  // The mask clears these flags even when a spec asks for them, so no type built here is
  // subclassable, GC-tracked or given a managed dict.
  spec.flags &= ~static_cast<unsigned int>(Py_TPFLAGS_BASETYPE | Py_TPFLAGS_MANAGED_DICT |
                                           Py_TPFLAGS_HAVE_GC);
  if (!has_new) spec.flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

int add_class(PyObject* module, PyTypeObject*& type, PyType_Spec& spec, const char* name) {
  if (type == nullptr) {
    // A failed creation leaves `type` null, so a later call tries again.
    type = create_type(spec);
    if (type == nullptr) return -1;
  }
  return add_to_module(module, name, reinterpret_cast<PyObject*>(type));
}

int add_to_module(PyObject* module, const char* name, PyObject* object) {
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    // Only a missing attribute starts a fresh list; any other lookup error is passed on.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
  }
  if (!PyList_Check(all.get())) {
    PyErr_SetString(PyExc_TypeError, "`__all__` must be a list");
    return -1;
  }
  Ref text = Ref::steal(PyUnicode_FromString(name));
  if (!text || PyList_Append(all.get(), text.get()) < 0) return -1;
  return PyModule_AddObjectRef(module, name, object);
}

}  // namespace tessary::py
