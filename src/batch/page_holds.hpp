#pragma once
// The holds on the pages of one mapped block of slots, so that the parts of the block that
// nothing uses any more go back to the system while the rest of it lives on.
//
// The block is cut into units of whole pages (see give_back_unit). Its first `count` * `stride`
// bytes are `count` slots of `stride` bytes, each held by its own holder; the bytes after them
// (the tail) are held by one more holder. A unit's count is the number of holders that use some
// byte of it; when its last holder lets go, the unit goes back at once. A unit shared by two
// slots, or by a slot and the tail, therefore stays until both have let go.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessary::batch {

class PageHolds {
 public:
  // Gives back [start, start + bytes) of the block: give_back_pages, or a test's stand-in.
  using GiveBack = void (*)(void* start, std::size_t bytes) noexcept;

  // The holds on `block` of `bytes` bytes (the whole mapping), cut into units of `unit` bytes
  // (the last one may be shorter), with `count` slots of `stride` bytes (not 0) from its start
  // and a tail after them (`count` * `stride` < `bytes`). Throws std::bad_alloc.
  PageHolds(unsigned char* block, std::size_t bytes, std::size_t unit, std::size_t count,
            std::size_t stride, GiveBack give_back);

  // Slot i lets go of its units. Once per slot; safe from many threads at once.
  void release_slot(std::size_t i) noexcept;
  // The tail lets go of its units. Once.
  void release_tail() noexcept;

 private:
  // Lets go of the units that hold a byte of [begin, end) (not empty).
  void release(std::size_t begin, std::size_t end) noexcept;

  unsigned char* block_;
  std::size_t bytes_;
  std::size_t unit_;
  std::size_t stride_;
  std::size_t slots_end_;  // where the tail begins
  GiveBack give_back_;
  std::unique_ptr<std::atomic<std::uint32_t>[]> holders_;  // per unit
};

}  // namespace tessary::batch
