// The command host's line interpreter. Batch files are read whole and run in
// a loop, and the restart cycle comes back through typeahead_, so a session
// of any length never nests calls.
#include "host/host.h"

#include <algorithm>
#include <csignal>
#include <deque>
#include <iterator>
#include <utility>

#include "host/host_words.h"
#include "services/text_ops.h"

namespace quiln::host {

// Batch files that call themselves would otherwise run for ever.
constexpr int kMaxBatchCalls = 64;
// Menu shells in a row that die or fail before the session gives up.
constexpr int kMaxMenuShellFailures = 3;

namespace {

constexpr char kEndOfFile = 26;

bool EndsWithBat(std::string_view word) {
  return word.size() > 4 && EqualsNoCase(word.substr(word.size() - 4), ".BAT");
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// How many lines at the end of a launch batch file lead back to the menu:
// the home drive line (":" alone on POSIX), the home directory line and the
// restart command.
std::size_t WayBackLines(const std::vector<std::string>& lines) {
  if (lines.empty()) return 0;
  const std::string_view last = SkipSpaces(lines.back());
  if (!EqualsNoCase(last.substr(0, 6), "QUILN ") || !services::RestartBase(last.substr(6)))
    return 0;
  for (std::size_t i = lines.size() - 1; i-- > 0;) {
    if (lines[i] == ":") return lines.size() - i;
  }
  return 1;
}

// Retries of a start that failed for want of processes or memory.
constexpr int kFirstRetryMs = 100;
constexpr int kLongestRetryMs = 1000;
constexpr int kRetryForMs = 5000;

}  // namespace

std::vector<std::string> BatchLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find(kEndOfFile));
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const auto end = bytes.find("\r\n");
    lines.emplace_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 2);
  }
  return lines;
}

std::string TypedLine(std::string_view typeahead) {
  return std::string(typeahead.substr(0, typeahead.find_first_of("\r\n")));
}

CommandHost::CommandHost(platform::Process& process, platform::Files& files,
                         platform::Console& console)
    : process_(process), files_(files), console_(console), pending_(files) {}

int CommandHost::Run(const std::string& first_line) {
  std::optional<std::string> next = first_line;
  while (next && !Ending()) {
    const std::string line = std::move(*next);
    RunTyped(line);
    next = std::exchange(typeahead_, std::nullopt);
  }
  // A dropped connection or a kill while an item ran: its command has been
  // ended (the signal was passed on) and its launch files go with it.
  if (const int sig = process_.end_signal(); sig != 0) {
    pending_.RemoveAll();
    status_ = 128 + sig;
  }
  return status_;
}

void CommandHost::RunTyped(const std::string& line) {
  typeahead_.reset();
  batch_abandoned_ = false;
  item_abandoned_ = false;
  if (launch_line_ && line == *launch_line_) {
    launch_line_.reset();
    RunLaunchBatch(launch_base_ + ".BAT");
    return;
  }
  launch_line_.reset();
  if (auto batch = RunLine(line)) RunBatch(std::move(*batch));
}

void CommandHost::RunLaunchBatch(const std::string& name) {
  // Between the menu shell's end and this read, anyone who may write the
  // directory could have put other commands under the name: only the file
  // this user wrote, that no one else can have changed, is run.
  platform::OwnFileFault fault = platform::OwnFileFault::kNone;
  auto handle = files_.open_own_file(name, fault);
  std::optional<std::vector<std::string>> lines;
  std::string why;
  if (handle.ok()) {
    lines = ReadOpened(handle.value, name);
    if (!lines) return BackToMainMenu();
  } else {
    why = fault != platform::OwnFileFault::kNone ? platform::OwnFileFaultText(fault)
                                                 : Reason(handle.error);
    Fail("quiln: " + name + " is not the launch file this session wrote (" + why +
         "); it was not run");
    return BackToMainMenu();
  }
  const std::size_t way_back = WayBackLines(*lines);
  RunBatchLines(std::move(*lines), name, way_back);
}

void CommandHost::RunBatch(std::string name) {
  if (auto read = ReadBatch(name)) RunBatchLines(std::move(*read), name);
}

void CommandHost::RunBatchLines(std::vector<std::string> batch, const std::string& name,
                                std::size_t way_back) {
  std::deque<std::string> lines(std::make_move_iterator(batch.begin()),
                                std::make_move_iterator(batch.end()));
  int calls = 0;
  while (!lines.empty() && !Ending() && !batch_abandoned_) {
    if (item_abandoned_) {
      // Batch files a line named run in the midst, so the way back is
      // still the last lines.
      item_abandoned_ = false;
      const std::size_t keep = std::min(way_back, lines.size());
      lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(keep));
      way_back = 0;
      if (lines.empty()) break;
    }
    const std::string line = std::move(lines.front());
    lines.pop_front();
    if (auto next = RunLine(line)) {
      // Another batch file runs and the rest of this one goes on after it:
      // handing over for good, as DOS did, would strand a launch batch file
      // before its way back to the menu.
      if (++calls > kMaxBatchCalls) {
        Fail("quiln: batch files called each other more than " + std::to_string(kMaxBatchCalls) +
             " times; the rest of " + name + " was not run");
        return;
      }
      auto read = ReadBatch(*next);
      if (!read) continue;
      lines.insert(lines.begin(), read->begin(), read->end());
    }
  }
}

