#pragma once
// Inserting, replacing and deleting documents of the in-memory database,
// keeping every index of the collection in step.

#include <cstddef>
#include <expected>
#include <string_view>
#include <vector>

#include <velmoth_litedb/file_io/database_file.hpp>
#include <velmoth_litedb/file_io/file_io_error.hpp>

namespace velmoth_litedb::file_io {

/// The distinct keys an index takes from a document, in order of first
/// appearance.
[[nodiscard]] std::expected<std::vector<BsonValue>, FileIoError> index_keys(const BsonDocument& document,
                                                                            const CollectionIndex& index);

/// Stores the documents (an `_id` ObjectId is added where missing), creating
/// the collection when needed; the number stored, or the first failure. A
/// document that fails is not kept.
[[nodiscard]] std::expected<std::size_t, FileIoError> insert_documents(DatabaseFile& file, std::string_view collection,
                                                                       std::vector<BsonDocument> documents);

/// Replaces the stored documents of the same `_id`; documents whose `_id` is
/// not stored are skipped. The number replaced, or the first failure.
[[nodiscard]] std::expected<std::size_t, FileIoError> update_documents(DatabaseFile& file, std::string_view collection,
                                                                       std::vector<BsonDocument> documents);

/// Removes the documents of these `_id`s; missing ones are ignored.
void delete_documents(DatabaseFile& file, std::string_view collection, const std::vector<BsonValue>& ids);

/// The field's value as a document, replacing another value or inserting an
/// empty document.
bson::BsonDocument& as_document_mut(bson::DocumentEntry entry);

}  // namespace velmoth_litedb::file_io

namespace velmoth_litedb::file_io {

/// Sets ordinal comparison (culture 127, options 0x40000000); when that
/// changed the collation, every index but `_id` is dropped.
void ensure_ordinal_collation(DatabaseFile& file);

/// Whether an index may be called `name`: its bytes, each read as the
/// Latin-1 character of that code, are letters, digits, "$" or "_", and the
/// first is not a digit.
[[nodiscard]] bool is_index_name(std::string_view name);

/// Makes sure the collection has the index `name` on `expression`, creating
/// the collection and building the index from the stored documents when
/// needed. An index of that name on another expression is refused, and so,
/// before anything changes, are a name `is_index_name` refuses and an
/// expression that reads no field of the document, is not immutable (a
/// parameter) or whose text does not parse back into it (the file keeps
/// only the text).
[[nodiscard]] std::expected<void, FileIoError> ensure_index(DatabaseFile& file, std::string_view collection,
                                                            std::string_view name, BsonExpression expression,
                                                            bool unique);

}  // namespace velmoth_litedb::file_io
