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

// What a change of look costs, or appends.
struct LookCounter {
  std::size_t size = 0;
  void operator()(const std::string& bytes) { size += bytes.size(); }
  void operator()(const OneParameter& capability, int value) { size += capability.Size(value); }
};
struct LookAppender {
  std::string& out;
  void operator()(const std::string& bytes) { out += bytes; }
  void operator()(const OneParameter& capability, int value) { capability.Append(out, value); }
};

}  // namespace

std::size_t LineBytes(const std::string& text) {
  return text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

const std::string& OneParameter::Sent(int value) const {
  if (value < 0 || value >= kKept) {
    other_ = SentWith(capability_, value);
    return other_;
  }
  const auto index = static_cast<std::size_t>(value);
  if (index >= sent_.size()) sent_.resize(index + 1);
  std::string& sent = sent_[index];
  if (sent.empty()) sent = SentWith(capability_, value);
  return sent;
}

std::string OneParameter::operator()(int value) const {
  std::string out;
  Append(out, value);
  return out;
}

void OneParameter::Append(std::string& out, int value) const {
  if (capability_.empty()) return;
  if (decimal_.usable()) {
    decimal_.Append(out, value);
  } else {
    out += Sent(value);
  }
}

std::size_t OneParameter::Size(int value) const {
  if (capability_.empty()) return 0;
  return decimal_.usable() ? decimal_.Size(value) : Sent(value).size();
}

std::size_t OneParameter::LineSize(int value) const {
  if (capability_.empty()) return 0;
  return decimal_.usable() ? decimal_.LineSize(value) : LineBytes(Sent(value));
}

const std::string& Address::Sent(int row, int col) const {
  if (row < 0 || col < 0 || row > 0xFFFF || col > 0xFFFF) {
    other_ = SentWith(capability_, row, col);
    return other_;
  }
  std::string& sent =
      sent_[static_cast<std::uint32_t>(row) << 16 | static_cast<std::uint32_t>(col)];
  if (sent.empty()) sent = SentWith(capability_, row, col);
  return sent;
}

void Address::Append(std::string& out, int row, int col) const {
  if (capability_.empty()) return;
  if (decimal_.usable()) {
    decimal_.Append(out, row, col);
  } else {
    out += Sent(row, col);
  }
}

std::size_t Address::LineSize(int row, int col) const {
  if (capability_.empty()) return 0;
  return decimal_.usable() ? decimal_.LineSize(row, col) : LineBytes(Sent(row, col));
}

FrameWriter::Sent FrameWriter::SentOf(Cap which) {
  Sent sent{terminal_detail::Sent(Capability(which))};
  sent.line_size = LineBytes(sent.bytes);
  return sent;
}

FrameWriter::FrameWriter() {
  cup_ = Address(Capability(Cap::kCup));
  home_ = SentOf(Cap::kHome);
  cr_ = SentOf(Cap::kCr);
  cud1_ = SentOf(Cap::kCud1);
  cuu1_ = SentOf(Cap::kCuu1);
  cuf1_ = SentOf(Cap::kCuf1);
  cub1_ = SentOf(Cap::kCub1);
  cud_ = OneParameter(Capability(Cap::kCud));
  cuu_ = OneParameter(Capability(Cap::kCuu));
  cuf_ = OneParameter(Capability(Cap::kCuf));
  cub_ = OneParameter(Capability(Cap::kCub));
  hpa_ = OneParameter(Capability(Cap::kHpa));
  vpa_ = OneParameter(Capability(Cap::kVpa));
  setaf_ = OneParameter(Capability(Cap::kSetaf));
  setab_ = OneParameter(Capability(Cap::kSetab));
  sgr0_ = SentOf(Cap::kSgr0);
  bold_ = SentOf(Cap::kBold);
  dim_ = SentOf(Cap::kDim);
  rev_ = SentOf(Cap::kRev);
  blink_ = SentOf(Cap::kBlink);
  smacs_ = SentOf(Cap::kSmacs);
  rmacs_ = SentOf(Cap::kRmacs);
  civis_ = SentOf(Cap::kCivis);
  cnorm_ = SentOf(Cap::kCnorm);
  sgr0_leaves_set_ = !rmacs_.empty() && sgr0_.bytes.find(rmacs_.bytes) != std::string::npos;
  cud1_keeps_column_ = cud1_.bytes.find('\n') == std::string::npos;
}

bool FrameWriter::has_colours() const {
  return !setaf_.empty() && !setab_.empty();
}

void FrameWriter::MoveTo(std::string& out, int row, int col) {
  if (row == row_ && col == col_) return;
  AppendMove(out, BestMove(row_, col_, row, col), row_, col_, row, col);
  row_ = row;
  col_ = col;
}

std::string FrameWriter::MoveBytes(int from_row, int from_col, int row, int col) const {
  std::string out;
  AppendMove(out, BestMove(from_row, from_col, row, col), from_row, from_col, row, col);
  return out;
}

std::size_t FrameWriter::MoveSize(int from_row, int from_col, int row, int col) const {
  return BestMove(from_row, from_col, row, col).size;
}

// The shortest of the absolute address and, from a known place, the
// description's relative moves: a row step (or none) and then a column
// step. Ties go to the absolute address, which no miscount can mislead.
// Only sizes are compared; the bytes are made for the one chosen.
FrameWriter::Move FrameWriter::BestMove(int from_row, int from_col, int row, int col) const {
  Move best{Way::kAddress, RowStep::kStay, ColumnStep::kStay, cup_.LineSize(row, col)};
  auto offer = [&best](Move candidate) {
    if (candidate.size > 0 && (best.size == 0 || candidate.size < best.size)) best = candidate;
  };
  if (row == 0 && col == 0) offer({Way::kHome, RowStep::kStay, ColumnStep::kStay, home_.line_size});
  if (from_row < 0 || from_col < 0) return best;

  // A step that would send nothing (a capability the terminal lacks, or one
  // that would not take its parameter) is no step.
  struct Step {
    RowStep how;
    std::size_t size;
    bool column_known;
  };
  std::array<Step, 3> steps{};
  std::size_t count = 0;
  auto row_step = [&](RowStep how, std::size_t size, bool column_known = true) {
    if (size > 0) steps[count++] = {how, size, column_known};
  };
  const int down = row - from_row;
  if (down == 0) steps[count++] = {RowStep::kStay, 0, true};
  if (down == 1) row_step(RowStep::kDown1, cud1_.line_size, cud1_keeps_column_);
  if (down == -1) row_step(RowStep::kUp1, cuu1_.line_size);
  if (down > 0) row_step(RowStep::kDown, cud_.LineSize(down));
  if (down < 0) row_step(RowStep::kUp, cuu_.LineSize(-down));
  if (down != 0) row_step(RowStep::kToRow, vpa_.LineSize(row));

  for (std::size_t i = 0; i < count; ++i) {
    const Step& step = steps[i];
    auto then = [&](ColumnStep how, std::size_t size) {
      if (size > 0) offer({Way::kSteps, step.how, how, step.size + size});
    };
    if (step.column_known && col == from_col) {
      offer({Way::kSteps, step.how, ColumnStep::kStay, step.size});
      continue;
    }
    then(ColumnStep::kToColumn, hpa_.LineSize(col));
    if (!cr_.empty()) {
      if (col == 0) {
        then(ColumnStep::kReturn, cr_.line_size);
      } else if (col == 1 && !cuf1_.empty()) {
        then(ColumnStep::kReturnRight1, cr_.line_size + cuf1_.line_size);
      } else if (const std::size_t right = cuf_.LineSize(col); right > 0) {
        then(ColumnStep::kReturnRight, cr_.line_size + right);
      }
    }
    if (!step.column_known) continue;
    const int right = col - from_col;
    if (right < 0 && !cub1_.empty() && right >= -4) {
      then(ColumnStep::kLeft1s, cub1_.line_size * static_cast<std::size_t>(-right));
    }
    if (right < 0) then(ColumnStep::kLeft, cub_.LineSize(-right));
    if (right == 1 && !cuf1_.empty()) then(ColumnStep::kRight1, cuf1_.line_size);
    if (right > 0) then(ColumnStep::kRight, cuf_.LineSize(right));
  }
  return best;
}

void FrameWriter::AppendMove(std::string& out, const Move& move, int from_row, int from_col,
                             int row, int col) const {
  switch (move.way) {
    case Way::kAddress:
      cup_.Append(out, row, col);
      return;
    case Way::kHome:
      out += home_.bytes;
      return;
    case Way::kSteps:
      break;
  }
  switch (move.row) {
    case RowStep::kStay:
      break;
    case RowStep::kDown1:
      out += cud1_.bytes;
      break;
    case RowStep::kUp1:
      out += cuu1_.bytes;
      break;
    case RowStep::kDown:
      cud_.Append(out, row - from_row);
      break;
    case RowStep::kUp:
      cuu_.Append(out, from_row - row);
      break;
    case RowStep::kToRow:
      vpa_.Append(out, row);
      break;
  }
  switch (move.column) {
    case ColumnStep::kStay:
      break;
    case ColumnStep::kToColumn:
      hpa_.Append(out, col);
      break;
    case ColumnStep::kReturn:
      out += cr_.bytes;
      break;
    case ColumnStep::kReturnRight1:
      out += cr_.bytes;
      out += cuf1_.bytes;
      break;
    case ColumnStep::kReturnRight:
      out += cr_.bytes;
      cuf_.Append(out, col);
      break;
    case ColumnStep::kLeft1s:
      for (int i = col; i < from_col; ++i) out += cub1_.bytes;
      break;
    case ColumnStep::kLeft:
      cub_.Append(out, from_col - col);
      break;
    case ColumnStep::kRight1:
      out += cuf1_.bytes;
      break;
    case ColumnStep::kRight:
      cuf_.Append(out, col - from_col);
      break;
  }
}

void FrameWriter::Put(std::string& out, const Glyph& glyph, int count, int screen_columns) {
  if (count <= 0) return;
  SetLook(out, glyph.look, glyph.line_drawing);
  for (int i = 0; i < count; ++i) out += glyph.bytes;
  Wrote(count, screen_columns);
}

void FrameWriter::Wrote(int count, int screen_columns) {
  col_ += count;
  // At the right edge the terminal waits to wrap: where it stands is unsure.
  if (col_ >= screen_columns) row_ = col_ = -1;
}

void FrameWriter::Normal(std::string& out) {
  if (look_ == CellLook{} && !line_drawing_) return;
  out += sgr0_.bytes;
  if (line_drawing_ && !sgr0_leaves_set_) out += rmacs_.bytes;
  look_ = CellLook{};
  line_drawing_ = false;
}

void FrameWriter::SetCursorVisible(std::string& out, bool visible) {
  if (visible_ == (visible ? 1 : 0)) return;
  out += visible ? cnorm_.bytes : civis_.bytes;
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
  LookAppender append{out};
  WalkLook(look_, line_drawing_, look, line_drawing, append);
  look_ = look;
  line_drawing_ = line_drawing;
}

std::string FrameWriter::LookBytes(const CellLook& from, bool from_line_drawing, const CellLook& to,
                                   bool to_line_drawing) const {
  std::string out;
  LookAppender append{out};
  WalkLook(from, from_line_drawing, to, to_line_drawing, append);
  return out;
}

std::size_t FrameWriter::LookSize(const CellLook& from, bool from_line_drawing, const CellLook& to,
                                  bool to_line_drawing) const {
  LookCounter count;
  WalkLook(from, from_line_drawing, to, to_line_drawing, count);
  return count.size;
}

// Only what changed; an attribute or colour that goes away has no
// capability of its own to end it, so sgr0 ends them all and what stays is
// set again.
template <class Sink>
void FrameWriter::WalkLook(const CellLook& from, bool from_line_drawing, const CellLook& to,
                           bool to_line_drawing, Sink& sink) const {
  if (from == to && from_line_drawing == to_line_drawing) return;
  CellLook base = from;
  bool base_line_drawing = from_line_drawing;
  const bool drop = (from.bold && !to.bold) || (from.dim && !to.dim) ||
                    (from.reverse && !to.reverse) || (from.blink && !to.blink) ||
                    (from.fg >= 0 && to.fg < 0) || (from.bg >= 0 && to.bg < 0);
  if (drop) {
    sink(sgr0_.bytes);
    if (from_line_drawing && !sgr0_leaves_set_) sink(rmacs_.bytes);
    base = CellLook{};
    base_line_drawing = false;
  }
  if (to.bold && !base.bold) sink(bold_.bytes);
  if (to.dim && !base.dim) sink(dim_.bytes);
  if (to.reverse && !base.reverse) sink(rev_.bytes);
  if (to.blink && !base.blink) sink(blink_.bytes);
  if (to.fg >= 0 && to.fg != base.fg) sink(setaf_, to.fg);
  if (to.bg >= 0 && to.bg != base.bg) sink(setab_, to.bg);
  if (to_line_drawing != base_line_drawing) sink(to_line_drawing ? smacs_.bytes : rmacs_.bytes);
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

std::size_t FramePainter::LookSize(const CellForm& from, const CellForm& to) {
  if (from.key == to.key) return 0;
  return writer_.LookSize(glyphs_.LookOfKey(from.key), from.line_drawing, glyphs_.LookOfKey(to.key),
                          to.line_drawing);
}

// Whether the unchanged cells [from, to) between two changed ones cost
// less sent again than jumped over.
bool FramePainter::Bridges(int row, const Cell* wanted, int from, int to) {
  const CellForm before = glyphs_.FormOf(wanted[from - 1]);
  const CellForm after = glyphs_.FormOf(wanted[to]);
  const int term_row = row_origin_ + row;
  const std::size_t jumped =
      writer_.MoveSize(term_row, col_origin_ + from, term_row, col_origin_ + to) +
      LookSize(before, after);
  std::size_t resent = 0;
  CellForm look = before;
  for (int c = from; c < to && resent <= jumped; ++c) {
    const CellForm form = glyphs_.FormOf(wanted[c]);
    resent += LookSize(look, form) + form.line_size;
    look = form;
  }
  resent += LookSize(look, after);
  return resent <= jumped;
}

// The changed cells of one shown row (all of them after a clear) as
// segments; an unchanged gap is sent again when that is shorter than a
// move over it.
void FramePainter::AddSegments(std::vector<Segment>& segments, int row, const Cell* wanted,
                               const Cell* shown, bool all) {
  if (!all && std::equal(wanted, wanted + kScreenCols, shown)) return;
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
    CellForm first, last;
  };
  std::vector<Ends> ends;
  ends.reserve(n);
  for (const Segment& s : segments) {
    const Cell* wanted = WantedRow(cells, s.row);
    const int end_col = col_origin_ + s.end;
    ends.push_back({row_origin_ + s.row, col_origin_ + s.first, end_col >= cols_ ? -1 : end_col,
                    glyphs_.FormOf(wanted[s.first]), glyphs_.FormOf(wanted[s.end - 1])});
  }
  auto move = [this](int from_row, int from_col, int row, int col) {
    if (from_row == row && from_col == col) return std::size_t{0};
    return writer_.MoveSize(from_row, from_col, row, col);
  };
  const CellLook& writer_look = writer_.look();
  const bool writer_line_drawing = writer_.line_drawing();
  std::vector<std::size_t> start(n), park(n), between(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    const Ends& e = ends[i];
    const int end_row = e.end_col < 0 ? -1 : e.row;
    start[i] = move(writer_.row(), writer_.col(), e.row, e.col) +
               writer_.LookSize(writer_look, writer_line_drawing, glyphs_.LookOfKey(e.first.key),
                                e.first.line_drawing);
    park[i] = move(end_row, e.end_col, park_row, park_col);
    for (std::size_t j = 0; j < n; ++j) {
      if (i != j) {
        between[i * n + j] =
            move(end_row, e.end_col, ends[j].row, ends[j].col) + LookSize(e.last, ends[j].first);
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

// A segment's cells from its first on, the look set again only where it
// changes: a run of equal cells is worked out once, and the cells of one
// look are gathered and go into the frame together.
void FramePainter::Send(std::string& out, const Segment& segment, const CellGrid& cells) {
  const Cell* wanted = WantedRow(cells, segment.row);
  writer_.MoveTo(out, row_origin_ + segment.row, col_origin_ + segment.first);
  Cell last = wanted[segment.first];
  CellForm form = glyphs_.FormOf(last);
  writer_.SetLook(out, glyphs_.LookOfKey(form.key), form.line_drawing);
  std::uint16_t key = form.key;
  // Each cell copies all the bytes a form may hold; its size says how many count.
  std::array<char, kScreenCols * sizeof form.bytes> gathered;
  std::size_t size = 0;
  for (int col = segment.first; col < segment.end; ++col) {
    if (wanted[col] != last) {
      last = wanted[col];
      form = glyphs_.FormOf(last);
      if (form.key != key) {
        out.append(gathered.data(), size);
        size = 0;
        key = form.key;
        writer_.SetLook(out, glyphs_.LookOfKey(key), form.line_drawing);
      }
    }
    std::copy(form.bytes.begin(), form.bytes.end(),
              gathered.begin() + static_cast<std::ptrdiff_t>(size));
    size += form.size;
  }
  out.append(gathered.data(), size);
  writer_.Wrote(segment.end - segment.first, cols_);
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
