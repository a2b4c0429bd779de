/*
 * Checks that a chunk given back with unmap_chunk is handed out again, once, by the next map_chunk
 * of the same size, while other sizes get other memory.
 */
#include "core/chunk_cache.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tavrin {
namespace {

// 4 MiB.
constexpr size_t kChunk = size_t{4} << 20;

TEST(ChunkCacheTest, AChunkGivenBackIsTakenAgainForItsSize) {
  char* first = static_cast<char*>(map_chunk(kChunk));
  ASSERT_NE(first, nullptr);
  // The whole chunk is written so its pages are in use before it is given back.
  std::memset(first, 0xab, kChunk);
  unmap_chunk(first, kChunk);

  char* other_size = static_cast<char*>(map_chunk(kChunk * 2));
  ASSERT_NE(other_size, nullptr);
  EXPECT_NE(other_size, first);
  char* again = static_cast<char*>(map_chunk(kChunk));
  EXPECT_EQ(again, first);
  // The kept chunk was already taken, so a second request needs new memory.
  char* fresh = static_cast<char*>(map_chunk(kChunk));
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, first);

  // Kept memory stays usable whether or not the kernel took its pages back.
  std::memset(again, 0x5a, kChunk);
  EXPECT_EQ(again[kChunk - 1], 0x5a);
  // Every chunk still held goes back at the end.
  for (auto [memory, size] : {std::pair{again, kChunk}, std::pair{fresh, kChunk},
                              std::pair{other_size, kChunk * 2}}) {
    unmap_chunk(memory, size);
  }
}

}  // namespace
}  // namespace tavrin
