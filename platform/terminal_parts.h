// Pieces of the terminal backend shared by its sources: the terminal
// description's strings and keys, how a PC cell is shown, the painter of
// frames, and the emergency restore used on fatal signals. Private to
// platform/terminal*.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/display.h"
#include "platform/terminal_input.h"

namespace quiln::platform::terminal_detail {

// --- the terminal description (terminal_terminfo.cpp) ---

// Makes `terminal_type`'s description the current one, for output to `fd`.
bool SetUpTerminal(const char* terminal_type, int fd);
// Lets go of the current description.
void FreeTerminal();
// Lets go of the terminal but keeps its description loaded, as one loaded
// ahead is, for the next SetUpTerminal of its type in this process (a menu
// shell that stays over an item opens its terminal again).
void SetAsideTerminal();
// Loads `terminal_type`'s description ahead, for the next SetUpTerminal of
// that type on a pseudo-terminal, without any terminal.
void PrepareDescription(const char* terminal_type);
// Which loading of a description the current one is (0: none): the same
// number while it is the same description, set aside and taken again or
// not, so that what is worked out from it can be kept with it.
std::uint64_t DescriptionNumber();
// Makes `terminal_type`'s description the current one without a terminal
// to drive, so that the bytes of a frame can be checked. False if unknown.
bool LoadTerminalDescription(const char* terminal_type);
// The strings the backend itself sends or asks about, read where the
// description holds them: a lookup by name searches the names each time.
enum class Cap : std::uint8_t {
  kCup,
  kHome,
  kCr,
  kCud1,
  kCuu1,
  kCuf1,
  kCub1,
  kCud,
  kCuu,
  kCuf,
  kCub,
  kHpa,
  kVpa,
  kSetaf,
  kSetab,
  kSgr0,
  kBold,
  kDim,
  kRev,
  kBlink,
  kSmacs,
  kRmacs,
  kCivis,
  kCnorm,
  kClear,
  kEd,
  kRmm,
  kSmm,
  kRmkx,
  kSmkx,
  kRmcup,
  kSmcup,
  kEnacs,
  kKmous,
  kAcsc
};
// A string capability of the current description; "" when it has none.
std::string Capability(Cap which);
// Any string capability, by its terminfo name.
std::string Capability(const char* name);
// A number capability; negative when it has none.
int NumberCapability(const char* name);
bool FlagCapability(const char* name);
// The numbers and flags the backend asks about, read the same way.
enum class Num : std::uint8_t { kColors, kLines, kCols };
enum class Flag : std::uint8_t { kAm, kXenl };
int NumberCapability(Num which);
bool FlagCapability(Flag which);
// `capability` with its parameters filled in (cursor address, colours).
std::string WithParameters(const std::string& capability, int a, int b = 0);
// The same without terminfo, for the texts made of integers only; false
// (and `out` untouched) for the others, which terminfo fills in.
bool FillInParameters(const std::string& capability, int a, int b, std::string& out);
// Appends `capability` as tputs gives it: padding as the delay the
// description asks for (or nothing), never as text.
void AppendCapability(std::string& out, const std::string& capability);

// A capability whose text is literal bytes and decimal parameters only (%i,
// %p1, %p2, %d, %%: the addresses and moves of the common terminals),
// filled in here as terminfo fills it, without a call into terminfo for
// every value. Not usable when the text holds anything else (padding,
// arithmetic, conditions, characters): terminfo fills that in.
class DecimalForm {
 public:
  DecimalForm() = default;
  explicit DecimalForm(const std::string& capability);
  bool usable() const { return usable_; }
  void Append(std::string& out, int a, int b = 0) const;
  std::size_t Size(int a, int b = 0) const;
  std::size_t LineSize(int a, int b = 0) const;  // as LineBytes counts the bytes

