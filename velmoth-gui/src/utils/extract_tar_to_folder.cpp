#include <orvandel/utils/extract_tar_to_folder.hpp>

#include <system_error>

#include <fmt/format.h>

#include <platform/unity_installer/unity_installer.hpp>
#include <support/error/error.hpp>

namespace orvandel::utils {

std::expected<void, records::CommandError> extract_tar_to_folder(const std::filesystem::path& archive,
                                                                 const std::filesystem::path& destination,
                                                                 const std::function<bool()>& stop) {
  std::error_code ec;
  std::filesystem::create_directories(destination, ec);
  if (ec) {
    return std::unexpected(records::CommandError::from_error(
        support::error::IoError::from_code(ec, fmt::format("could not create {}", destination.string()))));
  }
  if (auto unpacked = platform::unity_installer::unpack_archive(archive, destination, stop); !unpacked) {
    return std::unexpected(records::CommandError::from_error(unpacked.error()));
  }
  return {};
}

}  // namespace orvandel::utils
