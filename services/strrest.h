// String array restore: a raw DOS text block back into one string per line.
// Owns the line-cutting rules; the block's owner (the reader) owns the bytes.
// Lines end at CR (which takes the next byte with it, normally its LF) or at
// an LF whose previous byte is not CR, so CR LF and LF files cut alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/dosfile.h"

namespace quiln::services {

// The text of a block: trailing NUL bytes and then one byte 26 dropped.
std::string_view BlockText(std::string_view block);

// The line count RestoreLines needs room for: CountLines of BlockText.
int RestoreCount(std::string_view block);

// The length of the longest line RestoreLines would cut from `block`.
std::size_t LongestLine(std::string_view block);

// Fills lines[0 .. RestoreCount - 1] from `block` and returns 0, or returns
// 100 and leaves `lines` untouched when it has fewer elements than that.
// Elements past the last line keep what they held.
std::int16_t RestoreLines(std::vector<std::string>& lines, std::string_view block);

// RestoreLines with its code made the layer's last error code.
void RestoreStrings(DosFiles& dos, std::vector<std::string>& lines, std::string_view block);

}  // namespace quiln::services
