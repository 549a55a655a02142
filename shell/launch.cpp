// Launching: the launch batch file written under a fresh base name, the
// restart state file beside it, and the hand-off that ends the shell. Either
// file failing takes back what this launch wrote, so nothing is left that no
// one will run or read; then the run ends with the error report, or in a
// locked session (one with an exit password) a box says why and the menu
// stays, since ending would hand the terminal back.
#include "shell/launch.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "services/dos_files.h"
#include "services/launch_name.h"
#include "services/textfile.h"
#include "shell/restart.h"

namespace quiln::shell {

namespace {

Ending ErrorReport(std::int16_t code, const std::string& name) {
  return Ending{1, "quiln: " + services::ErrorText(code) + " (" + name + ")", "", ""};
}

Ending Refusal(const std::string& why) {
  return Ending{1, "quiln: " + why, "", ""};
}

// Writes the batch file exclusively; 0, or the first error code met (after
// removing a file it created itself).
std::int16_t WriteBatchFile(services::DosFiles& dos, const std::string& name,
                            const std::vector<std::string>& lines) {
  services::TextFileWriter writer(dos, name);
  const bool created = writer.ok();
  // One write for the whole file: each one is a system call.
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size()) text += "\r\n";
  }
  const std::int16_t code = writer.CloseAfter(text);
  if (code != 0 && created) services::DeleteFile(dos, name);
  return code;
}

// Names taken by another session between the probe and the create are
// passed over; after this many in a row something else is at work.
constexpr int kNameAttempts = 100;

struct LaunchFiles {
  std::string base;
  std::string state_file;  // the bytes written
  std::int16_t code = 0;   // 0, or the first error code met
  std::string failed;      // the file it was met on
};

// Both launch files under `base`, or neither.
LaunchFiles WriteLaunchFiles(ShellContext& ctx, const CourseChoice& choice,
                             const std::string& base) {
  LaunchFiles files{base, "", 0, base + ".BAT"};
  files.code = WriteBatchFile(ctx.dos, files.failed,
                              LaunchBatchLines(choice.commands, ctx.state.startup, base));
  if (files.code != 0) return files;
  files.code = WriteRestartFile(ctx, base, &files.state_file);
  if (files.code != 0) {
    // Nothing will run the batch file now: it goes too.
    services::DeleteFile(ctx.dos, files.failed);
    files.failed = base + ".DAT";
  }
  return files;
}

// The launch files under the first name whose exclusive creates succeed.
LaunchFiles WriteUnderAFreeName(ShellContext& ctx, const CourseChoice& choice) {
  std::string directory;
  LaunchFiles files =
      WriteLaunchFiles(ctx, choice, services::UniqueName(ctx.dos, ctx.clock, directory));
  for (int attempt = 1; files.code == services::dos::kFileExists && attempt < kNameAttempts;
       ++attempt) {
    files = WriteLaunchFiles(ctx, choice, services::NextUniqueName(ctx.dos, directory, files.base));
  }
  return files;
}

constexpr int kBoxWidth = 52;

// One box line: `text` padded to the box's line width.
std::string BoxLine(std::string_view text) {
  std::string line(text.substr(0, kBoxWidth - 1));
  line.resize(kBoxWidth - 1, ' ');
  return line;
}

// A locked session stays: the box names the error and the file, waits for
// a key and goes, leaving the menu as it was.
void LaunchFailedBox(ShellContext& ctx, const LaunchFiles& files) {
  const std::string why = services::ErrorText(files.code) + " (" + files.failed + ")";
  std::string text;
  for (const std::string_view line :
       {std::string_view("The item could not be started:"), std::string_view(why),
        std::string_view(""), std::string_view("Press any key to go back to the menu.")}) {
    text += BoxLine(line);
  }
  ctx.screen.SetCursor(3, 1);
  ctx.box.MessageBox(text, kBoxWidth, ctx.state.startup.colours);
  ctx.screen.ReadKey();
  ctx.box.MessageBox("", 0, ctx.state.startup.colours);
}

}  // namespace

std::vector<std::string> LaunchBatchLines(const std::vector<std::string>& commands,
                                          const StartupState& startup,
                                          const std::string& base_name) {
  std::vector<std::string> lines = commands;
  if (startup.volume_label_text != ":") lines.push_back("CD " + startup.volume_label_text);
  lines.push_back(startup.home_drive_line);
  lines.push_back(startup.home_directory_line);
  lines.push_back("QUILN RESTART " + base_name + " /" + startup.switch_text);
  return lines;
}

std::string DirectHandoff(const std::vector<std::string>& commands) {
  if (commands.empty()) return "\r";
  // The course is set by the last line's "!"; an item whose first line has
  // none hands off the line that has it, not the first less a character.
  const std::string& first = commands.front();
  const std::string& marked = !first.empty() && first[0] == '!' ? first : commands.back();
  return (marked.empty() ? std::string() : marked.substr(1)) + "\r";
}

std::optional<Ending> Launch(ShellContext& ctx, const CourseChoice& choice) {
  StartupState& startup = ctx.state.startup;
  if (choice.course == Course::kDirect) {
    const std::string text = DirectHandoff(choice.commands);
    ctx.screen.ClearScreen();
    if (!ctx.handoff.stuff(text)) return Refusal("there is no command host to run the command");
    return Ending{0, "", text, ""};
  }

  if (!startup.home_usable) {
    return Refusal(
        "the start directory's name holds a line break, so the menu could not come back to "
        "it; nothing was launched");
  }
  // The host reads a batch file only up to its first byte 26, and the
  // state file's reader ends a value at any CR or LF.
  const auto holds_eof = [](const std::string& text) {
    return text.find('\x1A') != std::string::npos;
  };
  if (std::any_of(choice.commands.begin(), choice.commands.end(), holds_eof)) {
    return Refusal(
        "a command line of the item holds the byte 26, which ends a batch file; nothing was "
        "launched");
  }
  if (startup.menu_file.find_first_of("\r\n\x1A") != std::string::npos) {
    return Refusal(
        "the menu file's name holds a line break or the byte 26, so the menu could not come "
        "back to it; nothing was launched");
  }
  const LaunchFiles files = WriteUnderAFreeName(ctx, choice);
  if (files.code != 0) {
    if (ctx.state.passwords.exit.empty()) return ErrorReport(files.code, files.failed);
    LaunchFailedBox(ctx, files);
    return std::nullopt;
  }

  const std::string& base = files.base;
  const std::string batch = base + ".BAT";
  const std::string text = batch + "\r";
  ctx.screen.ClearScreen();
  ctx.handoff.tell_launch(base, files.state_file);
  if (!ctx.handoff.stuff(text)) {
    services::DeleteFile(ctx.dos, base + ".DAT");
    services::DeleteFile(ctx.dos, batch);
    return Refusal("there is no command host to run " + batch);
  }
  return Ending{0, "", text, ""};
}

}  // namespace quiln::shell
