// Pieces of the terminal backend shared by its sources: key translation and
// the emergency restore used on fatal signals. Private to platform/terminal*.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quiln::platform::terminal_detail {

// --- keys (terminal_keys.cpp) ---

// Binds the normal-mode cursor, Home/End and function-key sequences that the
// terminal description may lack, for terminals that ignore application mode.
void DefineExtraKeySequences();

// PC key code of an ncurses function-key code; 0 for keys with no PC code.
int PcCodeOfCursesKey(int code);

// The Alt combination of a typed character (Esc prefix or 8-bit meta): minus
// the PC scan code for letters (either case), digits, '-' and '='; 0 for
// the rest, which have no PC code and are dropped.
int AltKeyOfChar(std::uint32_t ch);

// Unicode to code page 437 for typed non-ASCII characters.
class Cp437Keys {
 public:
  Cp437Keys();
  // PC key code of a typed character; 0 when it has none (ignored).
  int PcCodeOfChar(std::uint32_t ch, bool utf8) const;

 private:
  std::vector<std::pair<std::uint32_t, std::uint8_t>> by_unicode_;  // sorted
};

// --- frame output (terminal_paint.cpp) ---

// How a cell is shown: terminal colours (-1: the terminal's own) and video
// attributes.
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

// Makes `terminal_type`'s description the current one without a terminal
// to drive, so that the bytes of a frame can be checked. False if unknown.
bool LoadTerminalDescription(const char* terminal_type);

// Builds the bytes of a frame from the terminal description. Tracks the
// cursor and the attributes it has set; every frame ends with Normal().
class FrameWriter {
 public:
  FrameWriter();  // the current ncurses terminal's capabilities
  bool has_colours() const;
  void MoveTo(std::string& out, int row, int col);  // 0-based
  // `count` cells of `glyph` from the cursor on (a repeat where offered).
  void Put(std::string& out, const Glyph& glyph, int count, int screen_columns);
  void Normal(std::string& out);
  // Someone else wrote to the terminal: assume nothing of its state.
  void Forget();

 private:
  void SetLook(std::string& out, const CellLook& look, bool line_drawing);

  std::string cup_, sgr0_, setaf_, setab_, bold_, dim_, rev_, blink_, smacs_, rmacs_, clear_;
  bool repeat_ = false;
  bool sgr0_leaves_set_ = false;  // sgr0 also leaves the line-drawing set
  int row_ = -1;
  int col_ = -1;
  CellLook look_{};
  bool line_drawing_ = false;
};

// --- emergency restore (terminal_restore.cpp) ---

// Remembers the terminal mode of standard input as the program found it and
// the signal dispositions in force. Call before ncurses starts.
void SaveTerminalState();
// Installs the fatal-signal handlers and the exit hook; from now on a fatal
// signal writes the reset bytes (none until SetResetBytes) to standard
// output, puts the saved terminal mode back and dies of the same signal.
// Armed before ncurses changes anything, so ncurses leaves these signals to us.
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
// Puts back the signal dispositions SaveTerminalState() found; call after
// ncurses has let go, since it leaves handlers of its own behind.
void RestoreSignalDispositions();
// Restores the terminal at once, as a fatal signal would (if armed).
void EmergencyRestoreNow();

}  // namespace quiln::platform::terminal_detail
