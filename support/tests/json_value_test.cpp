/*
 * Checks the in-memory JSON model and the checked readers that take typed values out of it. The
 * first tests build values by hand or by parsing and pin down number kinds, member order, removal,
 * ownership and the destruction of very deep nesting. The later ones parse a short text and pass
 * the held value to the expect functions, read_record or for_each_member, then compare the result
 * or the exact error wording. A failure travels back as the error half of the result and gains
 * path steps on its way out through nested readers. The tests share no mutable state, so their
 * order does not matter.
 */
#include <support/json/value.hpp>

#include <support/json/reader.hpp>
#include <support/json/value_reader.hpp>
#include <support/json/writer.hpp>
#include <support/testing/xorshift.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace json = support::json;

namespace json_value_test {

std::vector<std::string> keys(const json::Object& o) {
  std::vector<std::string> out;
  for (const auto& m : o) out.push_back(m.key);
  return out;
}

// Name, value and position agree: member i is called "k" plus i and holds i. Tests use this to
// tell which member moved where after a removal.
json::Object numbered(int n) {
  json::Object o;
  for (int i = 0; i < n; ++i) o.insert("k" + std::to_string(i), json::Value(i));
  return o;
}


TEST(JsonValueModel, IntegersAreNormalisedByValue) {
  EXPECT_EQ(json::Value(5), json::Value(5u));
  // The kind follows the sign of the number, not the C++ type passed in: a signed zero is held as
  // Unsigned, and only numbers below zero are Signed. That is what lets 5 and 5u compare equal.
  EXPECT_EQ(json::Value(std::int64_t{0}).kind(), json::Kind::Unsigned);
  EXPECT_EQ(json::Value(-5).kind(), json::Kind::Signed);
  // Integers and floats stay distinct even when they are numerically equal.
  EXPECT_NE(json::Value(5), json::Value(5.0));
  EXPECT_EQ(json::Value(5u).as_i64(), 5);
  // 2^63 is one more than the largest signed 64-bit integer, so the conversion yields nothing
  // instead of wrapping to a negative number.
  EXPECT_FALSE(json::Value(std::uint64_t{1} << 63).as_i64());
  EXPECT_EQ(json::Value(-3).as_f64(), -3.0);
  EXPECT_FALSE(json::Value(-3).as_u64());
  // A string literal reaches bool by a built-in conversion, which overload resolution prefers to a
  // user-defined one into a string class. Without a constructor that catches literals, "x" could
  // become true.
  EXPECT_TRUE(json::Value("x").is_string());  // not a bool
}

TEST(JsonValueModel, ObjectsKeepInsertionOrderAndFirstPlace) {
  for (int n : {3, 40}) {  // below and above the size where the index starts
    json::Object o = numbered(n);
    // Inserting under a name already present overwrites the value in place. The flag is false for
    // such a replacement, the pointer leads to the stored value, and neither the size nor the
    // member's position changes.
    auto [v, fresh] = o.insert("k1", json::Value("again"));
    EXPECT_FALSE(fresh);
    EXPECT_EQ(*v, json::Value("again"));
    EXPECT_EQ(o.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(o.at_index(1).key, "k1");
    EXPECT_EQ(*o.find("k1"), json::Value("again"));
    for (int i = 0; i < n; ++i) EXPECT_TRUE(o.contains("k" + std::to_string(i))) << n << " " << i;
    EXPECT_FALSE(o.contains("K1"));
    // For an absent name, get_or_insert appends a null member at the end and returns that new
    // slot.
    EXPECT_EQ(o.get_or_insert("new"), json::Value());
    EXPECT_EQ(o.at_index(o.size() - 1).key, "new");
  }
}

TEST(JsonValueModel, ShiftAndSwapRemoval) {
  json::Object o;
  for (const char* k : {"first", "second", "third", "fourth"}) o.insert(k, json::Value(k));
  // The copy lets both kinds of removal start from the same four members.
  json::Object s = o;
  // swap_remove fills the hole with the last member: "fourth" moves to index 1 and "third" stays
  // where it was. It costs the order of one member but moves no others.
  EXPECT_EQ(s.swap_remove("second"), json::Value("second"));
  EXPECT_EQ(keys(s), (std::vector<std::string>{"first", "fourth", "third"}));
  // shift_remove closes the hole by moving the later members down one place, so the order of the
  // remaining ones is kept.
  EXPECT_EQ(o.shift_remove("second"), json::Value("second"));
  EXPECT_EQ(keys(o), (std::vector<std::string>{"first", "third", "fourth"}));
  EXPECT_FALSE(o.shift_remove("absent"));
  EXPECT_FALSE(o.swap_remove("absent"));
  // Removal in a large object keeps every lookup right.
  json::Object big = numbered(50);
  // After this, k49 sits at index 10. The next call takes out k20 and moves k21 to k48 down by
  // one, which leaves 50 - 2 = 48 members.
  big.swap_remove("k10");
  big.shift_remove("k20");
  EXPECT_EQ(big.size(), 48u);
  EXPECT_EQ(big.at_index(10).key, "k49");
  EXPECT_FALSE(big.contains("k10"));
  EXPECT_FALSE(big.contains("k20"));
  // The numbers picked are the two ends, the neighbours of both holes and k49, which was moved:
  // the places where a stale index entry would show first.
  for (int i : {0, 9, 11, 19, 21, 48, 49}) EXPECT_EQ(*big.find("k" + std::to_string(i)), json::Value(i)) << i;
}

// Removals and inserts in any mix keep the index in step with the members:
// checked against a plain list after every step, past the index threshold.
TEST(JsonValueModel, RemovalsKeepEveryLookupRight) {
  json::Object o;
  std::vector<std::string> model;
  // The fixed seed makes the mix of steps the same on each run, so a failing step number can be
  // reproduced.
  support::testing::XorShift64 rng{7};
  auto next = [&] { return rng.next(); };
  for (int i = 0; i < 300; ++i) {
    o.insert("k" + std::to_string(i), json::Value(i));
    model.push_back("k" + std::to_string(i));
  }
  for (int step = 0; step < 600; ++step) {
    const std::uint64_t r = next();
    // Inserting whenever fewer than five members are left keeps the list from running empty, so
    // the modulo in the removal branches never divides by zero.
    if (r % 3 == 0 || model.size() < 5) {
      // The step number makes the name unique, and the "n" keeps it apart from the initial "k"
      // names. The model has no handling for duplicates and relies on this.
      std::string k = "n" + std::to_string(step);
      o.insert(k, json::Value(k));
      model.push_back(k);
    } else if (r % 3 == 1) {
      // The remainder by 3 has already chosen the operation, so the position is taken from the
      // bits above the lowest eight.
      const std::size_t i = (r >> 8) % model.size();
      ASSERT_TRUE(o.swap_remove(model[i]));
      // Same effect as swap_remove on the plain list. If i is already the last position, this
      // assigns the string to itself and the pop alone removes it.
      model[i] = model.back();
      model.pop_back();
    } else {
      const std::size_t i = (r >> 8) % model.size();
      ASSERT_TRUE(o.shift_remove(model[i]));
      // Erasing from a vector shifts the later names down, as shift_remove must do with the
      // members.
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
    }
    ASSERT_EQ(keys(o), model) << step;
    // Looking up each name after each step catches an index entry that went stale for a member
    // other than the one just removed.
    for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(o.index_of(model[i]), i) << step << " " << model[i];
  }
  EXPECT_FALSE(o.contains("k0") && o.contains("absent"));
}

// Member names cannot be changed through an object, only read.
static_assert(!std::is_assignable_v<decltype((std::declval<json::Object&>().begin()->key)), std::string>);
// The doubled parentheses make decltype report the type of the expression, so the reference and
// the const that comes with it are part of what is compared.
static_assert(std::is_same_v<decltype((std::declval<json::Object&>().begin()->key)), const json::String&>);

TEST(JsonValueModel, DestroyingAVeryDeepValueDoesNotRecurse) {
  const std::size_t depth = 200000;
  std::string text;
  // Even levels open an array and odd ones an object, so the text begins [{"k":[{"k": and both
  // container kinds take part in the teardown.
  for (std::size_t i = 0; i < depth; ++i) text += i % 2 ? "{\"k\":" : "[";
  text += "0";
  // The unsigned counter is tested before it is decremented, so the loop handles level 0 and then
  // stops. Levels close in the reverse of the order they were opened in.
  for (std::size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
  // The limit has to be raised above the depth of the text, since the reader would otherwise
  // refuse it long before 200,000 levels.
  auto v = json::parse(text, {.nesting_limit = depth + 1});
  ASSERT_TRUE(v) << v.error().to_string();
  *v = json::Value();  // replacing it destroys the old value
  EXPECT_TRUE(v->is_null());
  auto again = json::parse(text, {.nesting_limit = depth + 1});
  ASSERT_TRUE(again);  // and here the result goes out of scope whole
}

// Values taken out of a parsed document, by copy or by move, stay valid
// once the document is gone; changes made inside a document are freed with it
// (the sanitizers check both).
TEST(JsonValueModel, ValuesOutliveTheDocumentTheyCameFrom) {
  const std::string long_text = "a string well beyond the inline size";
  std::optional<json::Value> doc = *json::parse(R"({"list": [1, ")" + long_text + R"(", {"k": [true]}],
      "name": ")" + long_text + R"(", "deep": {"x": {"y": "z"}}, "n": -5})");
  ASSERT_TRUE(doc && doc->is_object());
  json::Object& top = *doc->if_object();
  // The copy must come before the move in the next line, which takes the contents out of the same
  // slot. The two are compared once the document is gone.
  json::Value copied = *top.find("list");
  json::Value moved_list = std::move(*top.find("list"));
  json::Value moved_text = std::move(*top.find("name"));
  // Here only the object inside the value is moved out, not the value that wraps it.
  json::Object moved_object = std::move(*top.find("deep")->if_object());
  const json::Member& first = top.at_index(0);
  // The member reference points into the document and ends with it. The name is therefore copied
  // into a string of its own while the document is still alive.
  std::string first_key(first.key);
  // Changes inside the document: an owned value put into a slot, and a
  // member replaced and removed.
  top.insert("added", json::Value(json::Array{json::Value(long_text), json::Value(json::Object())}));
  *top.find("n") = json::Value(long_text + "!");
  ASSERT_TRUE(top.swap_remove("added"));
  // A copy goes back into the document, so destroying the document must leave the original intact.
  top.get_or_insert("again") = copied;
  // From here on only values taken out earlier are read. References into the document, such as top
  // and first, must not be used any more.
  doc.reset();
  EXPECT_EQ(first_key, "list");
  EXPECT_EQ(copied, moved_list);
  const json::Array& list = *moved_list.if_array();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(*list[1].if_string(), long_text);
  EXPECT_EQ(list[2].if_object()->find("k")->if_array()->at(0), json::Value(true));
  EXPECT_EQ(*moved_text.if_string(), long_text);
  EXPECT_EQ(*moved_object.find("x")->if_object()->find("y"), json::Value("z"));
  // A moved-out part goes into another document and both end in any order.
  std::optional<json::Value> other = *json::parse(R"({"slot": null})");
  other->if_object()->insert("list", std::move(moved_list));
  // The object receives a copy of the whole second document. Resetting that document next shows
  // that the copy does not depend on it, since the list inside still has its 3 elements.
  moved_object.insert("back", *other);
  other.reset();
  EXPECT_EQ(moved_object.find("back")->if_object()->find("list")->if_array()->size(), 3u);
}

TEST(JsonValueModel, HandBuiltNestingIsFreedWithoutRecursion) {
  json::Value v;
  // Each round moves the value so far into a new array beside a long string, which gives 100,000
  // nested arrays without the parser. They are all freed when v goes out of scope, and one nested
  // destructor call per level could exhaust the stack.
  for (int i = 0; i < 100000; ++i) {
    json::Array a;
    a.push_back(std::move(v));
    a.emplace_back("a string well beyond the inline size");
    v = json::Value(std::move(a));
  }
  EXPECT_EQ(v.if_array()->size(), 2u);
}

// Names are compared as unsigned bytes: B is 0x42, _ is 0x5F, a is 0x61, and the two-byte letter
// starts with 0xC3 and so comes last. Compared as signed chars it would come first. A name that is
// a prefix of another goes before it, as "a" does before "ab".
TEST(JsonValueModel, SortedIsAscendingByteOrder) {
  json::Object o;
  for (const char* k : {"b", "a", "B", "\xC3\xA9", "_", "ab"}) o.insert(k, json::Value(1));
  std::vector<std::string> got;
  for (const auto* m : o.sorted()) got.push_back(m->key);
  EXPECT_EQ(got, (std::vector<std::string>{"B", "_", "a", "ab", "b", "\xC3\xA9"}));
}

TEST(JsonValueModel, EqualityIsOrderSensitiveForObjects) {
  auto a = json::parse(R"({"x":1,"y":2})");
  auto b = json::parse(R"({"y":2,"x":1})");
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*a, *json::parse(R"({"x":1, "y":2})"));
}

// ------------------------------------------------------------------------
// Reading from a parsed value.

TEST(JsonValueReader, MessagesInBothStyles) {
  struct Case {
    std::string json;
    std::string reader;
    std::string capitalised;
  };
  // The two styles differ in more than capitals. Null is called "null" in one and "unit value" in
  // the other, and the capitalised style spells floats out in plain decimals, so 1e-7 becomes
  // 0.0000001.
  const Case cases[] = {
      {"null", "invalid type: null, expected a string", "Invalid type unit value. Expected a string"},
      {"true", "invalid type: boolean `true`, expected a string", "Invalid type boolean `true`. Expected a string"},
      {"5", "invalid type: integer `5`, expected a string", "Invalid type integer `5`. Expected a string"},
      {"-5", "invalid type: integer `-5`, expected a string", "Invalid type integer `-5`. Expected a string"},
      {"1.5", "invalid type: floating point `1.5`, expected a string",
       "Invalid type floating point `1.5`. Expected a string"},
      {"1e30", "invalid type: floating point `1e30`, expected a string",
       "Invalid type floating point `1000000000000000000000000000000.0`. Expected a string"},
      {"1e-7", "invalid type: floating point `1e-7`, expected a string",
       "Invalid type floating point `0.0000001`. Expected a string"},
      {"2.0", "invalid type: floating point `2.0`, expected a string",
       "Invalid type floating point `2.0`. Expected a string"},
      {"[1]", "invalid type: sequence, expected a string", "Invalid type sequence. Expected a string"},
      {"{}", "invalid type: map, expected a string", "Invalid type map. Expected a string"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.json);
    ASSERT_TRUE(v);
    auto r = json::expect_string(*v);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.reader);
    EXPECT_EQ(r.error().to_string(json::MessageStyle::Capitalised), c.capitalised);
    // A parsed value no longer knows where it stood in the text, so errors found at this stage
    // carry no position.
    EXPECT_FALSE(r.error().has_position());
  }
  auto s = json::parse(R"("a\"b")");
  // Strings quoted in a message are escaped again: the held text a"b is shown as "a\"b".
  EXPECT_EQ(json::expect_bool(*s).error().to_string(json::MessageStyle::Capitalised),
            "Invalid type string \"a\\\"b\". Expected a boolean");
  EXPECT_EQ(json::Error::missing_field("name").to_string(json::MessageStyle::Capitalised), "Missing field name");
  EXPECT_EQ(json::Error::duplicate_field("yanked").to_string(json::MessageStyle::Capitalised),
            "Duplicate field yanked");
  EXPECT_EQ(json::Error::invalid_length(0, "struct PackageManifest with 18 elements")
                .to_string(json::MessageStyle::Capitalised),
            "Invalid length 0. Expected struct PackageManifest with 18 elements");
  EXPECT_EQ(json::Error::invalid_value(json::Unexpected::of_string("1.0"), "valid version")
                .to_string(json::MessageStyle::Capitalised),
            "Invalid value string \"1.0\". Expected valid version");
}

