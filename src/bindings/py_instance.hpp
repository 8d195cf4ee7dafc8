#pragma once
// The layout of instances that hold one C++ value, their allocation and deallocation, and the
// borrow flags that keep a value from being changed while it is read.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace tessary::py {

// Per-instance borrow state: 0 free, > 0 the number of shared borrows, -1 exclusively borrowed.
struct BorrowFlag {
  std::intptr_t state = 0;
};

// Shared borrow for a call that only reads the instance. Check `ok()`: when false, RuntimeError
// "Already mutably borrowed" is set.
class SharedBorrow {
 public:
  explicit SharedBorrow(BorrowFlag& flag) noexcept;
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  ~SharedBorrow() {
    if (flag_ != nullptr) --flag_->state;
  }
  bool ok() const noexcept { return flag_ != nullptr; }

 private:
  BorrowFlag* flag_ = nullptr;
};

// Exclusive borrow for a call that changes the instance. Check `ok()`: when false, RuntimeError
// "Already borrowed" is set.
class ExclusiveBorrow {
 public:
  explicit ExclusiveBorrow(BorrowFlag& flag) noexcept;
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ~ExclusiveBorrow() {
    if (flag_ != nullptr) flag_->state = 0;
  }
  bool ok() const noexcept { return flag_ != nullptr; }

 private:
  BorrowFlag* flag_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Instances

// Layout of every instance of the module's classes: the object header, the borrow flag and the
// owned value.
template <class T>
struct Instance {
  PyObject_HEAD BorrowFlag borrow;
  T value;
};

template <class T>
Instance<T>* instance(PyObject* self) noexcept {
  return reinterpret_cast<Instance<T>*>(self);
}

// A new instance of `type` holding `value` (moved in). Null with a Python error set when the
// object cannot be allocated; an exception from constructing the value propagates (to the entry
// wrapper) after the object is freed.
template <class T>
PyObject* new_instance(PyTypeObject* type, T&& value) {
  using V = std::remove_cvref_t<T>;
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  auto* inst = instance<V>(self);
  new (&inst->borrow) BorrowFlag{};
  try {
    new (&inst->value) V(std::forward<T>(value));
  } catch (...) {
    // The value never existed: free the bare object (and the type reference it holds).
    type->tp_free(self);
    Py_DECREF(type);
    throw;
  }
  return self;
}

// A new instance of `type` holding `value` (moved in, without throwing), built in `memory`:
// sizeof(Instance<T>) bytes, aligned for any type, that the caller provides. The object is
// never handed to tp_free: its type's tp_dealloc must know such objects and let go of their
// memory in its own way.
template <class T>
PyObject* new_instance_in(void* memory, PyTypeObject* type, T&& value) noexcept {
  using V = std::remove_cvref_t<T>;
  static_assert(std::is_nothrow_constructible_v<V, T&&>);
  PyObject* self = PyObject_Init(static_cast<PyObject*>(memory), type);
  auto* inst = instance<V>(self);
  new (&inst->borrow) BorrowFlag{};
  new (&inst->value) V(std::forward<T>(value));
  return self;
}

// tp_dealloc of Instance<T>: destroys the value, frees the object and drops the heap type.
template <class T>
void dealloc_instance(PyObject* self) noexcept {
  PyTypeObject* type = Py_TYPE(self);
  instance<T>(self)->value.~T();
  type->tp_free(self);
  Py_DECREF(type);
}

}  // namespace tessary::py