std::optional<std::string> CommandHost::RunLine(std::string_view raw) {
  std::string_view line = SkipSpaces(raw);
  if (!line.empty() && line.front() == '@') line = SkipSpaces(line.substr(1));
  if (line.empty() || line.front() == ':') return std::nullopt;  // nothing, or a label

  const auto word_end = std::find_if(line.begin(), line.end(), IsSpace) - line.begin();
  const std::string_view word = line.substr(0, static_cast<std::size_t>(word_end));
  const std::string_view rest = SkipSpaces(line.substr(static_cast<std::size_t>(word_end)));
  const std::string command = services::UpperAscii(word);

  if (word.size() == 2 && word[1] == ':' && rest.empty() &&
      ((command[0] >= 'A' && command[0] <= 'Z'))) {
    return std::nullopt;  // a drive change: POSIX has no drives
  }
  if (command == "REM") return std::nullopt;
  if (line.find('\0') != std::string_view::npos) {
    // Past this point the line becomes a C string, which would end at the
    // NUL and run only the part before it.
    Fail("quiln: a command line holds a NUL byte; it was not run");
    return std::nullopt;
  }
  if (command == "CD" || command == "CHDIR") {
    ChangeDirectory(rest);
  } else if (command == "SET") {
    Set(rest);
  } else if (command == "PAUSE") {
    Pause();
  } else if (command == "QUILN") {
    RunMenuShell(rest);
  } else if (auto batch = FindBatch(word)) {
    return batch;
  } else {
    RunShellLine(std::string(line));
  }
  return std::nullopt;
}

