// The pages of a batch's block go back as soon as no result uses them: the holds on each unit
// against a model of which slots touch it, in orders that leave units partly used, from many
// threads; and a real block, where the kept results and the caller's room beside them stay
// whole while the rest of the block is no longer resident.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "batch/page_holds.hpp"
#include "batch/result_store.hpp"

namespace tessary::batch {
namespace {

// What the holds gave back: the start offset of each unit given back, and its length.
std::mutex g_given_mutex;
const unsigned char* g_base = nullptr;
std::map<std::size_t, std::size_t> g_given;
std::size_t g_given_twice = 0;

void record_give_back(void* start, std::size_t bytes) noexcept {
  std::lock_guard lock(g_given_mutex);
  const auto offset = static_cast<std::size_t>(static_cast<unsigned char*>(start) - g_base);
  g_given_twice += !g_given.emplace(offset, bytes).second;
}

struct Geometry {
  const char* name;
  std::size_t unit;
  std::size_t stride;
  std::size_t count;
  std::size_t tail;
};

// Slots that straddle units, slots that fill units exactly, slots wider than a unit, and a
// tail that shares its first unit with the last slots or starts a unit of its own.
const Geometry kGeometries[] = {
    {"straddling", 4096, 144, 300, 300},        {"aligned", 4096, 128, 96, 4096},
    {"one per unit", 4096, 4096, 5, 100},       {"wider than a unit", 4096, 10000, 7, 7},
    {"huge units", 2 << 20, 176, 40000, 40000},
};

// The units that each holder uses, worked out byte by byte: slot i is holder i, the tail is
// holder count.
std::vector<std::set<std::size_t>> model_units(const Geometry& g) {
  const std::size_t bytes = g.count * g.stride + g.tail;
  std::vector<std::set<std::size_t>> units(g.count + 1);
  for (std::size_t byte = 0; byte < bytes; ++byte) {
    units[std::min(byte / g.stride, g.count)].insert(byte / g.unit);
  }
  return units;
}

// Orders of release of count + 1 holders (the tail is holder count).
std::vector<std::pair<const char*, std::vector<std::size_t>>> orders(std::size_t count) {
  std::vector<std::size_t> forward(count + 1);
  for (std::size_t i = 0; i <= count; ++i) forward[i] = i;
  // The slots from the last, then the tail.
  std::vector<std::size_t> reverse(forward.rbegin() + 1, forward.rend());
  reverse.push_back(count);
  // Every other slot first: each unit is left partly used until the second pass.
  std::vector<std::size_t> interleaved;
  for (std::size_t start : {1, 0}) {
    for (std::size_t i = start; i <= count; i += 2) interleaved.push_back(i);
  }
  std::vector<std::size_t> shuffled = forward;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(12345));
  // The tail first, then the slots from the last.
  std::vector<std::size_t> tail_first(forward.rbegin(), forward.rend());
  return {{"forward", forward},
          {"reverse", reverse},
          {"interleaved", interleaved},
          {"shuffled", shuffled},
          {"tail first", tail_first}};
}

TEST(PageHolds, AUnitGoesBackExactlyWhenItsLastHolderLetsGo) {
  for (const Geometry& g : kGeometries) {
    const auto units_of = model_units(g);
    const std::size_t bytes = g.count * g.stride + g.tail;
    const std::size_t units = (bytes + g.unit - 1) / g.unit;
    for (const auto& [order_name, order] : orders(g.count)) {
      SCOPED_TRACE(std::string(g.name) + ", " + order_name);
      const auto block = std::make_unique_for_overwrite<unsigned char[]>(bytes);  // not touched
      g_base = block.get();
      g_given.clear();
      g_given_twice = 0;
      PageHolds holds(block.get(), bytes, g.unit, g.count, g.stride, record_give_back);
      std::vector<std::size_t> remaining(units);
      for (const auto& used : units_of) {
        for (std::size_t u : used) ++remaining[u];
      }
      std::map<std::size_t, std::size_t> expected;
      for (std::size_t step = 0; step < order.size(); ++step) {
        const std::size_t holder = order[step];
        if (holder == g.count) {
          holds.release_tail();
        } else {
          holds.release_slot(holder);
        }
        for (std::size_t u : units_of[holder]) {
          if (--remaining[u] == 0)
            expected.emplace(u * g.unit, std::min(g.unit, bytes - u * g.unit));
        }
        ASSERT_EQ(g_given, expected) << "after releasing holder " << holder << " at step " << step;
      }
      EXPECT_EQ(g_given.size(), units);
      EXPECT_EQ(g_given_twice, 0u);
    }
  }
}

TEST(PageHolds, ThreadsReleasingAtOnceGiveEachUnitBackOnce) {
  constexpr std::size_t kCount = 200000;
  constexpr std::size_t kStride = 144;
  constexpr std::size_t kUnit = 4096;
  constexpr std::size_t kThreads = 8;
  const std::size_t bytes = kCount * kStride + kCount;
  const auto block = std::make_unique_for_overwrite<unsigned char[]>(bytes);  // not touched
  g_base = block.get();
  g_given.clear();
  g_given_twice = 0;
  PageHolds holds(block.get(), bytes, kUnit, kCount, kStride, record_give_back);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    // Thread t releases every slot whose index is t modulo the thread count: neighbours on
    // other threads, so that the threads meet on every unit.
    threads.emplace_back([&holds, t] {
      for (std::size_t i = t; i < kCount; i += kThreads) holds.release_slot(i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Only the units that the tail uses are left.
  const std::size_t tail_units = (bytes - 1) / kUnit - (kCount * kStride) / kUnit + 1;
  EXPECT_EQ(g_given.size(), (bytes + kUnit - 1) / kUnit - tail_units);
  holds.release_tail();
  EXPECT_EQ(g_given.size(), (bytes + kUnit - 1) / kUnit);
  EXPECT_EQ(g_given_twice, 0u);
}

// Whether the page at `address` is mapped, and resident, in this process.
enum class Page { Unmapped, NotResident, Resident };
Page page_state(const void* address) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) / page * page);
  unsigned char resident = 0;
  if (mincore(start, 1, &resident) != 0) {
    EXPECT_EQ(errno, ENOMEM);
    return Page::Unmapped;
  }
  return (resident & 1) != 0 ? Page::Resident : Page::NotResident;
}

std::string text_of(std::size_t i) { return "the fixed query of result " + std::to_string(i); }

TEST(ResultSlots, KeptResultsStayWholeWhileTheRestOfTheBlockGoesBack) {
  constexpr std::size_t kCount = 200000;  // a block of some huge pages
  constexpr std::size_t kExtra = 40;
  const std::vector<std::size_t> kept = {0, 777, kCount / 2, kCount - 1};
  for (const auto& [order_name, order] : orders(kCount - 1)) {  // slot indices 0..kCount-1
    SCOPED_TRACE(order_name);
    std::vector<ResultBox> results;
    std::vector<unsigned char*> extras;
    {
      ResultSlots slots(kCount, kExtra);
      for (std::size_t i = 0; i < kCount; ++i) {
        slots.emplace(i, [i] {
          ValidationResult result;
          result.is_valid = i % 3 == 0;
          result.fixed_query = text_of(i);
          return result;
        });
      }
      for (std::size_t i = 0; i < kCount; ++i) {
        results.push_back(slots.take(i));
        extras.push_back(static_cast<unsigned char*>(slots.extra(i)));
        std::memset(extras.back(), static_cast<int>(i % 251) + 1, kExtra);
      }
    }  // the slots object goes first, as in a batch
    for (std::size_t i : order) {
      if (std::find(kept.begin(), kept.end(), i) == kept.end()) results[i].reset();
    }
    for (std::size_t i : kept) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(results[i]);
      EXPECT_EQ(results[i]->is_valid, i % 3 == 0);
      EXPECT_EQ(results[i]->fixed_query, text_of(i));
      for (std::size_t b = 0; b < kExtra; ++b) ASSERT_EQ(extras[i][b], i % 251 + 1);
    }
    // Far from every kept slot, the block is no longer resident; it is still mapped.
    for (std::size_t i : {kCount / 4, kCount * 3 / 4}) {
      EXPECT_EQ(page_state(extras[i]), Page::NotResident) << i;
    }
    for (std::size_t i : kept) results[i].reset();
    EXPECT_EQ(page_state(extras[kCount / 2]), Page::Unmapped);
  }
}

}  // namespace
}  // namespace tessary::batch
