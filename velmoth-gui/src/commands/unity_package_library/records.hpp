#pragma once
// The records of the Unity package library and the text of its file.
//
// The file is a JSON array of items, pretty-printed with two spaces and no
// line break at the end ("[]" when empty):
//
//   [
//     {
//       "id": "<uuid>",
//       "name": "Shader Pack",
//       "addedAt": 1700000000000,
//       "versions": [
//         {
//           "id": "<uuid>",
//           "version": "1",
//           "fileName": "Shader Pack.unitypackage",
//           "sizeBytes": 1024,
//           "addedAt": 1700000000000
//         }
//       ],
//       "currentVersionId": "<uuid>",
//       "source": null
//     }
//   ]
//
// Reading is tolerant: anything that is not such an array reads as no
// items, and an element that does not read is dropped whole. An element in
// the older flat form (no `versions`; `fileName` and `sizeBytes` on the
// item) becomes an item with one version whose id is the item's.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/value.hpp>

namespace orvandel::commands::unity_package_library {

/// One stored `.unitypackage` file of an item.
struct UnityPackageLibraryVersion {
  std::string id;
  /// The label shown to the user.
  std::string version;
  /// One path component: the stored file's name inside the item's folder.
  std::string file_name;
  std::uint64_t size_bytes = 0;
  /// Milliseconds since 1970-01-01T00:00:00Z.
  std::int64_t added_at = 0;

  /// {"id","version","fileName","sizeBytes","addedAt"}, in that order.
  [[nodiscard]] support::json::Value serialize() const;
  /// The five keys with their types (other keys ignored); none otherwise.
  [[nodiscard]] static std::optional<UnityPackageLibraryVersion> deserialize(const support::json::Value& value);

  friend bool operator==(const UnityPackageLibraryVersion&, const UnityPackageLibraryVersion&) = default;
};

/// One package of the library. `current_version_id` need not name one of
/// `versions`: the operations that need the current version check it.
struct UnityPackageLibraryItem {
  /// Also the name of the item's folder in the storage folder.
  std::string id;
  std::string name;
  /// Milliseconds since 1970-01-01T00:00:00Z.
  std::int64_t added_at = 0;
  std::vector<UnityPackageLibraryVersion> versions;
  std::string current_version_id;
  /// The user's note of where the package came from; written as null when none.
  std::optional<std::string> source;

  /// The first version with this id, or null.
  [[nodiscard]] const UnityPackageLibraryVersion* find_version(std::string_view version_id) const;
  /// The version `current_version_id` names, or null.
  [[nodiscard]] const UnityPackageLibraryVersion* current_version() const;

  /// {"id","name","addedAt","versions","currentVersionId","source"}, in that
  /// order; the form of the file and of every reply that carries items.
  [[nodiscard]] support::json::Value serialize() const;
  /// An item object in the current form (`source` may be missing); none
  /// when a key is missing or of another type, or a version does not read.
  [[nodiscard]] static std::optional<UnityPackageLibraryItem> deserialize(const support::json::Value& value);

  friend bool operator==(const UnityPackageLibraryItem&, const UnityPackageLibraryItem&) = default;
};

/// What the library file held.
struct UnityPackageLibrary {
  std::vector<UnityPackageLibraryItem> items;
  /// The file exists but did not read in full: it is no such array, or
  /// elements were dropped. A save copies it aside first.
  bool damaged = false;
};

/// The file text of `items`.
[[nodiscard]] std::string serialize_unity_package_library(std::span<const UnityPackageLibraryItem> items);

/// The items of a file text, flat elements converted; never fails.
[[nodiscard]] UnityPackageLibrary parse_unity_package_library(std::string_view text);

/// The first item with this id (exact comparison), or null.
[[nodiscard]] UnityPackageLibraryItem* find_item(std::vector<UnityPackageLibraryItem>& items, std::string_view id);
[[nodiscard]] const UnityPackageLibraryItem* find_item(std::span<const UnityPackageLibraryItem> items,
                                                       std::string_view id);

}  // namespace orvandel::commands::unity_package_library
