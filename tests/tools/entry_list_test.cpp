// The browser's entry list when the program selects a row (PREV and NEXT): the row is in view,
// and no row past the entries of the latest fill is.
#include "tools/browse/entry_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using kelva2d::Tfilesys;

// A list of `rows` visible rows filled with `count` names after an earlier fill of `before`.
std::unique_ptr<Tfilesys> Refilled(int rows, int before, int count) {
  auto list = std::make_unique<Tfilesys>();
  list->rows = rows;
  for (int i = 0; i < before; ++i) std::snprintf(list->entries[i], sizeof list->entries[0], "old%d", i);
  for (int i = 0; i < count; ++i) std::snprintf(list->entries[i], sizeof list->entries[0], "new%d", i);
  list->count = count;
  list->top = 0;
  list->selected = 0;
  return list;
}

// The names the list draws: rows from top, as many as there are rows or entries.
std::string InView(const Tfilesys& list) {
  std::string names;
  const int visible = list.rows < list.count ? list.rows : list.count;
  for (int i = list.top; i < list.top + visible; ++i) names += std::string(list.entries[i]) + " ";
  return names;
}

TEST(EntryList, SteppingNearTheEndShowsNoStaleNames) {
  auto list = Refilled(23, 50, 30);
  for (int row : {23, 25, 28, 29}) {
    SCOPED_TRACE(row);
    list->top = 0;
    browse::SelectRow(list.get(), row);
    EXPECT_EQ(list->selected, row);
    EXPECT_LE(list->top, row);
    EXPECT_LT(row, list->top + list->rows);
    EXPECT_EQ(InView(*list).find("old"), std::string::npos) << InView(*list);
    EXPECT_EQ(list->top + list->rows, list->count);  // the list ends at its last entry
  }
}

TEST(EntryList, ARowInViewLeavesTheListWhereItIs) {
  auto list = Refilled(23, 0, 60);
  list->top = 10;
  browse::SelectRow(list.get(), 20);
  EXPECT_EQ(list->top, 10);
  EXPECT_EQ(list->selected, 20);
  browse::SelectRow(list.get(), 32);
  EXPECT_EQ(list->top, 10);
}

TEST(EntryList, ARowOutOfViewBecomesTheFirstWhenEntriesFollowIt) {
  auto list = Refilled(23, 0, 60);
  browse::SelectRow(list.get(), 30);
  EXPECT_EQ(list->top, 30);
  browse::SelectRow(list.get(), 5);  // wrapped round to the start
  EXPECT_EQ(list->top, 5);
}

TEST(EntryList, AShortListStaysAtItsStart) {
  auto list = Refilled(23, 40, 8);
  list->top = 0;
  for (int row = 0; row < 8; ++row) {
    browse::SelectRow(list.get(), row);
    EXPECT_EQ(list->top, 0);
    EXPECT_EQ(InView(*list).find("old"), std::string::npos) << InView(*list);
  }
}

// What the field holds after typing and rubbing out, and which names the filter then passes.
struct FilterCase {
  const char* field;
  const char* name;
  bool passes;
};

TEST(EntryList, FilterIgnoresTheSpacesBackspaceLeavesBehind) {
  const FilterCase cases[] = {
      {"g  ", "glow.rgb", true},       // "glo", two Backspaces
      {"g  ", "logo.spr", true},
      {"g  ", "marrowen.z3d", false},
      {"   ", "tunnel.rgb", true},     // everything rubbed out: no filter
      {"", "tunnel.rgb", true},
      {"tun", "TUNNEL.RGB", true},     // letters without case
      {"nel.r ", "tunnel.rgb", true},
      {"n l", "tunnel.rgb", false},    // a space inside the text is the user's
      {"tunnels", "tunnel.rgb", false},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.field + "\" on " + c.name);
    const std::string filter = browse::FilterOf(c.field);
    EXPECT_TRUE(filter.empty() || filter.back() != ' ');
    EXPECT_EQ(browse::PassesFilter(c.name, filter), c.passes);
  }
}

}  // namespace
