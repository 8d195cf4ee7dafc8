#pragma once
// The owning reference to a Python object that every entry of the module holds its objects in.
//
// Every function here expects the interpreter lock to be held.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tessary::py {

// Move-only owner of one strong reference (or of nothing). Every error path that drops a Ref
// releases its reference, so nothing leaks on early returns.
class Ref {
 public:
  Ref() noexcept = default;
  // Takes over a new reference (null allowed, e.g. the result of a failed API call).
  static Ref steal(PyObject* object) noexcept { return Ref(object); }
  // Takes a further reference to a borrowed object.
  static Ref borrow(PyObject* object) noexcept {
    Py_XINCREF(object);
    return Ref(object);
  }

  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      PyObject* old = object_;
      object_ = other.object_;
      other.object_ = nullptr;
      Py_XDECREF(old);
    }
    return *this;
  }
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const noexcept { return object_; }
  // Hands the reference to the caller; this owner becomes empty.
  [[nodiscard]] PyObject* release() noexcept {
    PyObject* object = object_;
    object_ = nullptr;
    return object;
  }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  explicit Ref(PyObject* object) noexcept : object_(object) {}
  PyObject* object_ = nullptr;
};

}  // namespace tessary::py