 private:
  struct Piece {
    std::string text;
    int parameter = -1;  // sent after the text in decimal: 0 or 1, -1 none
  };
  std::vector<Piece> pieces_;
  int added_ = 0;  // %i: 1 added to both parameters
  std::size_t text_size_ = 0;
  std::size_t text_line_size_ = 0;
  bool usable_ = false;
};

// The key sequences of the current description, then the common forms.
std::vector<KeySequence> TerminalKeySequences();

// --- how a cell is shown (terminal_glyphs.cpp) ---

// Terminal colours (-1: the terminal's own) and video attributes.
struct CellLook {
  short fg = -1;
  short bg = -1;
  bool bold = false;
  bool dim = false;
  bool reverse = false;
  bool blink = false;
  bool operator==(const CellLook&) const = default;
};

// What a cell sends: its bytes (UTF-8, or one byte of the locale or of the
// line-drawing set) and its look.
struct Glyph {
  std::string bytes;
  bool line_drawing = false;
  CellLook look;
  bool operator==(const Glyph&) const = default;
};

// A glyph as the painter works with it: its bytes in place, and its look as
// a key (cells of one key look alike) that Glyphs::LookOfKey turns back.
struct CellForm {
  std::array<char, 3> bytes{};
  std::uint8_t size = 0;
  std::uint8_t line_size = 0;  // as LineBytes counts the bytes
  bool line_drawing = false;
  std::uint16_t key = 0;
};

struct GlyphOptions {
  bool utf8 = true;
  bool monochrome = false;     // no colours, or NO_COLOR
  bool bright_colours = true;  // 16 colours: bright as 8-15, else bold
  std::string acsc;            // the description's line-drawing pairs
};

// PC cells (code page 437 and an attribute byte) to glyphs, each character
// and attribute worked out once.
class Glyphs {
 public:
  explicit Glyphs(GlyphOptions options);
  Glyph Of(Cell cell);
  CellForm FormOf(Cell cell) {
    const auto attribute = static_cast<std::uint8_t>(cell >> 8);
    const Look& look = LookOf(attribute);
    const CharacterForm& c = CharacterOf(look.hidden ? 32 : static_cast<std::uint8_t>(cell));
    CellForm form;
    form.bytes = c.bytes;
    form.size = c.size;
    form.line_size = c.line_size;
    form.line_drawing = c.line_drawing;
    form.key = static_cast<std::uint16_t>(attribute | (c.line_drawing ? 0x100 : 0) |
                                          (c.reverse_flipped ? 0x200 : 0));
    return form;
  }
  CellLook LookOfKey(std::uint16_t key) {
    CellLook look = LookOf(static_cast<std::uint8_t>(key)).cell;
    if ((key & 0x200) != 0) look.reverse = !look.reverse;
    return look;
  }

 private:
  struct Look {
    CellLook cell;
    bool hidden = false;  // foreground equals background: the PC shows nothing
    bool ready = false;
  };
  struct CharacterForm {
    std::array<char, 3> bytes{};
    std::uint8_t size = 0;
    std::uint8_t line_size = 0;
    bool line_drawing = false;
    bool reverse_flipped = false;  // a full block shown as a reversed blank
    bool ready = false;
  };
  const Look& LookOf(std::uint8_t attribute) {
    const Look& look = looks_[attribute];
    return look.ready ? look : MakeLook(attribute);
  }
  const CharacterForm& CharacterOf(std::uint8_t c) {
    const CharacterForm& form = characters_[c];
    return form.ready ? form : MakeCharacter(c);
  }
  const Look& MakeLook(std::uint8_t attribute);
  const CharacterForm& MakeCharacter(std::uint8_t c);

  GlyphOptions options_;
  std::array<char, 128> line_set_{};  // line-drawing letter to the terminal's byte
  bool block_as_reverse_ = false;     // the line-drawing set has no full block
  std::array<Look, 256> looks_{};
  std::array<CharacterForm, 256> characters_{};
};

// --- frame output (terminal_paint.cpp) ---

// A capability of one parameter as tputs sends it, worked out once for each
// value (or filled in at once where it is a decimal form): frames ask for
// the same few columns, distances and colours again and again.
class OneParameter {
 public:
  OneParameter() = default;
  explicit OneParameter(std::string capability)
      : capability_(std::move(capability)), decimal_(capability_) {}
  bool empty() const { return capability_.empty(); }
  std::string operator()(int value) const;  // "" when the description lacks it
  void Append(std::string& out, int value) const;
  std::size_t Size(int value) const;      // of what it sends; 0: nothing
  std::size_t LineSize(int value) const;  // as LineBytes counts it

