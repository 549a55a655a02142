// String array restore: a raw DOS text block back into one string per line.
#pragma once

#include <string_view>
#include <vector>

#include "services/dosfile.h"

namespace quiln::services {

// Fills `lines` from index 0 with the lines of `block`; sets the last error
// code to 0, or to 100 (leaving `lines` unchanged) when it is too short.
void RestoreStrings(DosFiles& dos, std::vector<std::string>& lines, std::string_view block);

}  // namespace quiln::services
