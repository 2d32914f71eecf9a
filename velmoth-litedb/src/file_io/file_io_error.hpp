#pragma once
// The error of document operations and index maintenance.

#include <string>
#include <variant>

#include <velmoth_litedb/bson/value.hpp>

namespace velmoth_litedb::file_io {

struct FileIoError {
  struct Eval {
    std::string message;
  };
  struct InvalidIndexKeyType {};
  struct IndexKeySizeExceeded {};
  struct DuplicatedIndexKey {
    std::string index;
    bson::BsonValue key;
  };
  struct IndexAlreadyExists {
    std::string name;
  };
  struct InvalidFieldType {
    std::string field;
    bson::BsonValue value;
  };
  /// Links of an index that run in a circle or name missing nodes.
  struct DamagedIndex {
    std::string message;
  };
  /// An index asked for under a name or on an expression no index may
  /// have; a fault of the calling code, which passes constants.
  struct InvalidIndexDefinition {
    std::string message;
  };
  using Kind = std::variant<Eval, InvalidIndexKeyType, IndexKeySizeExceeded, DuplicatedIndexKey, IndexAlreadyExists,
                            InvalidFieldType, DamagedIndex, InvalidIndexDefinition>;
  Kind kind;

  template <class T>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<T>(kind);
  }
  /// The diagnostic form: `Eval("...")`, `DuplicatedIndexKey { index: "_id",
  /// key: Int32(7) }`, ...
  [[nodiscard]] std::string to_string() const;
};

}  // namespace velmoth_litedb::file_io
