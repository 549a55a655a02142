// Golden screens for scenario tests: a readable text dump of a 25 x 80 cell
// grid, and a comparison against a file kept next to the tests.
//
// File format (UTF-8, no escape bytes):
//   screen 25x80
//   |<80 characters of row 1>|          25 rows, CP437 shown as Unicode
//   ...
//   attributes
//   |<80 letters of row 1>|             one letter per cell
//   ...
//   legend
//   a=07                                letter = attribute byte in hex
//   ...
// Letters are given in the order attributes first appear (row by row), so
// the same screen always dumps the same way. The bars keep trailing blanks.
//
// Use:
//   EXPECT_SCREEN(device.grid(), "ui/golden/window_open.screen");
// The path is relative to the tests/ folder (QUILN_TEST_DIR). Run a test
// with QUILN_UPDATE_GOLDEN=1 to write or rewrite its goldens, then review
// the diff with git.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/display.h"

namespace quiln::testing {

// The whole dump, as described above.
std::string DumpScreen(const platform::CellGrid& grid);
// Row `row` (1-based) as UTF-8, all 80 cells.
std::string RowText(const platform::CellGrid& grid, int row);
// The character and attribute of (row, column), 1-based.
int CharAt(const platform::CellGrid& grid, int row, int column);
int AttrAt(const platform::CellGrid& grid, int row, int column);

// Compares `grid` with the golden file at `path` (absolute, or relative to
// `test_dir`). With QUILN_UPDATE_GOLDEN=1 writes the file and succeeds.
::testing::AssertionResult ScreenMatches(const platform::CellGrid& grid, std::string_view path,
                                         std::string_view test_dir);

}  // namespace quiln::testing

#ifdef QUILN_TEST_DIR
#define EXPECT_SCREEN(grid, path) \
  EXPECT_TRUE(::quiln::testing::ScreenMatches((grid), (path), QUILN_TEST_DIR))
#define ASSERT_SCREEN(grid, path) \
  ASSERT_TRUE(::quiln::testing::ScreenMatches((grid), (path), QUILN_TEST_DIR))
#endif
