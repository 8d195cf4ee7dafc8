#pragma once
// The thread-locals of a shared object loaded at run time (this module, the C++ runtime) are
// not made with a new thread: the C library allocates a thread's block of them on its first
// touch, and when that allocation fails it ends the process. Every thread that runs the module's
// code calls `ready` before anything else (the entries from Python, the threads the module
// starts) and gives up its work when it returns false.
namespace tessary::thread_locals {

// True once `reserve` has succeeded on the calling thread, which it calls the first time (and
// again after a failure). Remembered in a key of the thread library, whose record in the thread
// needs no allocation, and not in a thread-local of the module, which it is there to make.
bool ready() noexcept;

// Allocates, for the calling thread, every block of thread-locals that the loaded objects have
// and that this thread does not have yet, each only once memory for it has been seen to be
// there. False when memory for one of them was lacking: the calling thread must then not touch
// thread-locals of this module or throw an exception, and should end.
bool reserve() noexcept;

// The module's thread-locals that have destructors: the first touch on a thread registers the
// destructor with the C library, which allocates for it and ends the process when it cannot.
// `reserve` touches them, where memory has just been seen to be there; each is touched by a
// function beside it.
void touch_arena_spare() noexcept;
void touch_token_spare() noexcept;
void touch_recognizer_state() noexcept;

}  // namespace tessary::thread_locals
