/*
 * Creates string headers followed by their bytes, either on the malloc heap for SharedString or in
 * an arena for ArenaString. A SharedString frees its storage when the last reference goes.
 */
#include "core/value/shared_string.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/text/byte_compare.h"
#include "core/value/arena.h"

namespace tavrin {

detail::StringData* detail::StringData::make(void* memory, std::string_view text) noexcept {
  // The count starts at 1 for the handle being made; arena strings carry the field unused.
  StringData* data = new (memory) StringData{{1}, text.size(), ordered_prefix(text)};
  if (!text.empty()) std::memcpy(data->bytes(), text.data(), text.size());
  return data;
}

SharedString::SharedString(std::string_view text) {
  void* memory = std::malloc(sizeof(detail::StringData) + text.size());
  if (memory == nullptr) throw std::bad_alloc();
  data_ = detail::StringData::make(memory, text);
}

void SharedString::release() noexcept {
  // The acq_rel decrement makes the thread dropping the last reference see the other holders'
  // earlier accesses before it frees.
  if (data_ && data_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    data_->~StringData();
    std::free(data_);
  }
  // The handle is null afterwards whether or not it freed anything.
  data_ = nullptr;
}

ArenaString ArenaString::make(Arena& arena, std::string_view text) {
  void* memory = arena.allocate(sizeof(detail::StringData) + text.size());
  return ArenaString(detail::StringData::make(memory, text));
}

}  // namespace tavrin
