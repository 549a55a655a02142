// Unique base name. The launch files are made from the name, so a number is
// skipped when either of them is already taken, not only the bare name.
#include "services/unique.h"

#include <cstdint>
#include <cstdlib>

#include "services/textutil.h"

namespace quiln::services {

std::string UniqueName(DosFiles& dos, platform::Clock& clock, std::string& directory) {
  if (!directory.empty() && directory.back() != '/') directory += '/';
  const auto seed = static_cast<std::int16_t>(PeekWord(clock, 0x40, 0x6C));
  std::int32_t counter = std::abs(std::int32_t{seed});
  for (;;) {
    const std::string candidate = directory + LongText(counter);
    ++counter;
    if (!dos.FileExists(candidate) && !dos.FileExists(candidate + ".BAT") &&
        !dos.FileExists(candidate + ".DAT")) {
      return candidate;
    }
  }
}

}  // namespace quiln::services
