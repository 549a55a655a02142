// Pieces of the terminal backend shared by its sources: key translation and
// the emergency restore used on fatal signals. Private to platform/terminal*.
#pragma once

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

// Unicode to code page 437 for typed non-ASCII characters.
class Cp437Keys {
 public:
  Cp437Keys();
  // PC key code of a typed character; 0 when it has none (ignored).
  int PcCodeOfChar(std::uint32_t ch, bool utf8) const;

 private:
  std::vector<std::pair<std::uint32_t, std::uint8_t>> by_unicode_;  // sorted
};

// --- emergency restore (terminal_restore.cpp) ---

// Remembers the terminal mode of standard input as the program found it and
// the signal dispositions in force. Call before ncurses starts.
void SaveTerminalState();
// Installs the fatal-signal handlers and the exit hook; from now on a fatal
// signal writes `reset_bytes` to standard output, puts the saved terminal
// mode back and dies of the same signal.
void ArmEmergencyRestore(const std::string& reset_bytes);
// Stops emergency restores (the device is being closed normally).
void DisarmEmergencyRestore();
// Puts back the signal dispositions SaveTerminalState() found; call after
// ncurses has let go, since it leaves handlers of its own behind.
void RestoreSignalDispositions();
// Restores the terminal at once, as a fatal signal would (if armed).
void EmergencyRestoreNow();

}  // namespace quiln::platform::terminal_detail
