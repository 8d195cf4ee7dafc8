#include "batch/page_holds.hpp"

#include <algorithm>
#include <limits>
#include <new>

namespace tessary::batch {

PageHolds::PageHolds(unsigned char* block, std::size_t bytes, std::size_t unit, std::size_t count,
                     std::size_t stride, GiveBack give_back)
    : block_(block),
      bytes_(bytes),
      unit_(unit),
      stride_(stride),
      slots_end_(count * stride),
      give_back_(give_back) {
  const std::size_t units = (bytes + unit - 1) / unit;
  // A unit has at most unit / stride + 2 slots in it, and the tail.
  if (unit / stride + 3 > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  holders_ = std::make_unique<std::atomic<std::uint32_t>[]>(units);
  for (std::size_t u = 0; u < units; ++u) {
    const std::size_t begin = u * unit;
    const std::size_t end = std::min(begin + unit, bytes);
    std::size_t holders = 0;
    if (begin < slots_end_) {
      holders += (std::min(end, slots_end_) - 1) / stride - begin / stride + 1;
    }
    if (end > slots_end_) ++holders;
    holders_[u].store(static_cast<std::uint32_t>(holders), std::memory_order_relaxed);
  }
}

void PageHolds::release_slot(std::size_t i) noexcept { release(i * stride_, (i + 1) * stride_); }

void PageHolds::release_tail() noexcept { release(slots_end_, bytes_); }

void PageHolds::release(std::size_t begin, std::size_t end) noexcept {
  for (std::size_t u = begin / unit_; u <= (end - 1) / unit_; ++u) {
    // Acquire and release: whatever the other holders wrote in the unit is done before it goes.
    if (holders_[u].fetch_sub(1, std::memory_order_acq_rel) != 1) continue;
    const std::size_t start = u * unit_;
    give_back_(block_ + start, std::min(unit_, bytes_ - start));
  }
}

}  // namespace tessary::batch
