/*
 * Takes shared or exclusive borrows of an instance's flag. When the state forbids the borrow,
 * RuntimeError is set and flag_ stays null, so the destructor undoes only a borrow that was
 * actually taken.
 */
#include "bindings/py_instance.hpp"

namespace tessary::py {

SharedBorrow::SharedBorrow(BorrowFlag& flag) noexcept {
  if (flag.state < 0) {
    PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
    return;
  }
  ++flag.state;
  flag_ = &flag;
}

ExclusiveBorrow::ExclusiveBorrow(BorrowFlag& flag) noexcept {
  if (flag.state != 0) {
    PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
    return;
  }
  flag.state = -1;
  flag_ = &flag;
}

}  // namespace tessary::py
