// The real full-screen device: the terminal on standard input and output,
// driven from its terminfo description. Owns the terminal from
// OpenTerminal() until the device is destroyed (or the process dies of a
// fatal signal, or the terminal hangs up), and gives it back as it found
// it. Drawing, keys and the mouse reach the rest of the program only
// through the ScreenDevice interface.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/device.h"

namespace quiln::platform {

// Takes over the terminal: raw keys, the alternate screen, mouse reports.
// Returns nullptr and a one-line `error` when standard input or output is not
// a terminal or the terminal cannot be driven. `program` names the program in
// the notice shown while the terminal is smaller than 80 x 24. Destroying the
// device restores the terminal; only one device may be open at a time.
// `locale_facts`, when given, is asked once the description is loaded for
// the locale's facts a host worked out meanwhile (TakeLocaleFacts).
std::unique_ptr<ScreenDevice> OpenTerminal(
    std::string& error, std::string_view program = "quiln",
    const std::function<std::optional<std::string>()>& locale_facts = {});

// In a process that will open the terminal later and must not touch it
// before: loads the description $TERM names, which the next OpenTerminal on
// a pseudo-terminal of that type then takes instead of reading it again.
void PrepareTerminal();
// The locale's character set as this process works it out, with the
// variables it was worked out under, worded for a menu shell forked from it;
// and the taking of such words in that shell, which then works the
// character set out again only where its own variables differ. Words that
// are not such are ignored.
std::string LocaleFactsForChild();
void TakeLocaleFacts(std::string_view facts);

}  // namespace quiln::platform
