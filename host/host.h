// The command host: the stand-in for the command interpreter that started the
// menu shell. It runs typed lines (built-ins, batch files, the menu shell,
// /bin/sh for the rest) and takes what the menu shell leaves in its
// type-ahead channel as the next typed line. Spawning and the terminal are
// platform::Process's; files and the current directory platform::Files'.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"

namespace quiln::host {

// A batch file's command lines: its bytes up to the first byte 26, cut at
// CR LF; a last line without CR LF is a line too.
std::vector<std::string> BatchLines(std::string_view bytes);

// The first command line of the text a menu shell left: up to its first
// carriage return (or line feed).
std::string TypedLine(std::string_view typeahead);

class CommandHost {
 public:
  CommandHost(platform::Process& process, platform::Files& files, platform::Console& console);

  // Runs `first_line` as typed, then every line a menu shell leaves, until
  // one leaves none. Returns the last command's status, 1 after a failure of
  // the host itself.
  int Run(const std::string& first_line);

  // Runs one typed line: a named batch file runs whole, one line at a time.
  // What a menu shell leaves is kept in typeahead() for after it.
  void RunTyped(const std::string& line);

  int status() const { return status_; }
  bool stopped() const { return stopped_; }
  const std::optional<std::string>& typeahead() const { return typeahead_; }

 private:
  // One command line, of a batch file or typed. Returns the batch file the
  // line names, which takes over from the batch running (as in DOS).
  std::optional<std::string> RunLine(std::string_view line);
  std::optional<std::string> FindBatch(std::string_view word);
  std::optional<std::vector<std::string>> ReadBatch(const std::string& name);
  void RunBatch(std::string name);
  void ChangeDirectory(std::string_view rest);
  void Set(std::string_view rest);
  void Pause();
  void RunMenuShell(std::string_view tail);
  void RunShellLine(const std::string& line);
  void Fail(const std::string& message);

  platform::Process& process_;
  platform::Files& files_;
  platform::Console& console_;
  int status_ = 0;
  bool stopped_ = false;
  std::optional<std::string> typeahead_;
};

// `quiln ARGS` as the host: its first command line is "QUILN ARGS".
int RunCommandHost(const std::vector<std::string>& args, platform::Process& process,
                   platform::Files& files, platform::Console& console);

}  // namespace quiln::host
