// Frame output for the terminal backend: which cells of the grid changed,
// where they stand on the terminal, the order they go out in, and the
// terminal description's sequences (cursor moves, colours, video
// attributes, the line-drawing set) that send them, in one buffer so that a
// frame leaves in one write. Every cell goes out as its character: no
// repeats, which several terminals and multiplexers lack or apply to ASCII
// only, and no erasing, which leaves cells in the terminal's own colours.
// How a PC cell looks is terminal_glyphs.cpp's.
#include <algorithm>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal_parts.h"

namespace quiln::platform::terminal_detail {
namespace {

// A frame of at most this many separate stretches of cells (a highlight
// move, a cursor step) goes out in the order that costs the fewest bytes;
// a larger one in screen order.
constexpr std::size_t kOrderedSegments = 6;

std::string Sent(const std::string& capability) {
  std::string bytes;
  AppendCapability(bytes, capability);
  return bytes;
}

// "" when the description lacks the capability.
std::string SentWith(const std::string& capability, int a, int b = 0) {
  if (capability.empty()) return {};
  return Sent(WithParameters(capability, a, b));
}

// The row part of a relative move, and whether the column is still known
// after it (a line feed may come with a carriage return).
struct RowStep {
  std::string bytes;
  bool column_known = true;
};

}  // namespace

std::size_t LineBytes(const std::string& text) {
  return text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string OneParameter::operator()(int value) const {
  if (capability_.empty()) return {};
  if (value < 0 || value >= kKept) return SentWith(capability_, value);
  const auto index = static_cast<std::size_t>(value);
  if (index >= sent_.size()) sent_.resize(index + 1);
  std::string& sent = sent_[index];
  if (sent.empty()) sent = SentWith(capability_, value);
  return sent;
}

FrameWriter::FrameWriter() {
  auto sent = [](const char* name) { return Sent(Capability(name)); };
  cup_ = Capability("cup");
  home_ = sent("home");
  cr_ = sent("cr");
  cud1_ = sent("cud1");
  cuu1_ = sent("cuu1");
  cuf1_ = sent("cuf1");
  cub1_ = sent("cub1");
  cud_ = OneParameter(Capability("cud"));
  cuu_ = OneParameter(Capability("cuu"));
  cuf_ = OneParameter(Capability("cuf"));
  cub_ = OneParameter(Capability("cub"));
  hpa_ = OneParameter(Capability("hpa"));
  vpa_ = OneParameter(Capability("vpa"));
  setaf_ = OneParameter(Capability("setaf"));
  setab_ = OneParameter(Capability("setab"));
  sgr0_ = sent("sgr0");
  bold_ = sent("bold");
  dim_ = sent("dim");
  rev_ = sent("rev");
  blink_ = sent("blink");
  smacs_ = sent("smacs");
  rmacs_ = sent("rmacs");
  civis_ = sent("civis");
  cnorm_ = sent("cnorm");
  sgr0_leaves_set_ = !rmacs_.empty() && sgr0_.find(rmacs_) != std::string::npos;
}

bool FrameWriter::has_colours() const {
  return !setaf_.empty() && !setab_.empty();
}

void FrameWriter::MoveTo(std::string& out, int row, int col) {
  if (row == row_ && col == col_) return;
  out += MoveBytes(row_, col_, row, col);
  row_ = row;
  col_ = col;
}

// The shortest of the absolute address and, from a known place, the
// description's relative moves: a row step (or none) and then a column
// step. Ties go to the absolute address, which no miscount can mislead.
std::string FrameWriter::MoveBytes(int from_row, int from_col, int row, int col) const {
  std::string best = SentWith(cup_, row, col);
  auto offer = [&best](std::string candidate) {
    if (!candidate.empty() && (best.empty() || LineBytes(candidate) < LineBytes(best))) {
      best = std::move(candidate);
    }
  };
  if (row == 0 && col == 0) offer(home_);
  if (from_row < 0 || from_col < 0) return best;

  // A step that came out empty (a capability the terminal lacks, or one
  // that would not take its parameter) is no step.
  std::vector<RowStep> rows;
  auto row_step = [&rows](const std::string& bytes, bool column_known = true) {
    if (!bytes.empty()) rows.push_back({bytes, column_known});
  };
  const int down = row - from_row;
  if (down == 0) rows.push_back({});
  if (down == 1) row_step(cud1_, cud1_.find('\n') == std::string::npos);
  if (down == -1) row_step(cuu1_);
  if (down > 0) row_step(cud_(down));
  if (down < 0) row_step(cuu_(-down));
  if (down != 0) row_step(vpa_(row));

  auto then = [](const std::string& first, const std::string& second) {
    return second.empty() ? std::string() : first + second;
  };
  for (const RowStep& step : rows) {
    if (step.column_known && col == from_col) {
      offer(step.bytes);
      continue;
    }
    offer(then(step.bytes, hpa_(col)));
    if (!cr_.empty()) {
      const std::string back = step.bytes + cr_;
      if (col == 0) {
        offer(back);
      } else if (col == 1 && !cuf1_.empty()) {
        offer(back + cuf1_);
      } else {
        offer(then(back, cuf_(col)));
      }
    }
    if (!step.column_known) continue;
    const int right = col - from_col;
    if (right < 0 && !cub1_.empty() && right >= -4) {
      std::string back = step.bytes;
      for (int i = 0; i < -right; ++i) back += cub1_;
      offer(back);
    }
    if (right < 0) offer(then(step.bytes, cub_(-right)));
    if (right == 1 && !cuf1_.empty()) offer(step.bytes + cuf1_);
    if (right > 0) offer(then(step.bytes, cuf_(right)));
  }
  return best;
}

void FrameWriter::Put(std::string& out, const Glyph& glyph, int count, int screen_columns) {
  if (count <= 0) return;
  SetLook(out, glyph.look, glyph.line_drawing);
  for (int i = 0; i < count; ++i) out += glyph.bytes;
  col_ += count;
  // At the right edge the terminal waits to wrap: where it stands is unsure.
  if (col_ >= screen_columns) row_ = col_ = -1;
}

void FrameWriter::Normal(std::string& out) {
  if (look_ == CellLook{} && !line_drawing_) return;
  out += sgr0_;
  if (line_drawing_ && !sgr0_leaves_set_) out += rmacs_;
  look_ = CellLook{};
  line_drawing_ = false;
}

void FrameWriter::SetCursorVisible(std::string& out, bool visible) {
  if (visible_ == (visible ? 1 : 0)) return;
  out += visible ? cnorm_ : civis_;
  visible_ = visible ? 1 : 0;
}

void FrameWriter::Forget() {
  row_ = col_ = -1;
  look_ = CellLook{};
  line_drawing_ = false;
  visible_ = -1;
}

void FrameWriter::SetLook(std::string& out, const CellLook& look, bool line_drawing) {
  // Most cells look as the one before: nothing to work out for them.
  if (look == look_ && line_drawing == line_drawing_) return;
  out += LookBytes(look_, line_drawing_, look, line_drawing);
  look_ = look;
  line_drawing_ = line_drawing;
}

// Only what changed; an attribute or colour that goes away has no
// capability of its own to end it, so sgr0 ends them all and what stays is
// set again.
std::string FrameWriter::LookBytes(const CellLook& from, bool from_line_drawing, const CellLook& to,
                                   bool to_line_drawing) const {
  std::string out;
  if (from == to && from_line_drawing == to_line_drawing) return out;
  CellLook base = from;
  bool base_line_drawing = from_line_drawing;
  const bool drop = (from.bold && !to.bold) || (from.dim && !to.dim) ||
                    (from.reverse && !to.reverse) || (from.blink && !to.blink) ||
                    (from.fg >= 0 && to.fg < 0) || (from.bg >= 0 && to.bg < 0);
  if (drop) {
    out += sgr0_;
    if (from_line_drawing && !sgr0_leaves_set_) out += rmacs_;
    base = CellLook{};
    base_line_drawing = false;
  }
  if (to.bold && !base.bold) out += bold_;
  if (to.dim && !base.dim) out += dim_;
  if (to.reverse && !base.reverse) out += rev_;
  if (to.blink && !base.blink) out += blink_;
  if (to.fg >= 0 && to.fg != base.fg) out += setaf_(to.fg);
  if (to.bg >= 0 && to.bg != base.bg) out += setab_(to.bg);
  if (to_line_drawing != base_line_drawing) {
    out += to_line_drawing ? smacs_ : rmacs_;
  }
  return out;
}

FramePainter::FramePainter(GlyphOptions glyphs, bool bottom_right_scrolls)
    : glyphs_(std::move(glyphs)), bottom_right_scrolls_(bottom_right_scrolls) {}

void FramePainter::Resize(int rows, int cols) {
  rows_ = std::max(rows, kScreenRows - 1);
  cols_ = std::max(cols, kScreenCols);
  shown_rows_ = std::min(rows_, kScreenRows);
  row_origin_ = std::max(0, (rows_ - kScreenRows) / 2);
  col_origin_ = std::max(0, (cols_ - kScreenCols) / 2);
  Forget();
}

void FramePainter::Forget() {
  writer_.Forget();
  shown_valid_ = false;
}

int FramePainter::SourceRow(int shown_row) const {
  return prompt_row_ && shown_row == kScreenRows - 2 ? kScreenRows - 1 : shown_row;
}

const Cell* FramePainter::WantedRow(const CellGrid& cells, int shown_row) const {
  return &cells[static_cast<std::size_t>(SourceRow(shown_row) * kScreenCols)];
}

void FramePainter::GridCell(int term_row, int term_col, int& row, int& col) const {
  row = SourceRow(std::clamp(term_row - 1 - row_origin_, 0, shown_rows_ - 1));
  col = std::clamp(term_col - 1 - col_origin_, 0, kScreenCols - 1);
}

// Whether the unchanged cells [from, to) between two changed ones cost
// less sent again than jumped over.
bool FramePainter::Bridges(int row, const Cell* wanted, int from, int to) {
  const Glyph before = glyphs_.Of(wanted[from - 1]);
  const Glyph after = glyphs_.Of(wanted[to]);
  std::size_t resent = 0;
  const Glyph* look = &before;
  std::vector<Glyph> gap;
  gap.reserve(static_cast<std::size_t>(to - from));
  for (int c = from; c < to; ++c) gap.push_back(glyphs_.Of(wanted[c]));
  for (const Glyph& glyph : gap) {
    resent +=
        writer_.LookBytes(look->look, look->line_drawing, glyph.look, glyph.line_drawing).size() +
        LineBytes(glyph.bytes);
    look = &glyph;
  }
  resent +=
      writer_.LookBytes(look->look, look->line_drawing, after.look, after.line_drawing).size();
  const int term_row = row_origin_ + row;
  const std::size_t jumped =
      LineBytes(writer_.MoveBytes(term_row, col_origin_ + from, term_row, col_origin_ + to)) +
      writer_.LookBytes(before.look, before.line_drawing, after.look, after.line_drawing).size();
  return resent <= jumped;
}

// The changed cells of one shown row (all of them after a clear) as
// segments; an unchanged gap is sent again when that is shorter than a
// move over it.
void FramePainter::AddSegments(std::vector<Segment>& segments, int row, const Cell* wanted,
                               const Cell* shown, bool all) {
  const std::size_t first_of_row = segments.size();
  int col = 0;
  while (col < kScreenCols) {
    if (!all && wanted[col] == shown[col]) {
      ++col;
      continue;
    }
    int end = col + 1;
    while (end < kScreenCols && (all || wanted[end] != shown[end])) ++end;
    if (segments.size() > first_of_row && Bridges(row, wanted, segments.back().end, col)) {
      segments.back().end = end;
    } else {
      segments.push_back({row, col, end});
    }
    col = end;
  }
  // Where the last cell of the terminal would scroll it, that cell stays unsent.
  const bool last_row = row_origin_ + row == rows_ - 1;
  if (bottom_right_scrolls_ && last_row && segments.size() > first_of_row &&
      col_origin_ + segments.back().end == cols_) {
    if (--segments.back().end == segments.back().first) segments.pop_back();
  }
}

// Puts a few segments in the order whose moves and changes of look, from
// where the writer stands to where the cursor is parked, add up to the
// fewest bytes; screen order where that is as short.
void FramePainter::Order(std::vector<Segment>& segments, const CellGrid& cells, int park_row,
                         int park_col) {
  const std::size_t n = segments.size();
  if (n < 2 || n > kOrderedSegments) return;
  struct Ends {
    int row, col, end_col;  // terminal places; end_col -1: unknown
    Glyph first, last;
  };
  std::vector<Ends> ends;
  for (const Segment& s : segments) {
    const Cell* wanted = WantedRow(cells, s.row);
    const int end_col = col_origin_ + s.end;
    ends.push_back({row_origin_ + s.row, col_origin_ + s.first, end_col >= cols_ ? -1 : end_col,
                    glyphs_.Of(wanted[s.first]), glyphs_.Of(wanted[s.end - 1])});
  }
  auto move = [this](int from_row, int from_col, int row, int col) {
    if (from_row == row && from_col == col) return std::size_t{0};
    return LineBytes(writer_.MoveBytes(from_row, from_col, row, col));
  };
  auto enter = [&](int from_row, int from_col, const CellLook& look, bool line_drawing,
                   const Ends& to) {
    return move(from_row, from_col, to.row, to.col) +
           writer_.LookBytes(look, line_drawing, to.first.look, to.first.line_drawing).size();
  };
  std::vector<std::size_t> start(n), park(n), between(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    const Ends& e = ends[i];
    const int end_row = e.end_col < 0 ? -1 : e.row;
    start[i] = enter(writer_.row(), writer_.col(), writer_.look(), writer_.line_drawing(), e);
    park[i] = move(end_row, e.end_col, park_row, park_col);
    for (std::size_t j = 0; j < n; ++j) {
      if (i != j) {
        between[i * n + j] = enter(end_row, e.end_col, e.last.look, e.last.line_drawing, ends[j]);
      }
    }
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<std::size_t> best = order;
  std::size_t best_cost = SIZE_MAX;
  do {
    std::size_t cost = start[order[0]] + park[order[n - 1]];
    for (std::size_t k = 1; k < n; ++k) cost += between[order[k - 1] * n + order[k]];
    if (cost < best_cost) {
      best_cost = cost;
      best = order;
    }
  } while (std::next_permutation(order.begin(), order.end()));
  std::vector<Segment> ordered;
  for (std::size_t i : best) ordered.push_back(segments[i]);
  segments = std::move(ordered);
}

// A segment's cells, runs of one look together.
void FramePainter::Send(std::string& out, const Segment& segment, const CellGrid& cells) {
  const Cell* wanted = WantedRow(cells, segment.row);
  int col = segment.first;
  while (col < segment.end) {
    const Glyph glyph = glyphs_.Of(wanted[col]);
    int n = 1;
    while (col + n < segment.end &&
           (wanted[col + n] == wanted[col] || glyphs_.Of(wanted[col + n]) == glyph)) {
      ++n;
    }
    writer_.MoveTo(out, row_origin_ + segment.row, col_origin_ + col);
    writer_.Put(out, glyph, n, cols_);
    col += n;
  }
}

void FramePainter::Paint(std::string& out, const CellGrid& cells, const CursorState& cursor) {
  prompt_row_ = shown_rows_ < kScreenRows && cursor.prompt && cursor.row == kScreenRows;
  const bool all = !shown_valid_;
  // A whole frame is a few KB: grown a doubling at a time it would be
  // copied a dozen times.
  if (all) out.reserve(out.size() + kScreenRows * kScreenCols * 4);
  std::vector<Segment> segments;
  for (int row = 0; row < shown_rows_; ++row) {
    const Cell* wanted = WantedRow(cells, row);
    Cell* shown = &shown_[static_cast<std::size_t>(row * kScreenCols)];
    AddSegments(segments, row, wanted, shown, all);
    std::copy(wanted, wanted + kScreenCols, shown);
  }
  shown_valid_ = true;
  int cursor_row = std::clamp(cursor.row, 1, kScreenRows) - 1;
  if (cursor_row >= shown_rows_) cursor_row = shown_rows_ - 1;  // row 25 on 24 rows
  const int park_row = row_origin_ + cursor_row;
  const int park_col = col_origin_ + std::clamp(cursor.col, 1, kScreenCols) - 1;
  Order(segments, cells, park_row, park_col);
  for (const Segment& segment : segments) Send(out, segment, cells);
  // The attributes stay as the last cell left them (the writer knows them):
  // whatever writes after us (a resize, the notice, the close, a fatal
  // signal's restore) begins with sgr0.
  writer_.MoveTo(out, park_row, park_col);
  writer_.SetCursorVisible(out, cursor.visible);
}

}  // namespace quiln::platform::terminal_detail
