// The plain line console: used before the full-screen terminal is set up
// (usage text, start-up messages) and by the scrambler tool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quiln::platform {

class Console {
 public:
  virtual ~Console() = default;
  virtual void clear_screen() = 0;
  virtual void write(std::string_view text) = 0;        // to standard output
  virtual void write_error(std::string_view text) = 0;  // to standard error
  // One line without its line end; nullopt at the end of input.
  virtual std::optional<std::string> read_line() = 0;
  // Standard input and output are both terminals.
  virtual bool is_terminal() = 0;
};

}  // namespace quiln::platform
