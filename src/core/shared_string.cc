#include "core/shared_string.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tavrin {

SharedString::SharedString(std::string_view text) {
  void* memory = std::malloc(sizeof(Data) + text.size());
  if (memory == nullptr) throw std::bad_alloc();
  uint64_t prefix = 0;
  for (size_t i = 0; i < 8; ++i) {
    prefix = (prefix << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  }
  data_ = new (memory) Data{{1}, text.size(), prefix};
  if (!text.empty()) std::memcpy(data_->bytes(), text.data(), text.size());
}

void SharedString::release() noexcept {
  if (data_ && data_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    data_->~Data();
    std::free(data_);
  }
  data_ = nullptr;
}

}  // namespace tavrin
