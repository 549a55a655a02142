// Cutting a text block into lines: CR LF and LF endings, the dropped tail
// (NULs and one byte 26), the CR that takes the next byte, a short list.
#include "services/strrest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/textutil.h"
#include "tests/support/test_case.h"

namespace quiln::services {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

using quiln::tests::TestCase;

// Every text of up to `longest` bytes over the bytes that matter to the
// cut: a letter, CR, LF, NUL and 26.
std::vector<std::string> ShortTexts(std::size_t longest) {
  const std::string alphabet = "A\r\n\0\x1A"s;
  std::vector<std::string> texts = {""};
  for (std::size_t at = 0; at < texts.size(); ++at) {
    if (texts[at].size() == longest) continue;
    for (const char c : alphabet) texts.push_back(texts[at] + c);
  }
  return texts;
}

TEST(RestoreLines, CutsBlocks) {
  const TestCase<std::string, Lines> cases[] = {
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\r\nB", {"A", "B"}},
      {"A\nB\n", {"A", "B"}},
      {"A\r\nB\nC", {"A", "B", "C"}},
      {"A\r\n\x1A", {"A"}},
      {"A\r\nB\r\n\x1A\0\0\0"s, {"A", "B"}},
      {"A\r\n\r\nB\r\n", {"A", "", "B"}},
      {"A\n\nB", {"A", "", "B"}},
      {"AB\rXCD", {"AB", "CD"}},  // the byte after a lone CR is lost
      {" \0\tx\r\n"s, {" \0\tx"s}},
      {"\0\0"s, {}},
      {"\x1A", {}},
      {"A\x1A\x1A", {"A\x1A"}},  // only one end byte is dropped
  };
  for (const auto& c : cases) {
    Lines lines(c.out.size());
    EXPECT_EQ(RestoreLines(lines, c.in), dos::kOk);
    EXPECT_EQ(lines, c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(RestoreCount(c.in), static_cast<int>(c.out.size())) << testing::PrintToString(c.in);
  }
}

TEST(RestoreLines, LfTwinMatchesCrLf) {
  const std::string crlf = "%Main\r\nItem\r\n  cmd\r\n\r\nLast\r\n\x1A";
  const std::string lf = "%Main\nItem\n  cmd\n\nLast\n\x1A";
  Lines a(5), b(5);
  ASSERT_EQ(RestoreLines(a, crlf), dos::kOk);
  ASSERT_EQ(RestoreLines(b, lf), dos::kOk);
  EXPECT_EQ(a, b);
  EXPECT_EQ(CountLines(crlf), CountLines(lf));
}

TEST(RestoreLines, TooShortListIsLeftAlone) {
  Lines lines{"keep", "me"};
  EXPECT_EQ(RestoreLines(lines, "A\r\nB\r\nC"), dos::kTooFewElements);
  EXPECT_EQ(lines, (Lines{"keep", "me"}));
}

// The one-pass cut against the line-by-line rules, on every text of up to
// seven bytes over the bytes that matter (a letter, CR, LF, NUL and 26).
TEST(CutBlock, AgreesWithTheLineByLineRulesOnEveryShortText) {
  for (const std::string& block : ShortTexts(7)) {
    const CutText cut = CutBlock(block, 1000);
    const int count = RestoreCount(block);
    ASSERT_EQ(cut.count, count) << testing::PrintToString(block);
    ASSERT_FALSE(cut.over_limit);
    ASSERT_LE(cut.lines.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(cut.longest, LongestLine(block)) << testing::PrintToString(block);
    Lines expected(static_cast<std::size_t>(count), "?"), got = expected;
    ASSERT_EQ(RestoreLines(expected, block), dos::kOk);
    ASSERT_EQ(RestoreCut(got, cut), dos::kOk);
    ASSERT_EQ(got, expected) << testing::PrintToString(block);
  }
}

// The cut made piece by piece is the cut of the whole, wherever the pieces
// break: after every byte, and at every single point.
TEST(LineStream, CutsPiecesAsCutBlockCutsTheWhole) {
  const auto run = [](const std::string& block, const std::vector<std::size_t>& breaks) {
    std::vector<std::string> lines;
    LineStream stream(1000, 1000, [&](std::string_view line) { lines.emplace_back(line); });
    std::size_t from = 0;
    for (const std::size_t at : breaks) {
      stream.Feed(std::string_view(block).substr(from, at - from));
      from = at;
    }
    stream.Feed(std::string_view(block).substr(from));
    return std::make_pair(stream.Finish(), lines);
  };
  for (const std::string& block : ShortTexts(6)) {
    const std::size_t length = block.size();
    const CutText cut = CutBlock(block, 1000);
    std::vector<std::string> expected(cut.lines.begin(), cut.lines.end());
    std::vector<std::vector<std::size_t>> splits = {{}};
    std::vector<std::size_t> every;
    for (std::size_t at = 1; at < length; ++at) {
      splits.push_back({at});
      every.push_back(at);
    }
    splits.push_back(every);
    for (const auto& breaks : splits) {
      const auto [summary, lines] = run(block, breaks);
      const std::string what =
          testing::PrintToString(block) + " in " + std::to_string(breaks.size() + 1) + " pieces";
      ASSERT_EQ(summary.count, cut.count) << what;
      ASSERT_EQ(summary.whole_count, CountLines(block)) << what;
      ASSERT_EQ(summary.longest, cut.longest) << what;
      ASSERT_EQ(lines, expected) << what;
      ASSERT_FALSE(summary.over_limit || summary.too_long) << what;
    }
  }
}

TEST(LineStream, Limits) {
  int lines = 0;
  LineStream many(10, 100, [&](std::string_view) { ++lines; });
  many.Feed(std::string(50, '\n'));
  EXPECT_TRUE(many.Finish().over_limit);
  EXPECT_LE(lines, 11);
  LineStream exact(10, 100, [](std::string_view) {});
  exact.Feed(std::string(10, '\n'));  // the last LF adds no line
  EXPECT_FALSE(exact.Finish().over_limit);
  // A long line is told, and the lines after it are still counted.
  LineStream wide(10, 4, [](std::string_view) {});
  wide.Feed("ab\nabc");
  wide.Feed("de\n");
  wide.Feed(std::string(20, '\n'));
  const LineStream::Summary s = wide.Finish();
  EXPECT_TRUE(s.too_long);
  EXPECT_TRUE(s.over_limit);
}

TEST(CutBlock, StopsOnceTheCountPassesTheLimit) {
  const std::string block(100000, '\n');
  const CutText cut = CutBlock(block, 10);
  EXPECT_TRUE(cut.over_limit);
  EXPECT_LE(cut.lines.size(), 11u);
  EXPECT_FALSE(CutBlock(std::string(10, '\n'), 10).over_limit);  // the last LF adds no line
  Lines small(2);
  EXPECT_EQ(RestoreCut(small, CutBlock("A\nB\nC", 10)), dos::kTooFewElements);
  EXPECT_EQ(small, Lines(2));
}

TEST(RestoreLines, ExtraElementsKeepTheirText) {
  Lines lines{"x", "y", "z"};
  EXPECT_EQ(RestoreLines(lines, "A\r\n"), dos::kOk);
  EXPECT_EQ(lines, (Lines{"A", "y", "z"}));
}

TEST(RestoreLines, LongestLine) {
  EXPECT_EQ(LongestLine("AB\r\nCDEF\nG"), 4u);
  EXPECT_EQ(LongestLine(""), 0u);
}

}  // namespace
}  // namespace quiln::services
