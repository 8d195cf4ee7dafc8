#include "deep_stack.hpp"

#include <pthread.h>

#include <cstdint>
#include <exception>
#include <limits>

#include "thread_locals.hpp"

namespace tessary::deep_stack {
namespace {

// The parts of needed(): a fixed share for the frames every query takes, a share per level of
// nesting a text may open and a share per byte for the depth of its tree. Each is about twice
// the most that was measured.
constexpr std::size_t kBaseBytes = (std::size_t{64} << 10) * kFrameScale;
constexpr std::size_t kLevelBytes = (std::size_t{4} << 10) * kFrameScale;
constexpr std::size_t kByteBytes = 256 * kFrameScale;

// Lowest usable address of this thread's stack (above its guard area), or 0 when unknown.
std::uintptr_t read_stack_floor() noexcept {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* base = nullptr;
  std::size_t size = 0;
  std::size_t guard = 0;
  std::uintptr_t floor = 0;
  if (pthread_attr_getstack(&attr, &base, &size) == 0) {
    if (pthread_attr_getguardsize(&attr, &guard) != 0) guard = 0;
    floor = reinterpret_cast<std::uintptr_t>(base) + guard;
  }
  pthread_attr_destroy(&attr);
  return floor;
}

constexpr bool is_case(std::string_view text, std::size_t i) noexcept {
  constexpr std::string_view kWord = "case";
  if (text.size() - i < kWord.size()) return false;
  for (std::size_t k = 0; k < kWord.size(); ++k) {
    if ((text[i + k] | 0x20) != kWord[k]) return false;
  }
  return true;
}

struct Job {
  const std::function<void()>* body;
  std::exception_ptr failure;
  bool ran = false;
};

void* run_job(void* arg) noexcept {
  Job* job = static_cast<Job*>(arg);
  // Without its thread-locals the body could not run here; the caller reports the lack.
  if (!thread_locals::ready()) return nullptr;
  job->ran = true;
  try {
    (*job->body)();
  } catch (...) {
    job->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

std::size_t needed(std::string_view query) noexcept {
  if (query.size() >= (kNeededBytes - kBaseBytes) / kByteBytes) return kNeededBytes;
  // Counted wherever they stand, in strings and comments too: more levels than the query can
  // open only ask for more stack than it needs.
  std::size_t levels = 0;
  for (std::size_t i = 0; i < query.size(); ++i) {
    const char c = query[i];
    if (c == '(' || c == '[' || c == '{' || ((c | 0x20) == 'c' && is_case(query, i))) ++levels;
  }
  const std::size_t bytes = kBaseBytes + levels * kLevelBytes + query.size() * kByteBytes;
  return bytes < kNeededBytes ? bytes : kNeededBytes;
}

std::size_t remaining() noexcept {
  // Read once per thread: the bounds of a thread's stack do not change.
  thread_local const std::uintptr_t floor = read_stack_floor();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (floor == 0 || here <= floor) return floor == 0 ? std::numeric_limits<std::size_t>::max() : 0;
  return here - floor;
}

void run_on_helper(const std::function<void()>& body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) throw std::bad_alloc();
  Job job{&body, nullptr};
  pthread_t thread;
  int rc = pthread_attr_setstacksize(&attr, kHelperBytes);
  if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  // No thread (out of memory, or of the threads this process may have): the query does not
  // fit on the caller's stack either.
  if (rc != 0) throw std::bad_alloc();
  pthread_join(thread, nullptr);
  if (!job.ran) throw std::bad_alloc();
  if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace tessary::deep_stack
