// The scrambler tool's dialogue: prompt, one pass, one result line.
#include "tool/quilseal.h"

#include "scrambler/filecrpt.h"
#include "services/dosfile.h"

#ifndef QUILN_VERSION
#define QUILN_VERSION "unknown"
#endif

namespace quiln::tool {
namespace {

constexpr const char* kPrompt = "File to encrypt/decrypt (include the extension) : ";

constexpr const char* kUsage =
    "Usage: quilseal [--help | --version]\n"
    "\n"
    "Asks for a file name, then scrambles that file in place, or unscrambles it:\n"
    "one pass does both, so running it twice gives the file back as it was.\n"
    "The key is the scramble-key setting (see quiln.conf(5)), else the built-in one.\n"
    "A name may also be piped in:  printf 'main.mnu\\n' | quilseal\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

// A sign position (blank or "-"), the digits and one blank, as BASIC prints.
std::string SignedNumber(std::int16_t n) {
  const int value = n;
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value) + " ";
}

}  // namespace

std::string ResultLine(std::int16_t code, const std::string& name) {
  switch (code) {
    case services::dos::kOk:
      return name + " successfully encrypted/decrypted";
    case services::dos::kFileNotFound:
      return "File not found.";
    case services::dos::kDriveNotReady:
      return "Drive not ready.";
    case services::dos::kAccessError:
      return "File is read-only.";
    default:
      return "Error" + SignedNumber(code);
  }
}

int RunQuilseal(const std::vector<std::string>& args, platform::Console& console,
                platform::Files& files, const services::SettingsLocations& where) {
  if (args.size() == 1 && args[0] == "--help") {
    console.write(kUsage);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    console.write(std::string("quilseal (quiln) ") + QUILN_VERSION + "\n");
    return 0;
  }
  if (!args.empty()) {
    const std::string& bad = args[0];
    console.write_error(
        "quilseal: " +
        (bad.rfind("-", 0) == 0 ? "unknown option " + bad : std::string("takes no arguments")) +
        "\nTry 'quilseal --help'.\n");
    return 2;
  }

  // Scrambling with a key other than the one configured would leave a file
  // that neither program opens as intended, so a broken file stops us here.
  std::string error;
  const services::Settings settings = services::LoadSettingsFrom(where, &error);
  if (!error.empty()) {
    console.write_error("quilseal: " + error + "\n");
    return 1;
  }

  console.clear_screen();
  console.write(kPrompt);
  const std::optional<std::string> typed = console.read_line();
  // A terminal echoes the Enter key; anything else gets its line end from us.
  if (!typed || !console.is_terminal()) console.write("\n");
  const std::string name = typed.value_or("");

  services::DosFiles dos(files);
  scrambler::ScrambleFile(dos, name, settings.scramble_key);
  console.write(ResultLine(dos.last_error(), name) + "\n");
  return 0;
}

}  // namespace quiln::tool
