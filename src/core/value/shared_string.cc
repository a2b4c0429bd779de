#include "core/value/shared_string.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/value/arena.h"
#include "core/text/byte_compare.h"

namespace tavrin {

SharedString::SharedString(std::string_view text) {
  void* memory = std::malloc(sizeof(Data) + text.size());
  if (memory == nullptr) throw std::bad_alloc();
  data_ = make_data(memory, text);
}

SharedString SharedString::in_arena(Arena& arena, std::string_view text) {
  SharedString s;
  s.data_ = make_data(arena.allocate(sizeof(Data) + text.size()), text);
  return s;
}

SharedString::Data* SharedString::make_data(void* memory, std::string_view text) noexcept {
  Data* data = new (memory) Data{{1}, text.size(), ordered_prefix(text)};
  if (!text.empty()) std::memcpy(data->bytes(), text.data(), text.size());
  return data;
}

void SharedString::release() noexcept {
  if (data_ && data_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    data_->~Data();
    std::free(data_);
  }
  data_ = nullptr;
}

}  // namespace tavrin
