// The key hand-off: text left for whatever started the menu shell to read as
// its next command line once the shell has ended.
#pragma once

#include <string_view>

namespace quiln::platform {

class KeyHandoff {
 public:
  virtual ~KeyHandoff() = default;
  // Replaces anything handed off before. False when the text could not be left.
  virtual bool stuff(std::string_view text) = 0;
};

}  // namespace quiln::platform
