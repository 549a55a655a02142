// String array restore. The cutter here and CountLines in textutil must agree
// on what ends a line; the tests hold them together.
#include "services/strrest.h"

#include <algorithm>

#include "services/textutil.h"

namespace quiln::services {
namespace {

// Walks the lines of a text in order; past the end every line is empty.
class LineCutter {
 public:
  explicit LineCutter(std::string_view text) : text_(text) {}

  std::string_view Next() {
    if (place_ >= text_.size()) return {};
    std::size_t end = place_;
    while (end < text_.size() && !EndsLine(end)) ++end;
    const std::string_view line = text_.substr(place_, end - place_);
    // A CR takes the byte after it (its LF, or whatever stands there).
    place_ = end + (end < text_.size() && text_[end] == '\r' ? 2 : 1);
    return line;
  }

 private:
  bool EndsLine(std::size_t i) const {
    return text_[i] == '\r' || (text_[i] == '\n' && (i == 0 || text_[i - 1] != '\r'));
  }

  std::string_view text_;
  std::size_t place_ = 0;
};

}  // namespace

std::string_view BlockText(std::string_view block) {
  const std::size_t end = block.find_last_not_of('\0');
  if (end == std::string_view::npos) return {};
  std::string_view text = block.substr(0, end + 1);
  if (text.back() == '\x1A') text.remove_suffix(1);
  return text;
}

int RestoreCount(std::string_view block) {
  return CountLines(BlockText(block));
}

std::size_t LongestLine(std::string_view block) {
  const std::string_view text = BlockText(block);
  LineCutter cutter(text);
  std::size_t longest = 0;
  for (int i = CountLines(text); i > 0; --i) longest = std::max(longest, cutter.Next().size());
  return longest;
}

CutText CutBlock(std::string_view block, int max_lines) {
  const std::string_view text = BlockText(block);
  CutText cut;
  const std::size_t n = text.size();
  if (n == 0) return cut;
  // Walks every CR and LF in order, found a memchr at a time. Counting
  // follows CountLines; cutting follows LineCutter (a CR takes the next
  // byte with it, an LF right after a CR is no line end).
  std::size_t place = 0;
  std::size_t next_cr = text.find('\r');
  std::size_t next_lf = text.find('\n');
  int count = 1;
  const auto add_line = [&](std::size_t end) {
    cut.lines.push_back(text.substr(place, end - place));
    cut.longest = std::max(cut.longest, end - place);
  };
  for (;;) {
    const std::size_t i = std::min(next_cr, next_lf);
    if (i == std::string_view::npos) break;
    const bool cr = i == next_cr;
    if (cr) {
      next_cr = text.find('\r', i + 1);
      const bool only_final_lf = i + 2 == n && text[i + 1] == '\n';
      if (i + 1 != n && !only_final_lf) ++count;
    } else {
      next_lf = text.find('\n', i + 1);
      const bool after_cr = i > 0 && text[i - 1] == '\r';
      if (!after_cr && i + 1 != n) ++count;
      if (after_cr) continue;  // the CR before it took it, or it is part of a line
    }
    if (count > max_lines) {
      cut.over_limit = true;
      break;
    }
    if (i < place) continue;  // a byte a CR took with it
    add_line(i);
    place = i + (cr ? 2 : 1);
  }
  if (!cut.over_limit && place < n) add_line(n);
  cut.count = count;
  if (cut.lines.size() > static_cast<std::size_t>(count))
    cut.lines.resize(static_cast<std::size_t>(count));
  return cut;
}

std::int16_t RestoreCut(std::vector<std::string>& lines, const CutText& cut) {
  const auto count = static_cast<std::size_t>(cut.count);
  if (count > lines.size()) return dos::kTooFewElements;
  for (std::size_t i = 0; i < count; ++i) {
    if (i < cut.lines.size()) {
      lines[i].assign(cut.lines[i]);
    } else {
      lines[i].clear();
    }
  }
  return dos::kOk;
}

std::int16_t RestoreLines(std::vector<std::string>& lines, std::string_view block) {
  const std::string_view text = BlockText(block);
  const int count = CountLines(text);
  if (static_cast<std::size_t>(count) > lines.size()) return dos::kTooFewElements;
  LineCutter cutter(text);
  for (int i = 0; i < count; ++i) lines[static_cast<std::size_t>(i)].assign(cutter.Next());
  return dos::kOk;
}

void RestoreStrings(DosFiles& dos, std::vector<std::string>& lines, std::string_view block) {
  dos.set_error(RestoreLines(lines, block));
}

}  // namespace quiln::services
