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
// Makes `terminal_type`'s description the current one without a terminal
// to drive, so that the bytes of a frame can be checked. False if unknown.
bool LoadTerminalDescription(const char* terminal_type);
// A string capability of the current description; "" when it has none.
std::string Capability(const char* name);
// A number capability; negative when it has none.
int NumberCapability(const char* name);
bool FlagCapability(const char* name);
// `capability` with its parameters filled in (cursor address, colours).
std::string WithParameters(const std::string& capability, int a, int b = 0);
// Appends `capability` as tputs gives it: padding as the delay the
// description asks for (or nothing), never as text.
void AppendCapability(std::string& out, const std::string& capability);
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

struct GlyphOptions {
  bool utf8 = true;
  bool monochrome = false;     // no colours, or NO_COLOR
  bool bright_colours = true;  // 16 colours: bright as 8-15, else bold
  std::string acsc;            // the description's line-drawing pairs
};

// PC cells (code page 437 and an attribute byte) to glyphs.
class Glyphs {
 public:
  explicit Glyphs(GlyphOptions options);
  Glyph Of(Cell cell);

 private:
  struct Look {
    CellLook cell;
    bool hidden = false;  // foreground equals background: the PC shows nothing
    bool ready = false;
  };
  const Look& LookOf(std::uint8_t attribute);
  void SetLineDrawing(Glyph& glyph, std::uint8_t c) const;

  GlyphOptions options_;
  std::array<char, 128> line_set_{};  // line-drawing letter to the terminal's byte
  bool block_as_reverse_ = false;     // the line-drawing set has no full block
  std::array<Look, 256> looks_{};
};

// --- frame output (terminal_paint.cpp) ---

// A capability of one parameter as tputs sends it, worked out once for each
// value: frames ask for the same few columns, distances and colours again
// and again.
class OneParameter {
 public:
  OneParameter() = default;
  explicit OneParameter(std::string capability) : capability_(std::move(capability)) {}
  bool empty() const { return capability_.empty(); }
  std::string operator()(int value) const;  // "" when the description lacks it

 private:
  static constexpr int kKept = 1024;
  std::string capability_;
  mutable std::vector<std::string> sent_;  // by value, "" until asked for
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
  void Normal(std::string& out);
  void SetCursorVisible(std::string& out, bool visible);
  // Someone else wrote to the terminal: assume nothing of its state.
  void Forget();

  // What a move or a change of look would send, without sending it: a
  // negative `from_row` or `from_col` is a cursor whose place is unknown.
  std::string MoveBytes(int from_row, int from_col, int row, int col) const;
  std::string LookBytes(const CellLook& from, bool from_line_drawing, const CellLook& to,
                        bool to_line_drawing) const;
  int row() const { return row_; }
  int col() const { return col_; }
  const CellLook& look() const { return look_; }
  bool line_drawing() const { return line_drawing_; }

 private:
  void SetLook(std::string& out, const CellLook& look, bool line_drawing);

  // As tputs sends them; cup as the description has it.
  std::string cup_, home_, sgr0_, bold_, dim_, rev_, blink_, smacs_, rmacs_;
  std::string cr_, cud1_, cuu1_, cuf1_, cub1_, civis_, cnorm_;
  OneParameter setaf_, setab_, cud_, cuu_, cuf_, cub_, hpa_, vpa_;
  bool sgr0_leaves_set_ = false;  // sgr0 also leaves the line-drawing set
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
