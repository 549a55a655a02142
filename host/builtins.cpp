// The host's built-in commands that are more than a word: CD, SET, SET /P
// and PAUSE. Choosing the command from a line is the interpreter's
// (host.cpp).
#include <algorithm>

#include "host/host.h"
#include "host/host_words.h"

namespace quiln::host {

void CommandHost::ChangeDirectory(std::string_view rest) {
  // The rest of the line is the directory, byte for byte: the home directory
  // line may hold blanks, quotes, ";" or "$(...)" and none of it is run.
  if (rest.empty()) {
    auto cwd = files_.current_directory();
    if (cwd.ok()) console_.write(cwd.value + "\n");
    status_ = cwd.ok() ? 0 : 1;
    return;
  }
  const std::string dir(rest);
  const auto error = files_.change_directory(dir);
  if (error != platform::OsError::kNone) {
    Fail("quiln: cannot change to the directory " + dir + " (" + Reason(error) + ")");
    return;
  }
  status_ = 0;
}

void CommandHost::Set(std::string_view rest) {
  if (rest.size() > 2 && EqualsNoCase(rest.substr(0, 2), "/P") && IsSpace(rest[2])) {
    SetFromPrompt(SkipSpaces(rest.substr(2)));
    return;
  }
  const auto eq = rest.find('=');
  if (eq == std::string_view::npos) {
    // As in DOS: SET alone lists the environment, SET NAME the entries
    // whose names begin so.
    const std::string prefix = services::UpperAscii(rest);
    for (const auto& entry : process_.environment()) {
      if (services::UpperAscii(entry).compare(0, prefix.size(), prefix) == 0)
        console_.write(entry + "\n");
    }
    status_ = 0;
    return;
  }
  const std::string name(rest.substr(0, eq));
  if (name.empty() || name.find_first_of(" \t") != std::string::npos) {
    Fail("quiln: SET needs NAME=VALUE, with no blank in the name");
    return;
  }
  process_.set_environment(name, std::string(rest.substr(eq + 1)));
  status_ = 0;
}

void CommandHost::SetFromPrompt(std::string_view rest) {
  const auto eq = rest.find('=');
  const std::string name(rest.substr(0, eq));
  if (eq == std::string_view::npos || name.empty() ||
      name.find_first_of(" \t") != std::string::npos) {
    Fail("quiln: SET /P needs NAME=PROMPT, with no blank in the name");
    return;
  }
  process_.begin_prompt_line();
  console_.write(rest.substr(eq + 1));
  const std::optional<std::string> value = ReadPromptLine();
  console_.write("\n");
  if (!value) {
    // Esc, Ctrl-C or the end of the session: nothing more of the item runs.
    item_abandoned_ = true;
    status_ = 1;
    return;
  }
  // The typed text only ever becomes the variable's value: nothing reads it
  // as a command.
  process_.set_environment(name, *value);
  status_ = 0;
}

std::optional<std::string> CommandHost::ReadPromptLine() {
  std::string value;
  for (;;) {
    const std::optional<std::string> key = process_.read_key();
    if (!key || *key == "\x1b" || *key == "\x03") return std::nullopt;
    if (*key == "\r" || *key == "\n") return value;
    if (*key == "\x7f" || *key == "\b") {
      if (value.empty()) continue;
      // A whole character goes, the bytes of a UTF-8 one together.
      while (!value.empty() && (static_cast<unsigned char>(value.back()) & 0xC0) == 0x80)
        value.pop_back();
      if (!value.empty()) value.pop_back();
      console_.write("\b \b");
      continue;
    }
    // Control bytes, escape sequences (arrows, function keys) and what would
    // go past the limit are refused.
    const bool control = std::any_of(key->begin(), key->end(), [](char c) {
      const auto b = static_cast<unsigned char>(c);
      return b < 0x20 || b == 0x7f;
    });
    if (control || value.size() + key->size() > kMaxPromptValue) continue;
    value += *key;
    console_.write(*key);
  }
}

void CommandHost::Pause() {
  console_.write("Press any key to continue . . .");
  process_.read_key();
  console_.write("\n");
  status_ = 0;
}
}  // namespace quiln::host
