// Loading and saving a project database of 10,000 records, timed against
// `cp` of the same file in the same run. Prints both times and their ratio.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <fmt/format.h>

#include <velmoth_litedb/expression/parser.hpp>
#include <velmoth_litedb/file_io/atomic_file.hpp>
#include <velmoth_litedb/file_io/database_file.hpp>
#include <velmoth_litedb/file_io/skip_list.hpp>

using namespace velmoth_litedb;
using namespace velmoth_litedb::file_io;

namespace {

// Appends a one-level node before the tail; records are added in key order.
void append_node(DatabaseFile& f, const CollectionIndex& index, bson::BsonValue key, ArenaKey document) {
  // Takes a slot from the index and links the new node in just before the tail. Nothing here
  // compares keys, so the caller must pass keys that never fall below the last one added. The
  // neighbours can be pointed at the node only after the insert, because its arena key does not
  // exist before that.
  IndexNode node = IndexNode::make(index.slot, 1, std::move(key));
  node.document = document;
  const ArenaKey before = *f.index_nodes[index.tail].prev[0];
  node.prev[0] = before;
  node.next[0] = index.tail;
  const ArenaKey k = f.index_nodes.insert(std::move(node));
  f.index_nodes[before].next[0] = k;
  f.index_nodes[index.tail].prev[0] = k;
  // The document keeps the keys of its nodes as well, one for each index, so the link can be
  // followed both ways.
  f.documents[document].index_nodes.push_back(k);
}

// Both keys rise with i: the counter sits in the id with its high byte first, and the path number
// is padded with zeros. Five digits keep text order equal to number order up to 100,000 records.
DatabaseFile projects(int count) {
  DatabaseFile f = DatabaseFile::new_empty();
  DbCollection& c = f.get_or_create_collection("projects");
  IndexHelper::create_index(f.index_nodes, c.indexes, "Path", *expression::parse_expression("$.Path"), false);
  for (int i = 0; i < count; ++i) {
    bson::BsonDocument d;
    bson::ObjectId id;
    // Shifts of 24, 16, 8 and 0 fill bytes 8 to 11; i = 258 gives 0, 0, 1, 2.
    for (int b = 0; b < 4; ++b) id.bytes[8 + b] = static_cast<std::uint8_t>(i >> (24 - 8 * b));
    (void)d.insert_full("_id", id);
    (void)d.insert_full("Path", fmt::format("C:\\Users\\creator\\Projects\\Avatar project {:05}", i));
    (void)d.insert_full("UnityVersion", "2022.3.22f1");
    (void)d.insert_full("CreatedAt", bson::DateTime{638000000000000000ULL + static_cast<std::uint64_t>(i)});
    (void)d.insert_full("LastModified", bson::DateTime{638100000000000000ULL});
    (void)d.insert_full("Favorite", i % 7 == 0);
    (void)d.insert_full("Type", std::int32_t{3});
    const ArenaKey key = f.documents.insert(StoredDocument{std::move(d), {}});
    for (const CollectionIndex& index : c.indexes) {
      // Dropping the first two characters turns "$.Path" into the field name "Path". This works
      // only for indexes on a plain top-level field that every record has.
      append_node(f, index, *f.documents[key].document.get(index.expression_text.substr(2)), key);
    }
  }
  return f;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("db-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "zur.liteDb";
  auto image = projects(10000).serialize();
  if (!image || !write_atomically(file, *image)) return 1;

  constexpr int ROUNDS = 10;
  double engine = 0;
  double copy = 0;
  // Each round writes its result over the file it read, so the next round loads that output.
  for (int round = 0; round < ROUNDS; ++round) {
    auto start = std::chrono::steady_clock::now();
    auto bytes = read_whole_file(file);
    auto model = DatabaseFile::parse(**bytes);
    auto out = model->serialize();
    if (!model || !out || !write_atomically(file, *out)) return 1;
    engine += seconds_since(start);

    start = std::chrono::steady_clock::now();
    // The copy's time includes starting a shell and the cp process.
    const std::string command = fmt::format("cp '{}' '{}'", file.string(), (dir / "copy").string());
    if (std::system(command.c_str()) != 0) return 1;
    copy += seconds_since(start);
  }
  std::printf("database of 10000 records, %zu bytes\n", image->size());
  // Totals are in seconds: 0.5 over 10 rounds prints as 50 ms. The ratio needs no division by
  // rounds, since it cancels out.
  std::printf("load + save: %.2f ms   cp: %.2f ms   ratio: %.2f\n", engine / ROUNDS * 1000, copy / ROUNDS * 1000,
              engine / copy);
  std::filesystem::remove_all(dir);
  return 0;
}
