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
