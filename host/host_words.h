// The few word and error helpers the host's interpreter and its built-in
// commands share; nothing here knows a command.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "services/dos_files.h"
#include "services/text_ops.h"

namespace quiln::host {

inline bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

inline std::string_view SkipSpaces(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  return services::UpperAscii(a) == services::UpperAscii(b);
}

// An operating system error in the words of the file layer's error texts.
inline std::string Reason(platform::OsError error) {
  return services::ErrorText(services::CodeFor(error));
}

}  // namespace quiln::host
