// String array restore. The cutter here and CountLines in textutil must agree
// on what ends a line; the tests hold them together.
#include "services/strrest.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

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

// The place of the first CR or LF at or after `from`, or text.size(). Eight
// bytes a step: a word without either is passed over whole.
std::size_t NextLineEnd(std::string_view text, std::size_t from) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  // Marks the zero bytes of `v`; the lowest mark is exact (a borrow only
  // runs upwards from a zero byte), which is all the search needs.
  const auto zero_bytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::size_t n = text.size();
  std::size_t at = from;
  for (std::uint64_t word = 0; at + sizeof word <= n; at += sizeof word) {
    std::memcpy(&word, text.data() + at, sizeof word);
    const std::uint64_t marks =
        zero_bytes(word ^ (kOnes * '\r')) | zero_bytes(word ^ (kOnes * '\n'));
    if (marks != 0) {
      // Little-endian: the lowest mark is the first byte. On another order
      // the bytes of this word are looked at one by one below.
      if constexpr (std::endian::native == std::endian::little) {
        return at + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
      }
      break;
    }
  }
  while (at < n && text[at] != '\r' && text[at] != '\n') ++at;
  return at;
}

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

CutPlaces CutPlacesOf(std::string_view block, int max_lines) {
  const std::string_view text = BlockText(block);
  CutPlaces cut;
  const std::size_t n = text.size();
  if (n == 0) return cut;
  // Room for every line the limit lets in; pages never written cost nothing.
  cut.lines.reserve(std::min(n, static_cast<std::size_t>(std::max(max_lines, 0)) + 1));
  // One pass over the bytes. Counting follows CountLines; cutting follows
  // LineCutter (a CR takes the next byte with it, an LF right after a CR is
  // no line end). Bytes above CR are most of any text, and end nothing.
  const char* p = text.data();
  std::size_t place = 0;
  int count = 1;
  const auto add_line = [&](std::size_t end) {
    cut.lines.push_back(
        {static_cast<std::uint32_t>(place), static_cast<std::uint32_t>(end - place)});
    cut.longest = std::max(cut.longest, end - place);
  };
  for (std::size_t i = 0; (i = NextLineEnd(text, i)) < n; ++i) {
    const bool cr = p[i] == '\r';
    if (cr) {
      const bool only_final_lf = i + 2 == n && p[i + 1] == '\n';
      if (i + 1 != n && !only_final_lf) ++count;
    } else {
      const bool after_cr = i > 0 && p[i - 1] == '\r';
      if (!after_cr && i + 1 != n) ++count;
      if (after_cr) continue;  // the CR before it took it, or it is part of a line
    }
    if (count > max_lines) {
      cut.over_limit = true;
      break;
    }
    if (i >= place) {  // else a byte a CR took with it
      add_line(i);
      place = i + (cr ? 2 : 1);
    }
    // The LF of a CR LF would only be passed over: pass it here.
    if (cr && i + 1 < n && p[i + 1] == '\n') ++i;
  }
  if (!cut.over_limit && place < n) add_line(n);
  cut.count = count;
  if (cut.lines.size() > static_cast<std::size_t>(count))
    cut.lines.resize(static_cast<std::size_t>(count));
  return cut;
}

CutText CutBlock(std::string_view block, int max_lines) {
  const CutPlaces places = CutPlacesOf(block, max_lines);
  CutText cut;
  static_cast<CutSummary&>(cut) = places;
  cut.lines.reserve(places.lines.size());
  for (const LinePlace& line : places.lines)
    cut.lines.push_back(block.substr(line.start, line.length));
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

LineStream::LineStream(int max_lines, std::size_t max_length, Sink sink)
    : max_lines_(max_lines), max_length_(max_length), sink_(std::move(sink)) {}

void LineStream::Feed(std::string_view bytes) {
  summary_.fed += bytes.size();
  if (summary_.over_limit || bytes.empty()) return;
  // What may be the end of the block (NULs, after at most one byte 26) is
  // held until a later byte shows it was text after all.
  std::size_t tail = bytes.size();
  while (tail > 0 && bytes[tail - 1] == '\0') --tail;
  if (tail > 0 && bytes[tail - 1] == '\x1A') --tail;
  if (tail == 0 && bytes.front() != '\x1A') {
    held_.append(bytes);  // NULs only, after what is held: all may still be the end
    return;
  }
  const std::string earlier = std::exchange(held_, std::string(bytes.substr(tail)));
  Cut(earlier);
  Cut(bytes.substr(0, tail));
}

void LineStream::Emit(std::string_view line) {
  if (line.size() > max_length_) summary_.too_long = true;
  if (summary_.too_long) return;  // from here on only the lines are counted
  summary_.longest = std::max(summary_.longest, line.size());
  ++summary_.lines;
  sink_(line);
}

void LineStream::Cut(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && !summary_.over_limit) {
    if (skip_next_) {
      // The byte a CR takes is in no line, but CountLines still sees it.
      skip_next_ = false;
      if (text[i] == '\r') ++breaks_;
      last_ = text[i++];
      ++text_;
      continue;
    }
    const auto* from = text.data() + i;
    const auto* cr = static_cast<const char*>(std::memchr(from, '\r', n - i));
    const auto* lf = static_cast<const char*>(std::memchr(from, '\n', n - i));
    const char* end = text.data() + n;
    const std::size_t j =
        static_cast<std::size_t>(std::min(cr ? cr : end, lf ? lf : end) - text.data());
    if (j > i) {
      if (!summary_.too_long) line_.append(text.substr(i, j - i));
      if (line_.size() > max_length_) {
        summary_.too_long = true;
        line_.clear();
      }
      last_ = text[j - 1];
      text_ += j - i;
    }
    if (j == n) break;
    const char c = text[j];
    const bool lone_lf = c == '\n' && !(text_ > 0 && last_ == '\r');
    if (c == '\r' || lone_lf) {
      ++breaks_;
      Emit(line_);
      line_.clear();
      if (breaks_ > max_lines_) summary_.over_limit = true;
      skip_next_ = c == '\r';
    } else if (!summary_.too_long) {
      line_ += c;  // an LF right after a CR is no line end
    }
    last_ = c;
    ++text_;
    i = j + 1;
  }
}

LineStream::Summary LineStream::Finish() {
  if (!line_.empty()) Emit(line_);
  line_.clear();
  Summary s = summary_;
  if (text_ == 0) {
    s.whole_count = s.fed == 0 ? 0 : 1;
    return s;
  }
  // CountLines leaves out a line end that closes the text: a CR last, a CR
  // followed only by an LF, an LF last.
  const bool ends_in_break = last_ == '\r' || last_ == '\n';
  s.count = 1 + breaks_ - (ends_in_break ? 1 : 0);
  s.whole_count = s.count + (ends_in_break && !held_.empty() ? 1 : 0);
  if (s.count > max_lines_) s.over_limit = true;
  return s;
}

void RestoreStrings(DosFiles& dos, std::vector<std::string>& lines, std::string_view block) {
  dos.set_error(RestoreLines(lines, block));
}

}  // namespace quiln::services
