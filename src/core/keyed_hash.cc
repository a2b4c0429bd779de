#include "core/keyed_hash.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace tavrin {
namespace {

KeyedHasher::Secrets secrets_from_os() {
  using Secrets = KeyedHasher::Secrets;
  Secrets secrets{};
  auto* bytes = reinterpret_cast<unsigned char*>(&secrets);
  size_t filled = 0;
  while (filled < sizeof(secrets)) {
    const ssize_t got = getrandom(bytes + filled, sizeof(secrets) - filled, 0);
    if (got >= 0) {
      filled += static_cast<size_t>(got);
    } else if (errno != EINTR) {
      // No random source (a kernel without getrandom, a sandbox refusing it).
      // The hash has no way to report an error, and secrets from the clock
      // and the process at least differ from run to run.
      const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
      const uint64_t salt =
          (uint64_t{static_cast<uint32_t>(getpid())} << 32) ^ reinterpret_cast<uintptr_t>(&secrets);
      secrets = Secrets{static_cast<uint64_t>(now), salt, static_cast<uint64_t>(now) * salt};
      break;
    }
  }
  return secrets;
}

}  // namespace

const KeyedHasher::Secrets KeyedHasher::kProcessSecrets = secrets_from_os();

}  // namespace tavrin
