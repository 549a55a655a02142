// The POSIX line console on standard input, output and error. Reads without
// read-ahead, so whatever runs after it on the same input loses nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace quiln::platform {

class PosixConsole final : public Console {
 public:
  // ANSI clear and cursor home when standard output is a terminal; else nothing.
  void clear_screen() override;
  void write(std::string_view text) override;
  void write_error(std::string_view text) override;
  // One line without its LF (or CR LF); nullopt at end of input with nothing read.
  std::optional<std::string> read_line() override;
  bool is_terminal() override;
};

}  // namespace quiln::platform