std::optional<std::string> CommandHost::FindBatch(std::string_view word) {
  if (!EndsWithBat(word) || word.find('/') != std::string_view::npos) return std::nullopt;
  const std::string exact(word);
  if (files_.kind(exact) == platform::EntryKind::kFile) return exact;
  auto names = files_.list_directory("");
  if (!names.ok()) return std::nullopt;
  std::sort(names.value.begin(), names.value.end());
  for (const auto& name : names.value) {
    if (EqualsNoCase(name, word) && files_.kind(name) == platform::EntryKind::kFile) return name;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> CommandHost::ReadBatch(const std::string& name) {
  auto handle = files_.open_read(name);
  if (!handle.ok()) {
    Fail("quiln: cannot read " + name + " (" + Reason(handle.error) + ")");
    return std::nullopt;
  }
  return ReadOpened(handle.value, name);
}

std::optional<std::vector<std::string>> CommandHost::ReadOpened(platform::Files::Handle handle,
                                                                const std::string& name) {
  const auto file = files_.read_all(handle, kMaxBatchBytes);
  files_.close(handle);
  if (!file.ok()) {
    const std::string why =
        file.error == platform::OsError::kTooLarge
            ? "it is larger than " + std::to_string(kMaxBatchBytes >> 20) + " MiB"
            : Reason(file.error);
    Fail("quiln: cannot read " + name + " (" + why + "); it was not run");
    return std::nullopt;
  }
  return BatchLines(file.value);
}

template <class T, class Start>
platform::Started<T> CommandHost::WithRetries(Start start, bool forever, const std::string& what) {
  int delay = kFirstRetryMs;
  int waited = 0;
  bool told = false;
  for (;;) {
    platform::Started<T> run = start();
    if (run.ok() || !run.transient || (!forever && waited >= kRetryForMs)) return run;
    if (!told) {
      console_.write_error("quiln: cannot start " + what + " yet (" + run.failure +
                           "); trying again\n");
      told = true;
    }
    if (!process_.pause(delay)) return run;
    waited += delay;
    delay = std::min(delay * 2, kLongestRetryMs);
  }
}

void CommandHost::RunMenuShell(std::string_view tail) {
  if (audit_ != nullptr) {
    // A restart line is the way back from a launched item.
    if (auto base = services::RestartBase(tail)) audit_->Return(*base, last_command_);
  }
  last_command_ = {};
  const auto here = files_.current_directory();
  const std::string cwd = here.ok() ? here.value : std::string();
  const std::optional<std::string> restarted = services::RestartBase(tail);
  const std::string restarted_path = restarted ? JoinPath(cwd, *restarted) : std::string();
  const PendingLaunches::Launch* launched = restarted ? pending_.Find(restarted_path) : nullptr;
  // A restart reads back what its own session launched, even when a menu
  // file an item opened has run in between.
  if (launched != nullptr && launched->session) current_ = launched->session;
  process_.set_session_menu(current_ ? current_->facts.menu_file : std::string());
  process_.set_session_menu_path(current_ ? current_->facts.menu_path : std::string());
  process_.set_expected_state_file(launched != nullptr ? launched->state_file : std::string());
  process_.set_restarted_launch(launched != nullptr ? *restarted : std::string());
  const std::string tail_text(tail);
  // A locked session never ends for want of a process: it waits for one.
  auto run = WithRetries<platform::MenuShellRun>([&] { return process_.run_menu_shell(tail_text); },
                                                 Locked(), "the menu shell");
  if (!run.ok()) {
    Fail("quiln: cannot start the menu shell (" + run.failure + ")");
    stopped_ = true;
    return;
  }
  if (run.value.session) current_ = KnownSession{std::move(*run.value.session), cwd};
  if (restarted) pending_.Settle(restarted_path, *restarted, run.value);
  if (run.value.session && pending_.empty()) home_ = current_;
  if (!run.value.launch_base.empty())
    pending_.Add(JoinPath(cwd, run.value.launch_base), {current_, run.value.launch_state});
  if (process_.end_signal() != 0) return;
  AfterMenuShell(run.value, cwd);
}

void CommandHost::AfterMenuShell(const platform::MenuShellRun& run, const std::string& cwd) {
  const auto& end = run.end;
  if (end.signal != 0) {
    // Whatever it left may be half a line: run none of it.
    process_.restore_terminal();
    Fail("quiln: the menu shell was ended by signal " + std::to_string(end.signal) + " (" +
         end.signal_name + "); the terminal has been reset");
    if (Locked()) return BackToMainMenu();
    stopped_ = true;
    return;
  }
  status_ = end.status;
  std::string next = TypedLine(run.typeahead);
  if (next.empty()) {
    // Only the exit question ends a locked session: a run that failed (a
    // restart file taken away, a menu file that could not be read) starts
    // the main menu again.
    if (end.status != 0 && Locked()) BackToMainMenu();
    return;
  }
  failures_in_a_row_ = 0;
  if (launch_line_ && typeahead_ == launch_line_) {
    // A launch still queued behind the batch (an item chosen in a menu that
    // an item opened) that this line replaces will never run: nor will any
    // menu shell read it back.
    pending_.Remove(launch_path_);
  }
  if (!run.launch_base.empty() && EqualsNoCase(next, run.launch_base + ".BAT")) {
    launch_line_ = next;
    launch_base_ = run.launch_base;
    launch_path_ = JoinPath(cwd, launch_base_);
  }
  typeahead_ = std::move(next);
}

void CommandHost::BackToMainMenu() {
  batch_abandoned_ = true;
  typeahead_.reset();
  launch_line_.reset();
  pending_.RemoveAll();
  const std::optional<KnownSession> session = home_ ? home_ : current_;
  if (!session) {
    stopped_ = true;
    return;
  }
  if (++failures_in_a_row_ > kMaxMenuShellFailures) {
    Fail("quiln: the menu shell failed " + std::to_string(kMaxMenuShellFailures) +
         " times in a row; the session ends");
    stopped_ = true;
    return;
  }
  const auto here = files_.current_directory();
  if (!session->directory.empty() && (!here.ok() || here.value != session->directory)) {
    if (files_.change_directory(session->directory) != platform::OsError::kNone) {
      Fail("quiln: cannot go back to " + session->directory + "; the session ends");
      stopped_ = true;
      return;
    }
  }
  console_.write_error("quiln: starting the menu again at the main menu\n");
  current_ = session;
  typeahead_ = "QUILN " + session->facts.menu_file + " /" + session->facts.switch_text;
}

void CommandHost::RunShellLine(const std::string& line) {
  auto run = WithRetries<platform::ChildEnd>([&] { return process_.run_shell_line(line); }, false,
                                             "the command");
  if (!run.ok()) {
    Fail("quiln: cannot run the command (" + run.failure + ")");
    return;
  }
  status_ = run.value.status;
  last_command_ = {run.value.status, run.value.signal, run.value.signal_name};
  // A full-screen program killed outright leaves the terminal raw and on its
  // other screen for every later line; one ended by Ctrl-C has tidied up.
  if (run.value.signal != 0 && run.value.signal != SIGINT) process_.restore_terminal();
}

void CommandHost::Fail(const std::string& message) {
  console_.write_error(message + "\n");
  status_ = 1;
}

int RunCommandHost(const std::vector<std::string>& args, platform::Process& process,
                   platform::Files& files, platform::Console& console,
                   services::AuditTrail* audit) {
  std::string line = "QUILN";
  for (const auto& a : args) line += " " + a;
  process.begin_hosting();
  CommandHost host(process, files, console);
  host.set_audit(audit);
  return host.Run(line);
}

}  // namespace quiln::host
