#include "core/shared_string.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tavrin {

SharedString::SharedString(std::string_view text) {
  void* memory = std::malloc(sizeof(Data) + text.size());
  if (memory == nullptr) throw std::bad_alloc();
  data_ = new (memory) Data{{1}, text.size()};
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