 private:
  static constexpr int kKept = 1024;
  const std::string& Sent(int value) const;
  std::string capability_;
  DecimalForm decimal_;
  mutable std::vector<std::string> sent_;  // by value, "" until asked for
  mutable std::string other_;              // a value past those kept
};

// The cursor address (two parameters) the same way.
class Address {
 public:
  Address() = default;
  explicit Address(std::string capability)
      : capability_(std::move(capability)), decimal_(capability_) {}
  void Append(std::string& out, int row, int col) const;
  std::size_t LineSize(int row, int col) const;

 private:
  const std::string& Sent(int row, int col) const;
  std::string capability_;
  DecimalForm decimal_;
  mutable std::unordered_map<std::uint32_t, std::string> sent_;
  mutable std::string other_;
};

// Builds the bytes of a frame from the terminal description. Tracks the
// cursor and the attributes it has set, across frames; Normal() sets them
// back. Every move and attribute change is the shortest the description
// offers for it.
class FrameWriter {
 public:
  FrameWriter();  // the current description's capabilities
  bool has_colours() const;
  void MoveTo(std::string& out, int row, int col);  // 0-based
  // `count` cells of `glyph` from the cursor on.
  void Put(std::string& out, const Glyph& glyph, int count, int screen_columns);
  // The look the next cells are sent in.
  void SetLook(std::string& out, const CellLook& look, bool line_drawing);
  // `count` cells were sent from the cursor on, in the look set.
  void Wrote(int count, int screen_columns);
  void Normal(std::string& out);
  void SetCursorVisible(std::string& out, bool visible);
  // Someone else wrote to the terminal: assume nothing of its state.
  void Forget();

  // What a move or a change of look would send, without sending it: a
  // negative `from_row` or `from_col` is a cursor whose place is unknown.
  std::string MoveBytes(int from_row, int from_col, int row, int col) const;
  std::size_t MoveSize(int from_row, int from_col, int row, int col) const;  // as LineBytes
  std::string LookBytes(const CellLook& from, bool from_line_drawing, const CellLook& to,
                        bool to_line_drawing) const;
  std::size_t LookSize(const CellLook& from, bool from_line_drawing, const CellLook& to,
                       bool to_line_drawing) const;
  int row() const { return row_; }
  int col() const { return col_; }
  const CellLook& look() const { return look_; }
  bool line_drawing() const { return line_drawing_; }

 private:
  // A fixed string as tputs sends it, and its size as LineBytes counts it.
  struct Sent {
    std::string bytes;
    std::size_t line_size = 0;
    bool empty() const { return bytes.empty(); }
  };
  // One way to a place: the address, home, or a row step and then a column step.
  enum class Way : std::uint8_t { kAddress, kHome, kSteps };
  enum class RowStep : std::uint8_t { kStay, kDown1, kUp1, kDown, kUp, kToRow };
  enum class ColumnStep : std::uint8_t {
    kStay,
    kToColumn,
    kReturn,
    kReturnRight1,
    kReturnRight,
    kLeft1s,
    kLeft,
    kRight1,
    kRight
  };
  struct Move {
    Way way = Way::kAddress;
    RowStep row = RowStep::kStay;
    ColumnStep column = ColumnStep::kStay;
    std::size_t size = 0;  // as LineBytes counts it; 0: no bytes
  };
  static Sent SentOf(Cap which);
  Move BestMove(int from_row, int from_col, int row, int col) const;
  void AppendMove(std::string& out, const Move& move, int from_row, int from_col, int row,
                  int col) const;
  template <class Sink>
  void WalkLook(const CellLook& from, bool from_line_drawing, const CellLook& to,
                bool to_line_drawing, Sink& sink) const;

