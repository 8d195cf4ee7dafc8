#pragma once
// Memory for the large blocks of one batch, mapped from the system directly so that it goes
// back whole when the block is unmapped, whatever the heaps hold.
//
// A block of some megabytes is asked for in huge pages where the system offers them: the
// threads of a batch then fill it with a handful of page faults instead of one per 4 KiB page.
// Page faults taken by many threads of one process at once are what a batch on threads pays
// for and separate processes do not (they share the process's memory map), and on some
// virtual machines each fault costs many microseconds.
#include <cstddef>

namespace tessary::batch {

// A zero-filled block of at least `bytes` bytes (not 0). Throws std::bad_alloc.
void* map_block(std::size_t bytes);

// Unmaps a block from map_block with the same `bytes`.
void unmap_block(void* block, std::size_t bytes) noexcept;

// The length of the mapping that map_block makes for `bytes`: all of it may be used.
std::size_t mapped_size(std::size_t bytes) noexcept;

// The unit in which parts of such a block go back to the system before the whole: a huge page
// for a block mapped in huge pages (giving back part of one would split it and free nothing),
// else a run of pages, so that freeing a block piece by piece takes few system calls.
std::size_t give_back_unit(std::size_t bytes) noexcept;

// Gives the pages of [start, start + bytes) of a mapped block back to the system at once; they
// read as zeros if touched again. `start` and `bytes` are multiples of the page size.
void give_back_pages(void* start, std::size_t bytes) noexcept;

}  // namespace tessary::batch