TEST(JsonValueReader, IntegerRanges) {
  // A number of the right type but outside the range is an "invalid value". A float given where an
  // integer is wanted is an "invalid type", even for 1.0, which is a whole number.
  EXPECT_EQ(json::expect_u64(*json::parse("-1")).error().message(), "invalid value: integer `-1`, expected u64");
  // The limit itself is still allowed, so 256 is the first number refused for 255. The last
  // argument is the type name shown in the message.
  EXPECT_EQ(json::expect_unsigned(*json::parse("256"), 255, "u8").error().message(),
            "invalid value: integer `256`, expected u8");
  EXPECT_EQ(json::expect_i64(*json::parse("9223372036854775808")).error().message(),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(json::expect_i64(*json::parse("1.0")).error().message(),
            "invalid type: floating point `1.0`, expected i64");
  EXPECT_EQ(json::expect_i64(*json::parse("-7")).value(), -7);
  // The conversion is one-sided: an integer is accepted where a float is expected, but not the
  // reverse.
  EXPECT_EQ(json::expect_f64(*json::parse("7")).value(), 7.0);
}


// A strict reader over a parsed value in the manner of the repository
// manifest reader: members in ascending name order, capitalised messages.
constexpr json::FieldSpec kManifestFields[] = {{"name", true}, {"version", true}, {"description"}};
// A field's position in the list above is the number passed to the callback: 0 for name, 1 for
// version, 2 for description. The last is optional, as it lacks the true flag.
constexpr json::RecordShape kManifest{.name = "PackageManifest",
                                      .fields = kManifestFields,
                                      .order = json::MemberOrder::Ascending,
                                      .extra_elements = json::ExtraElements::Ignore};

// Sums up one read as a string: "ok " followed by the field numbers in the order they were
// delivered, or the text of the failure. The table below can then check order and errors in the
// same column.
std::string read_manifest(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return "parse: " + v.error().to_string();
  std::vector<std::size_t> order;
  json::Status s = json::read_record(*v, kManifest, [&](const json::Value& value, std::size_t field) -> json::Status {
    order.push_back(field);
    // Only the optional field may be null. For the other two, null goes on to expect_string and
    // fails there.
    if (field == 2 && value.is_null()) return {};
    auto text = json::expect_string(value);
    if (!text) return std::unexpected(text.error());
    return {};
  });
  // This reader's messages name no path (the failure's path is there for
  // readers that show it).
  if (!s) return s.error().message(json::MessageStyle::Capitalised);
  std::string fields;
  for (auto f : order) fields += std::to_string(f);
  return "ok " + fields;
}

TEST(JsonValueReader, RecordsFromParsedValues) {
  struct Case {
    std::string json;
    std::string outcome;
  };
  // Objects are visited by ascending name, so the second case delivers description, name, version
  // and gives 201. In the third, description fails before version is looked at, hence the 5 in the
  // message. Arrays are read by position: the optional last element may be left out, and elements
  // after the third are ignored. A missing field is reported in the order of the field list, so {}
  // names "name" first.
  const Case cases[] = {
      {R"({"version": "1", "name": "a"})", "ok 01"},
      {R"({"version": "1", "name": "a", "description": null, "x": {}})", "ok 201"},
      {R"({"version": 1, "description": 5})", "Invalid type integer `5`. Expected a string"},
      {R"({"version": "1"})", "Missing field name"},
      {R"({"name": "a"})", "Missing field version"},
      {R"({})", "Missing field name"},
      {R"(["a", "1"])", "ok 01"},
      {R"(["a", "1", null, 4, 5])", "ok 012"},
      {R"([])", "Invalid length 0. Expected struct PackageManifest with 3 elements"},
      {R"(["a"])", "Invalid length 1. Expected struct PackageManifest with 3 elements"},
      {"null", "Invalid type unit value. Expected struct PackageManifest"},
      {R"("a")", "Invalid type string \"a\". Expected struct PackageManifest"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_manifest(c.json), c.outcome) << c.json;
  // The reader's own style, for extra elements that are refused.
  static constexpr json::RecordShape strict{.name = "Pair", .fields = kManifestFields};
  auto v = json::parse(R"(["a", "1", null, 4])");
  auto s = json::read_record(*v, strict, [](const json::Value&, std::size_t) -> json::Status { return {}; });
  EXPECT_EQ(s.error().to_string(), "invalid length 4, expected fewer elements in array");
}

TEST(JsonValueReader, PathsAreBuiltAsFailuresLeaveMembersAndElements) {
  auto doc = json::parse(R"({"packages": {"com.a": {"versions": {"1.0.0": {"keywords": ["x", 5]}}}}})");
  ASSERT_TRUE(doc);
  // Each level adds its member name as the error passes out through it, so the path is put
  // together from the inside outwards. Names are joined with dots as they are: "com.a" and "1.0.0"
  // are single members here.
  json::Status s = json::for_each_member(*doc->if_object(), [](std::string_view, const json::Value& packages) {
    return json::for_each_member(*packages.if_object(), [](std::string_view, const json::Value& package) {
      return json::for_each_member(*package.if_object(), [](std::string_view, const json::Value& versions) {
        return json::for_each_member(*versions.if_object(), [](std::string_view, const json::Value& manifest) {
          // "keywords" is fetched directly with find and not through for_each_member, so the name
          // is absent from the path. The list reader adds only its own [1].
          auto list = json::expect_string_list(*manifest.if_object()->find("keywords"));
          return list ? json::Status{} : std::unexpected(list.error());
        });
      });
    });
  });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().path().to_string(), "packages.com.a.versions.1.0.0[1]");
  EXPECT_EQ(s.error().to_string(),
            "packages.com.a.versions.1.0.0[1]: invalid type: integer `5`, expected a string");
}

TEST(JsonValueReader, UnitVariants) {
  static constexpr std::string_view names[] = {"Never", "Always"};
  // The result is the position in names. A variant may be written as a plain string or as an
  // object whose one member holds null, and its name is case-sensitive.
  EXPECT_EQ(json::expect_unit_variant(*json::parse(R"("Always")"), names).value(), 1u);
  EXPECT_EQ(json::expect_unit_variant(*json::parse(R"({"Never": null})"), names).value(), 0u);
  EXPECT_EQ(json::expect_unit_variant(*json::parse(R"("never")"), names).error().message(),
            "unknown variant `never`, expected `Never` or `Always`");
  EXPECT_EQ(json::expect_unit_variant(*json::parse("3"), names).error().message(),
            "invalid type: integer `3`, expected string or map");
  EXPECT_EQ(json::expect_unit_variant(*json::parse(R"({"Never": 1})"), names).error().message(),
            "invalid type: integer `1`, expected unit");
}

}  // namespace json_value_test
