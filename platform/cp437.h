// Code page 437: the one table from PC characters to Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace quiln::platform {

// The Unicode code point of a PC character (0 shows as a blank).
char32_t Cp437ToUnicode(std::uint8_t c);
// The same as UTF-8.
std::string Cp437ToUtf8(std::uint8_t c);
// A plain ASCII stand-in, for terminals without UTF-8.
char Cp437ToAscii(std::uint8_t c);

}  // namespace quiln::platform
