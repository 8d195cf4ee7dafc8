#include "bindings/py_gil.hpp"

#include <unistd.h>

#include <cxxabi.h>

namespace tessary::py {

namespace {

[[noreturn]] void sleep_until_the_process_ends() noexcept {
  for (;;) pause();
}

}  // namespace

void ReleasedGil::retake(PyThreadState* state) noexcept {
  // The interpreter itself tells this thread from the one shutting it down (which must go on
  // with the lock, e.g. freeing results as it clears the modules).
  try {
    PyEval_RestoreThread(state);
  } catch (abi::__forced_unwind&) {
    // The interpreter began shutting down while this thread waited for the lock and is ending
    // the thread. The unwinding stops here for good: a handler that never returns does not
    // drop the unwinding, which would abort the process.
    sleep_until_the_process_ends();
  }
}

}  // namespace tessary::py
