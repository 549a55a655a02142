// Text utilities: the shell's vocabulary for parsing the command line, menu
// file and restart state file. A blank is a space or a NUL byte; positions
// count from 1; lengths and counts are 16-bit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quiln::platform {
class Clock;
}

namespace quiln::services {

inline constexpr std::size_t kMaxTextLength = 32767;

int CountLeadingBlanks(std::string_view text);
// 1-based position of the first match of `pattern` ("?" matches any byte) at
// or after `start`, or 0.
int FindText(int start, std::string_view text, std::string_view pattern);
// Start and count are read as unsigned 16-bit numbers; a start of 0 is 1.
std::string_view MidText(std::string_view text, std::int16_t start, std::int16_t count);
std::string_view LeftText(std::string_view text, std::int16_t count);
std::string_view TrimText(std::string_view text);
std::string IntegerText(std::int16_t value);
std::string LongText(std::int32_t value);
// Only the low 16 bits of the number are kept.
std::int16_t TextValue(std::string_view text);
int CountLines(std::string_view buffer);
// The one memory word the shell reads: the tick counter at 0040:006C, here
// the low 16 bits of the ticks since midnight. Other addresses read 0.
std::uint16_t PeekWord(platform::Clock& clock, std::uint16_t segment, std::uint16_t offset);

// a..z to A..Z, nothing else.
std::string UpperAscii(std::string_view text);

}  // namespace quiln::services