  Address cup_;
  Sent home_, sgr0_, bold_, dim_, rev_, blink_, smacs_, rmacs_;
  Sent cr_, cud1_, cuu1_, cuf1_, cub1_, civis_, cnorm_;
  OneParameter setaf_, setab_, cud_, cuu_, cuf_, cub_, hpa_, vpa_;
  bool sgr0_leaves_set_ = false;   // sgr0 also leaves the line-drawing set
  bool cud1_keeps_column_ = true;  // it is no line feed, which may return the carriage
  int row_ = -1;
  int col_ = -1;
  CellLook look_{};
  bool line_drawing_ = false;
  int visible_ = -1;  // unknown
};

// The bytes of `text` on the line: a newline may leave as two (the driver
// adding a carriage return), and counts so.
std::size_t LineBytes(const std::string& text);

// Which cells of the 25 x 80 grid stand where on the terminal, and the
// bytes that bring the terminal from what it shows to a new grid. A
// terminal larger than the grid shows it centred; one of 24 rows shows rows
// 1-24, or row 25 in place of row 24 while a prompt takes a line there.
class FramePainter {
 public:
  FramePainter(GlyphOptions glyphs, bool bottom_right_scrolls);
  // The terminal's size (at least 80 x 24); the next frame sends every cell.
  void Resize(int rows, int cols);
  // The terminal was cleared: the next frame sends every cell.
  void Forget();
  // Appends the bytes of the cells that changed, then places the cursor
  // (hidden or not: screen readers follow it) and sets its visibility. The
  // attributes are left as the last cell set them.
  void Paint(std::string& out, const CellGrid& cells, const CursorState& cursor);
  // The grid cell (0-based) under a terminal cell (1-based); the margin
  // goes to the nearest cell.
  void GridCell(int term_row, int term_col, int& row, int& col) const;
  FrameWriter& writer() { return writer_; }

 private:
  // Cells of one shown row sent together: grid columns [first, end).
  struct Segment {
    int row = 0;
    int first = 0;
    int end = 0;
  };
  int SourceRow(int shown_row) const;
  void AddSegments(std::vector<Segment>& segments, int row, const Cell* wanted, const Cell* shown,
                   bool all);
  bool Bridges(int row, const Cell* wanted, int from, int to);
  std::size_t LookSize(const CellForm& from, const CellForm& to);
  void Order(std::vector<Segment>& segments, const CellGrid& cells, int park_row, int park_col);
  void Send(std::string& out, const Segment& segment, const CellGrid& cells);
  const Cell* WantedRow(const CellGrid& cells, int shown_row) const;

  Glyphs glyphs_;
  FrameWriter writer_;
  bool bottom_right_scrolls_;
  int rows_ = kScreenRows;
  int cols_ = kScreenCols;
  int shown_rows_ = kScreenRows;
  int row_origin_ = 0;
  int col_origin_ = 0;
  bool prompt_row_ = false;  // row 25 stands on row 24
  CellGrid shown_{};         // what each shown row holds, by shown row
  bool shown_valid_ = false;
};

// --- emergency restore and signals (terminal_restore.cpp) ---

// Remembers the terminal mode of standard input as the program found it
// (`mode`, read by the caller) and the device signals' dispositions in
// force. Call before the terminal is changed.
void SaveTerminalState(const termios& mode);
// Installs the fatal-signal handlers and the exit hook; from now on a fatal
// signal writes the reset bytes (none until SetResetBytes) to standard
// output, puts the saved terminal mode back and dies of the same signal.
// The dispositions found are kept for RestoreSignalDispositions. Call with
// the end signals blocked.
void ArmEmergencyRestore();
// What a restore writes to undo the screen modes, once the terminal
// description is known. Call with the end signals blocked.
void SetResetBytes(const std::string& reset_bytes);
// Stops emergency restores (the device is closed and the terminal given back).
void DisarmEmergencyRestore();
// Blocks the signals that end the program from outside (SIGTERM, SIGHUP,
// SIGINT, SIGQUIT) and returns the mask before, so that one arriving while
// the terminal is being set up waits for the restore to be ready.
sigset_t BlockEndSignals();
// Catches SIGWINCH (which stays blocked but while waiting) into a note.
void CatchResizes();
// True once since the terminal was last resized.
bool TakeResizeNote();
// Puts back the signal dispositions SaveTerminalState() and
// ArmEmergencyRestore() found.
void RestoreSignalDispositions();
// Restores the terminal at once, as a fatal signal would (if armed).
void EmergencyRestoreNow();

}  // namespace quiln::platform::terminal_detail
