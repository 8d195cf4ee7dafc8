#pragma once
// Deeply nested queries recurse deeply: the recognizer, the builder and the checks each take
// one or more frames per level of nesting, up to their nesting bounds. A thread with a small
// stack (a Python thread after threading.stack_size(), a host's own worker thread) would
// overflow on a query near those bounds, so a call that may recurse that deep goes through
// `deep_stack::call`: it runs on the calling thread when enough stack is left there for the
// query at hand, and otherwise on a helper thread with a large stack while the caller waits.
#include <cstddef>
#include <functional>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tessary::deep_stack {

// How many times larger the frames of this build are than those of an optimised one: without
// optimisation, or with AddressSanitizer's guards around locals, the same query takes about ten
// times the stack.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
inline constexpr std::size_t kFrameScale = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr std::size_t kFrameScale = 10;
#else
inline constexpr std::size_t kFrameScale = 1;
#endif
#else
inline constexpr std::size_t kFrameScale = 1;
#endif

// Stack that parsing and validating a query at the nesting bounds may use, with ample room.
inline constexpr std::size_t kNeededBytes =
    kFrameScale == 1 ? std::size_t{2} << 20 : std::size_t{6} << 20;
// Stack size of the helper thread.
inline constexpr std::size_t kHelperBytes = std::size_t{16} << 20;

// Stack that parsing and validating `query` may use, with ample room; at most kNeededBytes.
// Every level of nesting is opened by a bracket or by the word CASE and takes under 2 KiB;
// besides, every byte may add a level to the query tree (an operator chain), which its readers
// walk in a few hundred bytes of stack. So a short text, or one with few brackets, needs far
// less than a query at the bounds.
std::size_t needed(std::string_view query) noexcept;

// Bytes of stack left on the calling thread below the caller's frame; SIZE_MAX when the
// thread's stack bounds cannot be read.
std::size_t remaining() noexcept;

// Runs `body` on a new thread with a stack of kHelperBytes and waits for it. An exception
// thrown by `body` is rethrown here; when the thread cannot be started, or cannot get memory
// for its thread-locals, std::bad_alloc is thrown without running `body`.
void run_on_helper(const std::function<void()>& body);

// Calls `f()`, which parses or validates `query`, on a stack with at least needed(query) left,
// and returns its result.
template <class F>
std::invoke_result_t<F&> call(std::string_view query, F&& f) {
  using R = std::invoke_result_t<F&>;
  // A large stack holds any query: the text is read only where the stack is small.
  const std::size_t left = remaining();
  if (left >= kNeededBytes || left >= needed(query)) return f();
  if constexpr (std::is_void_v<R>) {
    run_on_helper([&] { f(); });
  } else {
    std::optional<R> result;
    run_on_helper([&] { result.emplace(f()); });
    return std::move(*result);
  }
}

}  // namespace tessary::deep_stack
