#include <platform/os/exchange.hpp>

#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_EXCHANGE

#include <cerrno>

namespace platform::os {

int exchange_entries(const std::filesystem::path& a, const std::filesystem::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

bool exchange_unsupported(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP; }

}  // namespace platform::os
