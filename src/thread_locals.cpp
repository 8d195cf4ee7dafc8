#include "thread_locals.hpp"

#include <link.h>
#include <pthread.h>

#include <cstddef>
#include <cstdlib>

// The C library's entry that returns the calling thread's instance of a thread-local of another
// object, allocating that object's block on first use (the x86-64 and AArch64 form).
struct TlsIndex {
  unsigned long module;
  unsigned long offset;
};
extern "C" void* __tls_get_addr(TlsIndex* index);

namespace tessary::thread_locals {
namespace {

// Objects whose block of thread-locals this thread does not have yet, gathered while the C
// library lists the loaded objects (under its lock, so nothing is allocated meanwhile).
struct Missing {
  static constexpr int kMost = 32;
  struct Block {
    std::size_t module;
    std::size_t bytes;
  };
  Block blocks[kMost];
  int count = 0;
};

int gather(dl_phdr_info* info, std::size_t, void* data) noexcept {
  Missing& missing = *static_cast<Missing*>(data);
  if (info->dlpi_tls_modid == 0 || info->dlpi_tls_data != nullptr) return 0;
  std::size_t bytes = 1;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& header = info->dlpi_phdr[i];
    if (header.p_type != PT_TLS) continue;
    bytes = header.p_memsz == 0 ? 1 : header.p_memsz;
    // The C library makes an alignment beyond malloc's own by allocating that much more.
    if (header.p_align > alignof(std::max_align_t)) bytes += header.p_align;
  }
  missing.blocks[missing.count++] = {info->dlpi_tls_modid, bytes};
  return missing.count == Missing::kMost ? 1 : 0;
}

// Far more than the records of the destructors of the module's thread-locals take.
constexpr std::size_t kDestructorRoom = std::size_t{16} << 10;

}  // namespace

bool reserve() noexcept {
  // A block once allocated is no longer listed; the bound on the rounds only guards against a
  // C library that would list it still.
  for (int round = 0; round < 16; ++round) {
    Missing missing;
    dl_iterate_phdr(gather, &missing);
    if (missing.count == 0) break;
    for (int i = 0; i < missing.count; ++i) {
      // The C library takes the block from malloc: a chunk of its size, freed just before, waits
      // in this thread's own cache of freed chunks, so that allocation cannot fail once the
      // chunk could be had.
      void* room = std::malloc(missing.blocks[i].bytes);
      if (room == nullptr) return false;
      std::free(room);
      TlsIndex index{static_cast<unsigned long>(missing.blocks[i].module), 0};
      __tls_get_addr(&index);
    }
  }
  // Room for the destructors' records, given back to the heap just before they are made.
  void* room = std::malloc(kDestructorRoom);
  if (room == nullptr) return false;
  std::free(room);
  touch_arena_spare();
  touch_token_spare();
  touch_recognizer_state();
  return true;
}

bool ready() noexcept {
  struct Key {
    pthread_key_t key{};
    bool made = pthread_key_create(&key, nullptr) == 0;
  };
  static const Key key;
  if (key.made && pthread_getspecific(key.key) != nullptr) return true;
  if (!reserve()) return false;
  // Without the key, or room for its value, the next call reserves again: slower, no less sound.
  if (key.made) pthread_setspecific(key.key, &key);
  return true;
}

}  // namespace tessary::thread_locals
