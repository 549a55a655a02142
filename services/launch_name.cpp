// Unique base name. The launch files are made from the name, so a number is
// skipped when anything at all is under N, N.BAT or N.DAT, in any letter
// case: a link, a directory or a FIFO there would make the exclusive create
// of a launch file fail. A small directory is read whole (a few system
// calls, against seventeen probes a number); in any other the probes look
// at each spelling with lstat, so the directory's size never sets the cost.
#include "services/launch_name.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <unordered_set>

#include "services/text_ops.h"

namespace quiln::services {
namespace {

// Every spelling of "." + `extension` (three capitals) that a-z case allows.
std::array<std::string, 8> Spellings(std::string_view extension) {
  std::array<std::string, 8> forms;
  for (unsigned mask = 0; mask < forms.size(); ++mask) {
    std::string& form = forms[mask];
    form = ".";
    for (unsigned i = 0; i < extension.size(); ++i) {
      const char c = extension[i];
      form += (mask >> i) & 1u ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return forms;
}

bool Taken(platform::Files& files, const std::string& stem) {
  static const std::array<std::array<std::string, 8>, 2> kExtensions = {Spellings("BAT"),
                                                                        Spellings("DAT")};
  if (files.entry_exists(stem)) return true;
  for (const auto& forms : kExtensions) {
    for (const auto& form : forms) {
      if (files.entry_exists(stem + form)) return true;
    }
  }
  return false;
}

// A directory listing this size or less is read whole.
constexpr std::size_t kSmallDirectoryBytes = 16 * 1024;

bool IsLaunchExtension(std::string_view extension) {
  if (extension.size() != 4 || extension[0] != '.') return false;
  const std::string upper = UpperAscii(extension.substr(1));
  return upper == "BAT" || upper == "DAT";
}

// Every N that an entry named so takes: its own name, and the name less a
// .BAT or .DAT in any case.
std::unordered_set<std::string> TakenStems(const std::vector<std::string>& names) {
  std::unordered_set<std::string> stems;
  for (const std::string& name : names) {
    stems.insert(name);
    if (name.size() > 4 && IsLaunchExtension(std::string_view(name).substr(name.size() - 4))) {
      stems.insert(name.substr(0, name.size() - 4));
    }
  }
  return stems;
}

// The first free name counting up from `counter`.
std::string FreeFrom(DosFiles& dos, const std::string& directory, std::int32_t counter) {
  // The digits have no case; only the directory may need matching to disk.
  const std::string on_disk = directory.empty() ? directory : dos.Resolve(directory);
  const std::optional<std::vector<std::string>> names =
      dos.files().small_directory(on_disk, kSmallDirectoryBytes);
  const std::unordered_set<std::string> stems = names ? TakenStems(*names) : decltype(stems){};
  for (;;) {
    const std::string digits = LongText(counter);
    ++counter;
    const bool taken = names ? stems.contains(digits) : Taken(dos.files(), on_disk + digits);
    if (!taken) return directory + digits;
  }
}

}  // namespace

std::string UniqueName(DosFiles& dos, platform::Clock& clock, std::string& directory) {
  if (!directory.empty() && directory.back() != '/') directory += '/';
  const auto seed = static_cast<std::int16_t>(PeekWord(clock, 0x40, 0x6C));
  return FreeFrom(dos, directory, std::abs(std::int32_t{seed}));
}

std::string NextUniqueName(DosFiles& dos, const std::string& directory, const std::string& taken) {
  const std::string digits = taken.substr(std::min(directory.size(), taken.size()));
  // A name of this module's is a counter that stays far below 2^31.
  const std::int32_t counter = static_cast<std::int32_t>(std::strtol(digits.c_str(), nullptr, 10));
  return FreeFrom(dos, directory, counter + 1);
}

}  // namespace quiln::services
