// The published template list: its numbers, the wrap, readers that keep
// their list, the version check and the lookup by id.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <orvandel/templates/templates_state.hpp>

namespace templates_state_test {

namespace tpl = orvandel::templates;

// Publishes small lists to a TemplatesState and checks what its readers then see. Each publication
// gets the next number and becomes the current list, while pointers handed out earlier go on
// showing the older one. Both the version check and the lookup by id work on the current list
// alone, and the lookup gives null when there is no match or no list.
std::vector<tpl::ProjectTemplate> named(std::vector<std::pair<std::string, std::string>> id_and_name) {
  std::vector<tpl::ProjectTemplate> out;
  for (auto& [id, name] : id_and_name) {
    tpl::ProjectTemplate t;
    t.display_name = name;
    t.id = id;
    out.push_back(std::move(t));
  }
  return out;
}

TEST(TemplatesState, NumbersCountFromTheStartAndWrap) {
  tpl::TemplatesState state;
  EXPECT_EQ(state.current(), nullptr);
  EXPECT_EQ(state.publish({})->version, 0u);
  EXPECT_EQ(state.publish({})->version, 1u);
  EXPECT_EQ(state.current()->version, 1u);

  // Starts at the largest 32-bit unsigned number, so the first list gets 4294967295 and the second
  // wraps to 0.
  tpl::TemplatesState near_end(4294967295u);
  EXPECT_EQ(near_end.publish({})->version, 4294967295u);
  EXPECT_EQ(near_end.publish({})->version, 0u);
}

TEST(TemplatesState, AReaderKeepsItsListAcrossLaterPublications) {
  tpl::TemplatesState state;
  state.publish(named({{"a", "first"}}));
  const auto held = state.current();
  // Taken before the next publication: the entry must outlive the list's time as the current one.
  const auto found = state.find_by_id("a");
  state.publish(named({{"b", "second"}}));
  ASSERT_EQ(held->templates.size(), 1u);
  EXPECT_EQ(held->templates[0].display_name, "first");
  EXPECT_EQ(held->version, 0u);
  EXPECT_EQ(found->display_name, "first");
  EXPECT_EQ(state.find_by_id("a"), nullptr);
  EXPECT_EQ(state.current()->templates[0].id, "b");
}

TEST(TemplatesState, TheVersionCheckAnswersOnlyThePublishedNumber) {
  tpl::TemplatesState state;
  // Number 0 is refused while nothing is published, although the first list will carry it.
  auto none = state.check_version(0);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "Templates info version mismatch (bug)");

  state.publish(named({{"a", "zero"}}));
  auto ok = state.check_version(0);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)->templates[0].display_name, "zero");

  // Moves the current number from 0 to 1, so a caller still holding 0 is refused.
  state.publish(named({{"a", "one"}}));
  auto stale = state.check_version(0);
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error().text(), "Templates info version mismatch (bug)");
  EXPECT_EQ((*state.check_version(1))->version, 1u);
}

TEST(TemplatesState, FindByIdTakesTheFirstExactMatch) {
  tpl::TemplatesState state;
  EXPECT_EQ(state.find_by_id("a"), nullptr);
  state.publish(named({{"a", "first"}, {"b", "other"}, {"a", "second"}}));
  EXPECT_EQ(state.find_by_id("a")->display_name, "first");
  EXPECT_EQ(state.find_by_id("b")->display_name, "other");
  // Case and trailing spaces count.
  EXPECT_EQ(state.find_by_id("A"), nullptr);
  EXPECT_EQ(state.find_by_id("a "), nullptr);
}

}  // namespace templates_state_test
