// Memory for the large chunks of arenas, mapped from the kernel with huge
// pages advised, and kept for a while after an arena lets go of it.
//
// Reading a large document touches tens of megabytes of fresh memory, and the
// kernel has to fault in and zero every page of it. A program that diffs
// large documents one after another reuses the chunks of the last one
// instead. Kept chunks are bounded in total size, marked free to the kernel
// (which may take their pages back under memory pressure) and unmapped once
// they have waited unused for a few seconds, checked whenever a chunk is
// taken or given back.
#pragma once

#include <cstddef>

namespace tavrin {

// A chunk of `size` bytes (a kept one of that size if there is one), or
// nullptr when the kernel refuses.
void* map_chunk(size_t size);
// Gives back a chunk from map_chunk, of the same size.
void unmap_chunk(void* memory, size_t size);

}  // namespace tavrin
