/*
 * Builds reference-counted text in one malloc block holding a Data header and then the bytes;
 * release drops a reference and frees the block when the last one goes.
 */
#include "core/shared_string.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/byte_compare.h"

namespace tavrin {

SharedString::SharedString(std::string_view text) {
  void* memory = std::malloc(sizeof(Data) + text.size());
  if (memory == nullptr) throw std::bad_alloc();
  // The first eight bytes, big-endian and zero-padded, so these prefixes order as the bytes do.
  uint64_t prefix = load_up_to_8(text.data(), text.size() < 8 ? text.size() : 8);
  if constexpr (std::endian::native == std::endian::little) prefix = __builtin_bswap64(prefix);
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
