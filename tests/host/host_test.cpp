// The command host: its line handling against a recording process layer and
// real files in a scratch directory, and the POSIX process and hand-off
// pieces it stands on.
#include "host/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "platform/posix_files.h"
#include "platform/posix_handoff.h"
#include "platform/posix_process.h"
#include "tests/support/test_doubles.h"

namespace quiln::host {
namespace {

namespace fs = std::filesystem;

using RecordingConsole = tests::RecordingConsole;

// Records what the host asks for; menu shell runs play a script.
class FakeProcess final : public platform::Process {
 public:
  struct Menu {
    platform::MenuShellRun run;
    std::function<void()> effect;  // what the menu shell does to the disk
  };

  platform::Started<platform::ChildEnd> run_shell_line(const std::string& line) override {
    if (shell_failures > 0) {
      --shell_failures;
      return {{}, "Resource temporarily unavailable", true};
    }
    shell_lines.push_back(line);
    if (on_shell_line) on_shell_line();
    cwd_at_shell.push_back(fs::current_path().string());
    platform::ChildEnd end;
    end.status = shell_status;
    end.signal = shell_signal;
    platform::Started<platform::ChildEnd> started;
    started.value = end;
    return started;
  }
  platform::Started<platform::MenuShellRun> run_menu_shell(const std::string& tail) override {
    if (menu_failures > 0) {
      --menu_failures;
      return {{}, "Resource temporarily unavailable", true};
    }
    tails.push_back(tail);
    session_menus.push_back(session_menu);
    session_paths.push_back(session_path);
    expected_states.push_back(expected_state);
    if (menus.empty()) return {};
    Menu m = std::move(menus.front());
    menus.pop_front();
    if (m.effect) m.effect();
    platform::Started<platform::MenuShellRun> started;
    started.value = m.run;
    return started;
  }
  bool pause(int ms) override {
    paused_ms += ms;
    return end_sig == 0;
  }
  void set_environment(const std::string& name, const std::string& value) override {
    if (value.empty()) {
      env.erase(name);
    } else {
      env[name] = value;
    }
  }
  std::vector<std::string> environment() override {
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
  }
  std::optional<std::string> read_key() override {
    ++keys;
    if (typed.empty()) return std::nullopt;
    std::string key = std::move(typed.front());
    typed.pop_front();
    return key;
  }
  void restore_terminal() override { ++restores; }
  void set_session_menu(const std::string& menu_file) override { session_menu = menu_file; }
  void set_session_menu_path(const std::string& path) override { session_path = path; }
  void set_expected_state_file(const std::string& bytes) override { expected_state = bytes; }
  int end_signal() const override { return end_sig; }

  void AddMenu(std::string typeahead, int status = 0, std::function<void()> effect = {},
               int signal = 0) {
    Menu m;
    m.run.typeahead = std::move(typeahead);
    m.run.end.status = status;
    m.run.end.signal = signal;
    m.run.end.signal_name = signal ? "Killed" : "";
    m.effect = std::move(effect);
    menus.push_back(std::move(m));
  }

  // A menu shell that says it runs MAIN.MNU with an exit password.
  void AddLockedMenu(std::string typeahead, std::string launch_base = "",
                     std::function<void()> effect = {}, int status = 0, int signal = 0) {
    AddMenu(std::move(typeahead), status, std::move(effect), signal);
    menus.back().run.session = platform::SessionFacts{"MAIN.MNU", "C", true, "main.mnu"};
    menus.back().run.launch_base = std::move(launch_base);
  }

  std::vector<std::string> shell_lines, cwd_at_shell, tails, session_menus, session_paths,
      expected_states;
  std::string session_menu, session_path, expected_state;
  std::function<void()> on_shell_line;
  int end_sig = 0;
  std::deque<Menu> menus;
  std::map<std::string, std::string> env;
  int shell_status = 0;
  int shell_signal = 0;
  int shell_failures = 0;  // starts that fail for want of a process, before one works
  int menu_failures = 0;
  int paused_ms = 0;
  std::deque<std::string> typed;  // keys, one whole key each
  int keys = 0;
  int restores = 0;
};

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ = fs::current_path();
    char tmpl[] = "/tmp/quiln-host-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(start_);
    fs::remove_all(dir_);
  }

  FakeProcess process_;
  platform::PosixFiles files_;
  RecordingConsole console_;
  CommandHost host_{process_, files_, console_};
  fs::path start_, dir_;
};

TEST(BatchLinesTest, CutsAtCrLfAndStopsAtByte26) {
  const struct {
    std::string_view bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb", {"a", "b"}},  // a last line without CR LF still runs
      {"a\r\n", {"a"}},
      {"a\r\nb\x1a", {"a", "b"}},
      {"a\x1a"
       "b\r\nc\r\n",
       {"a"}},
      {"a\nb\r\n", {"a\nb"}},  // only CR LF ends a line
      {"\r\n\r\nx", {"", "", "x"}},
      {"\x1a", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BatchLines(c.bytes), c.lines) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(TypedLineTest, TakesTextUpToTheCarriageReturn) {
  EXPECT_EQ(TypedLine("1234.BAT\r"), "1234.BAT");
  EXPECT_EQ(TypedLine("DIR /W\rjunk"), "DIR /W");
  EXPECT_EQ(TypedLine("no end"), "no end");
  EXPECT_EQ(TypedLine("\r"), "");
  EXPECT_EQ(TypedLine(""), "");
}

TEST_F(HostTest, BuiltInsThatRunNothing) {
  for (const char* line : {"", "   ", ":", ":label here", "REM a note", "rem x", "@REM",
                           "  @  :", "C:", "c:", "@z:  "}) {
    host_.RunTyped(line);
    EXPECT_TRUE(process_.shell_lines.empty()) << line;
  }
  EXPECT_TRUE(process_.tails.empty());
  EXPECT_EQ(console_.err, "");
}

TEST_F(HostTest, OtherLinesGoToTheShellLessTheirAtSign) {
  const struct {
    const char* typed;
    const char* run;
  } cases[] = {
      {"echo hi", "echo hi"},
      {"@echo two", "echo two"},
      {"  ls -l  ", "ls -l  "},
      {"C:foo", "C:foo"},
      {"REMARK", "REMARK"},
      {"cdrom eject", "cdrom eject"},
      {"nothere.bat x", "nothere.bat x"},
  };
  for (const auto& c : cases) {
    process_.shell_lines.clear();
    host_.RunTyped(c.typed);
    EXPECT_EQ(process_.shell_lines, std::vector<std::string>{c.run}) << c.typed;
  }
}

TEST_F(HostTest, CdTakesTheRestOfTheLineLiterally) {
  const fs::path odd = dir_ / "a b 'q\" ;$(touch pwned) `touch pwned2`";
  fs::create_directory(odd);
  host_.RunTyped("cd " + odd.string());
  EXPECT_EQ(fs::current_path(), odd);
  EXPECT_EQ(host_.status(), 0);
  fs::current_path(dir_);
  host_.RunTyped("  CHDIR   " + odd.string());
  EXPECT_EQ(fs::current_path(), odd);
  EXPECT_TRUE(process_.shell_lines.empty());
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists(odd / "pwned"));
}

TEST_F(HostTest, CdToAMissingDirectoryFailsAndTheBatchGoesOn) {
  WriteFile(dir_ / "1.BAT", "cd /no/such/dir\r\necho after\r\n");
  host_.RunTyped("1.BAT");
  EXPECT_NE(console_.err.find("/no/such/dir"), std::string::npos) << console_.err;
  EXPECT_EQ(process_.shell_lines, std::vector<std::string>{"echo after"});
  EXPECT_EQ(fs::current_path(), dir_);
}

TEST_F(HostTest, CdAloneShowsTheDirectory) {
  host_.RunTyped("cd");
  EXPECT_EQ(console_.out, dir_.string() + "\n");
}

TEST_F(HostTest, SetChangesTheEnvironmentOfLaterCommands) {
  host_.RunTyped("SET Greeting=hello world");
  EXPECT_EQ(process_.env["Greeting"], "hello world");
  host_.RunTyped("set Greeting=");
  EXPECT_EQ(process_.env.count("Greeting"), 0u);
  host_.RunTyped("SET =oops");
  EXPECT_EQ(host_.status(), 1);
  EXPECT_NE(console_.err.find("NAME=VALUE"), std::string::npos);
  EXPECT_TRUE(process_.shell_lines.empty());
}

TEST_F(HostTest, LineHoldingANulByteRunsNothing) {
  // A C string would end at the NUL: the command run would be a prefix of
  // the line, not the line.
  using namespace std::string_literals;
  for (const std::string& line : {"echo keep\0; rm -rf x"s, "@ls\0 -l"s, "SET A=b\0c"s,
                                  "quiln m.mnu\0 /E"s, "cd /tmp\0/x"s}) {
    console_.err.clear();
    host_.RunTyped(line);
    EXPECT_EQ(host_.status(), 1);
    EXPECT_NE(console_.err.find("NUL"), std::string::npos) << console_.err;
  }
  EXPECT_TRUE(process_.shell_lines.empty());
  EXPECT_TRUE(process_.tails.empty());
  EXPECT_TRUE(process_.env.empty());
  EXPECT_EQ(fs::current_path(), dir_);
}

TEST_F(HostTest, PauseAsksForOneKey) {
  process_.typed = {"\x1bOA", "x"};
  host_.RunTyped("pause");
  EXPECT_EQ(console_.out, "Press any key to continue . . .\n");
  EXPECT_EQ(process_.keys, 1);
}

TEST_F(HostTest, SetPromptTakesOneLineIntoTheVariableOnly) {
  const struct {
    std::vector<std::string> keys;
    const char* value;  // nullptr: abandoned
  } cases[] = {
      {{"x", ";", " ", "t", "\r"}, "x; t"},
      {{"a", "b", "\x7f", "c", "\n"}, "ac"},
      {{"\x7f", "\xc3\xa9", "\x7f", "o", "\r"}, "o"},                // a whole character goes
      {{"a", "\x01", "\t", "\x1bOA", "\x1b[15~", "b", "\r"}, "ab"},  // refused
      {{"\r"}, ""},
      {{"a", "\x1b"}, nullptr},
      {{"a", "\x03"}, nullptr},
      {{"a"}, nullptr},  // the session ended meanwhile
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys.size());
    process_.env.clear();
    process_.typed.assign(c.keys.begin(), c.keys.end());
    console_.out.clear();
    host_.RunTyped("set /p WHO=Who are you? ");
    if (c.value == nullptr) {
      EXPECT_EQ(process_.env.count("WHO"), 0u);
    } else {
      EXPECT_EQ(process_.env["WHO"], c.value);
    }
    EXPECT_TRUE(console_.out.starts_with("Who are you? ")) << console_.out;
  }
  EXPECT_TRUE(process_.shell_lines.empty());
}

TEST_F(HostTest, SetPromptTakesAtMost255Bytes) {
  process_.typed.assign(300, "y");
  process_.typed.push_back("\r");
  host_.RunTyped("SET /P LONG=>");
  EXPECT_EQ(process_.env["LONG"], std::string(kMaxPromptValue, 'y'));
  host_.RunTyped("SET /P =x");
  host_.RunTyped("SET /P NO NAME");
  EXPECT_EQ(host_.status(), 1);
  EXPECT_NE(console_.err.find("NAME=PROMPT"), std::string::npos) << console_.err;
}

// Esc at a prompt gives up the item's own lines, a batch file they named
// included, but the launch batch file's way back to the menu still runs.
TEST_F(HostTest, EscAtAPromptRunsOnlyTheWayBack) {
  const fs::path home = dir_ / "home";
  fs::create_directory(home);
  WriteFile(dir_ / "ASK.BAT", "SET /P A=?\r\necho in ask\r\n");
  WriteFile(dir_ / "5.BAT", "echo first\r\nask.bat\r\necho after\r\n:\r\ncd " + home.string() +
                                "\r\nQUILN RESTART 5 /C");
  fs::permissions(dir_ / "5.BAT", fs::perms::owner_read | fs::perms::owner_write);
  process_.AddLockedMenu("5.BAT\r", "5", [&] { WriteFile(dir_ / "5.DAT", "state"); });
  process_.AddLockedMenu("");
  process_.typed = {"\x1b"};
  host_.Run("QUILN MAIN.MNU");
  EXPECT_EQ(process_.shell_lines, std::vector<std::string>{"echo first"});
  EXPECT_EQ(process_.tails, (std::vector<std::string>{"MAIN.MNU", "RESTART 5 /C"}));
  EXPECT_EQ(fs::current_path(), home);
}

// A start that fails for want of a process is tried again, for about five
// seconds for a command and for as long as it takes for the menu shell of a
// locked session; the message names the cause.
TEST_F(HostTest, StartsAreRetriedWhileNoProcessIsFree) {
  process_.shell_failures = 3;
  host_.RunTyped("echo hi");
  EXPECT_EQ(process_.shell_lines, std::vector<std::string>{"echo hi"});
  EXPECT_EQ(process_.paused_ms, 100 + 200 + 400);
  process_.shell_lines.clear();
  process_.shell_failures = 1000;
  host_.RunTyped("echo never");
  EXPECT_TRUE(process_.shell_lines.empty());
  EXPECT_NE(console_.err.find("cannot run the command (Resource temporarily unavailable)"),
            std::string::npos)
      << console_.err;
  EXPECT_EQ(console_.err.find("Unknown error"), std::string::npos);
  EXPECT_GE(process_.paused_ms, 700 + 5000);
  EXPECT_LE(process_.paused_ms, 700 + 6000);

  process_.shell_failures = 0;
  process_.paused_ms = 0;
  process_.AddLockedMenu("6.BAT\r", "6", [&] {
    WriteFile(dir_ / "6.BAT", "QUILN RESTART 6 /C");
    fs::permissions(dir_ / "6.BAT", fs::perms::owner_read | fs::perms::owner_write);
    WriteFile(dir_ / "6.DAT", "state");
    process_.menu_failures = 60;  // a minute without a process to spare
  });
  process_.AddLockedMenu("");
  EXPECT_EQ(host_.Run("QUILN MAIN.MNU"), 0);
  EXPECT_EQ(process_.tails, (std::vector<std::string>{"MAIN.MNU", "RESTART 6 /C"}));
  EXPECT_GT(process_.paused_ms, 50000);
}

TEST_F(HostTest, ABatchFileLargerThanTheCapIsNotRun) {
  WriteFile(dir_ / "BIG.BAT", "echo big\r\n" + std::string(kMaxBatchBytes, 'x'));
  host_.RunTyped("big.bat");
  EXPECT_TRUE(process_.shell_lines.empty());
  EXPECT_NE(console_.err.find("larger than 4 MiB"), std::string::npos) << console_.err;
  WriteFile(dir_ / "FULL.BAT", "echo full\r\n" + std::string(kMaxBatchBytes - 11, 'x'));
  host_.RunTyped("full.bat");
  EXPECT_EQ(process_.shell_lines.size(), 2u);
  EXPECT_EQ(process_.shell_lines[0], "echo full");
}

TEST_F(HostTest, QuilnLineRunsTheMenuShellOnItsTail) {
  process_.AddMenu("1234.BAT\rjunk", 0);
  host_.RunTyped("quiln main.mnu /E");
  host_.RunTyped("QUILN");
  EXPECT_EQ(process_.tails, (std::vector<std::string>{"main.mnu /E", ""}));
  EXPECT_FALSE(host_.typeahead().has_value());  // the second run left nothing
}

TEST_F(HostTest, BatchFileMatchedWithoutCaseRunsEveryLine) {
  const fs::path home = dir_ / "home";
  fs::create_directory(home);
  WriteFile(dir_ / "1234.bat", "echo one\r\n@echo two\r\n\r\n:\r\ncd " + home.string() +
                                   "\r\nQUILN RESTART 1234 /E\x1a"
                                   "echo never\r\n");
  host_.RunTyped("1234.BAT");
  EXPECT_EQ(process_.shell_lines, (std::vector<std::string>{"echo one", "echo two"}));
  EXPECT_EQ(process_.tails, std::vector<std::string>{"RESTART 1234 /E"});
  EXPECT_EQ(fs::current_path(), home);
}

TEST_F(HostTest, BatchNamingAnotherRunsItThenGoesOn) {
  WriteFile(dir_ / "1.BAT", "echo a\r\n2.bat\r\necho back\r\n");
  WriteFile(dir_ / "2.BAT", "echo b");
  host_.RunTyped("1.bat");
  EXPECT_EQ(process_.shell_lines, (std::vector<std::string>{"echo a", "echo b", "echo back"}));
}

TEST_F(HostTest, BatchCallingItselfStops) {
  WriteFile(dir_ / "LOOP.BAT", "echo again\r\nloop.bat\r\n");
  host_.RunTyped("loop.bat");
  EXPECT_EQ(process_.shell_lines.size(), 65u);
  EXPECT_NE(console_.err.find("more than 64 times"), std::string::npos) << console_.err;
}

TEST_F(HostTest, RestartCycleRunsAsALoop) {
  // Each menu shell writes the next batch file and leaves its name; what a
  // QUILN line inside a batch leaves waits until that batch has ended.
  int n = 0;
  auto launch = [&](int status) {
    ++n;
    const std::string name = std::to_string(n) + ".BAT";
    const std::string bat = "echo item " + std::to_string(n) + "\r\nQUILN RESTART " +
                            std::to_string(n) + " /\r\necho after " + std::to_string(n);
    process_.AddMenu(name + "\r", status, [this, name, bat] { WriteFile(dir_ / name, bat); });
  };
  launch(0);
  launch(0);
  launch(0);
  process_.AddMenu("", 5);    // the user leaves the menu
  process_.shell_status = 3;  // ... and "echo after 3" is the last command
  EXPECT_EQ(host_.Run("QUILN MAIN.MNU /"), 3);
  EXPECT_EQ(process_.tails,
            (std::vector<std::string>{"MAIN.MNU /", "RESTART 1 /", "RESTART 2 /", "RESTART 3 /"}));
  EXPECT_EQ(process_.shell_lines,
            (std::vector<std::string>{"echo item 1", "echo after 1", "echo item 2", "echo after 2",
                                      "echo item 3", "echo after 3"}));
}

TEST_F(HostTest, DirectCommandEndsTheHostWithItsStatus) {
  process_.AddMenu("exit 7\r", 0);
  process_.shell_status = 7;
  EXPECT_EQ(host_.Run("QUILN M"), 7);
  EXPECT_EQ(process_.shell_lines, std::vector<std::string>{"exit 7"});
}

TEST_F(HostTest, CommandKilledBySignalOtherThanCtrlCResetsTheTerminal) {
  const std::pair<int, int> cases[] = {{0, 0}, {SIGINT, 0}, {SIGKILL, 1}, {SIGTERM, 1}};
  for (const auto& [signal, restores] : cases) {
    SCOPED_TRACE(signal);
    process_.restores = 0;
    process_.shell_signal = signal;
    process_.shell_status = signal ? 128 + signal : 0;
    host_.Run("vi notes.txt");
    EXPECT_EQ(process_.restores, restores);
  }
}

TEST_F(HostTest, MenuShellKilledBySignalResetsTheTerminalAndEnds) {
  WriteFile(dir_ / "9.BAT", "echo must not run");
  process_.AddMenu("9.BAT\r", 0, {}, SIGKILL);
  EXPECT_EQ(host_.Run("QUILN M"), 1);
  EXPECT_EQ(process_.restores, 1);
  EXPECT_TRUE(process_.shell_lines.empty());
  EXPECT_NE(console_.err.find("signal 9"), std::string::npos) << console_.err;
  EXPECT_EQ(std::count(console_.err.begin(), console_.err.end(), '\n'), 1);
}

TEST_F(HostTest, DirectoryNamedLikeABatchIsNoBatch) {
  fs::create_directory(dir_ / "5.BAT");  // a directory is no batch file
  host_.RunTyped("5.BAT");
  EXPECT_EQ(process_.shell_lines, std::vector<std::string>{"5.BAT"});
}

// The POSIX layer under the host.

bool SigintIgnored() {
  struct sigaction now {};
  ::sigaction(SIGINT, nullptr, &now);
  return now.sa_handler == SIG_IGN;
}

// A locked session (one with an exit password) ends only through the exit
// question: a menu shell that dies or fails is started again at the main
// menu, and a run of such failures is bounded.
TEST_F(HostTest, LockedSessionStartsTheMainMenuAgainAfterADeathOrAFailure) {
  process_.AddLockedMenu("", "", {}, 0, SIGKILL);  // killed
  process_.AddLockedMenu("", "", {}, 1);           // failed (a restart file gone)
  process_.AddLockedMenu("");                      // the exit question
  EXPECT_EQ(host_.Run("QUILN main.mnu /c"), 0);
  EXPECT_EQ(process_.tails,
            (std::vector<std::string>{"main.mnu /c", "MAIN.MNU /C", "MAIN.MNU /C"}));
  EXPECT_EQ(process_.session_menus, (std::vector<std::string>{"", "MAIN.MNU", "MAIN.MNU"}));
  // Where the first shell found the file goes on too, for its letter case.
  EXPECT_EQ(process_.session_paths, (std::vector<std::string>{"", "main.mnu", "main.mnu"}));
  EXPECT_EQ(process_.restores, 1);
  EXPECT_NE(console_.err.find("signal 9"), std::string::npos) << console_.err;
}

TEST_F(HostTest, LockedSessionGivesUpAfterThreeFailuresInARow) {
  for (int i = 0; i < 4; ++i) process_.AddLockedMenu("", "", {}, 0, SIGSEGV);
  process_.AddLockedMenu("");
  EXPECT_EQ(host_.Run("QUILN MAIN.MNU"), 1);
  EXPECT_EQ(process_.tails.size(), 4u);
  EXPECT_NE(console_.err.find("failed 3 times in a row"), std::string::npos) << console_.err;
}

TEST_F(HostTest, UnlockedSessionEndsWhenTheMenuShellFails) {
  process_.AddMenu("", 1);
  process_.menus.back().run.session = platform::SessionFacts{"MAIN.MNU", "", false, ""};
  process_.AddMenu("");
  EXPECT_EQ(host_.Run("QUILN MAIN.MNU"), 1);
  EXPECT_EQ(process_.tails.size(), 1u);
}

// The launch batch file runs only when it is the file this user wrote and no
// one else can have changed; any other is not run, both launch files go and
// the main menu comes again.
TEST_F(HostTest, LaunchBatchFileRunsOnlyWhenItIsTheSessionsOwn) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    bool runs;
  } cases[] = {
      {"own, mode 0600", [](const fs::path& p) { WriteFile(p, "echo ran\r\n"); }, true},
      {"others may write",
       [](const fs::path& p) {
         WriteFile(p, "echo ran\r\n");
         fs::permissions(p, fs::perms::others_write, fs::perm_options::add);
       },
       false},
      {"another user's",
       [](const fs::path& p) {
         WriteFile(p, "echo ran\r\n");
         ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);  // the tests run as root
       },
       false},
      {"a link to an own file",
       [](const fs::path& p) {
         WriteFile(p.string() + ".real", "echo ran\r\n");
         fs::create_symlink(p.string() + ".real", p);
       },
       false},
      {"gone", [](const fs::path&) {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProcess process;
    RecordingConsole console;
    CommandHost host(process, files_, console);
    const fs::path batch = dir_ / "77.BAT";
    process.AddLockedMenu("77.BAT\r", "77", [&] {
      c.make(batch);
      WriteFile(dir_ / "77.DAT", "state");
    });
    process.AddLockedMenu("");
    host.Run("QUILN MAIN.MNU");
    EXPECT_EQ(process.shell_lines,
              c.runs ? std::vector<std::string>{"echo ran"} : std::vector<std::string>{});
    if (!c.runs) {
      EXPECT_NE(console.err.find("77.BAT is not the launch file this session wrote"),
                std::string::npos)
          << console.err;
      EXPECT_EQ(process.tails.back(), "MAIN.MNU /C");
      EXPECT_FALSE(fs::exists(fs::symlink_status(batch)));
      EXPECT_FALSE(fs::exists(dir_ / "77.DAT"));
    }
    fs::remove(batch);
    fs::remove(dir_ / "77.DAT");
    fs::remove(dir_ / "77.BAT.real");
  }
}

// A batch file the user's own menu names (not a launch file) runs as always,
// whoever owns it: only the launch files are the session's.
TEST_F(HostTest, ABatchFileTheMenuNamesNeedNotBeTheUsers) {
  WriteFile(dir_ / "SETUP.BAT", "echo setup\r\n");
  ASSERT_EQ(::chown((dir_ / "SETUP.BAT").c_str(), 65534, 65534), 0);
  process_.AddLockedMenu("SETUP.BAT\r");
  process_.AddLockedMenu("");
  host_.Run("QUILN MAIN.MNU");
  EXPECT_EQ(process_.shell_lines, std::vector<std::string>{"echo setup"});
}

// SIGTERM or SIGHUP while an item runs: the host stops at once and takes the
// launch files of the pending restart with it.
TEST_F(HostTest, EndSignalWhileAnItemRunsRemovesThePendingLaunchFiles) {
  process_.AddLockedMenu("5.BAT\r", "5", [&] {
    WriteFile(dir_ / "5.BAT", "sleep 30\r\nQUILN RESTART 5 /C");
    fs::permissions(dir_ / "5.BAT", fs::perms::owner_read | fs::perms::owner_write);
    WriteFile(dir_ / "5.DAT", "state");
  });
  process_.on_shell_line = [&] { process_.end_sig = SIGHUP; };
  EXPECT_EQ(host_.Run("QUILN MAIN.MNU"), 128 + SIGHUP);
  EXPECT_EQ(process_.shell_lines, std::vector<std::string>{"sleep 30"});
  EXPECT_EQ(process_.tails.size(), 1u);  // the restart never ran
  EXPECT_FALSE(fs::exists(dir_ / "5.BAT"));
  EXPECT_FALSE(fs::exists(dir_ / "5.DAT"));
}

// An item may open another menu file inside the batch: its restart still
// reads back the launching session's menu, and the session stays locked.
TEST_F(HostTest, AMenuFileAnItemOpensNeitherUnlocksNorReplacesTheSession) {
  const auto launch = [&] {
    WriteFile(dir_ / "5.BAT", "QUILN OTHER.MNU\r\nQUILN RESTART 5 /C");
    fs::permissions(dir_ / "5.BAT", fs::perms::owner_read | fs::perms::owner_write);
    WriteFile(dir_ / "5.DAT", "state");
  };
  for (const int nested_signal : {0, SIGKILL}) {
    SCOPED_TRACE(nested_signal);
    FakeProcess process;
    RecordingConsole console;
    CommandHost host(process, files_, console);
    process.AddLockedMenu("5.BAT\r", "5", launch);
    process.AddMenu("", 0, {}, nested_signal);
    process.menus.back().run.session = platform::SessionFacts{"OTHER.MNU", "", false, ""};
    process.AddLockedMenu("");
    host.Run("QUILN MAIN.MNU");
    const std::vector<std::string> want =
        nested_signal == 0 ? std::vector<std::string>{"MAIN.MNU", "OTHER.MNU", "RESTART 5 /C"}
                           : std::vector<std::string>{"MAIN.MNU", "OTHER.MNU", "MAIN.MNU /C"};
    EXPECT_EQ(process.tails, want);
    EXPECT_EQ(process.session_menus.back(), "MAIN.MNU");
    fs::remove(dir_ / "5.BAT");
    fs::remove(dir_ / "5.DAT");
  }
}

// The state file's bytes a launch told of go to the shell that reads that
// launch back, and to no other (a menu file the batch opens, a fresh main
// menu): a file of the user's own with other bytes is then not taken.
TEST_F(HostTest, TheRestartGetsTheStateFileBytesItsLaunchToldOf) {
  const auto launch = [&](const std::string& base, const std::string& first) {
    WriteFile(dir_ / (base + ".BAT"), first + "\r\nQUILN RESTART " + base + " /C");
    fs::permissions(dir_ / (base + ".BAT"), fs::perms::owner_read | fs::perms::owner_write);
    WriteFile(dir_ / (base + ".DAT"), "state " + base);
  };
  process_.AddLockedMenu("5.BAT\r", "5", [&] { launch("5", "QUILN OTHER.MNU"); });
  process_.menus.back().run.launch_state = "state 5";
  process_.AddMenu("", 0);
  process_.menus.back().run.session = platform::SessionFacts{"OTHER.MNU", "", false, ""};
  process_.AddLockedMenu("6.BAT\r", "6", [&] { launch("6", "true"); });
  process_.menus.back().run.launch_state = "state 6";
  process_.AddLockedMenu("");
  host_.Run("QUILN MAIN.MNU");
  EXPECT_EQ(process_.tails,
            (std::vector<std::string>{"MAIN.MNU", "OTHER.MNU", "RESTART 5 /C", "RESTART 6 /C"}));
  EXPECT_EQ(process_.expected_states, (std::vector<std::string>{"", "", "state 5", "state 6"}));
}

// An item chosen in a menu that an item opened is queued behind the batch; a
// launch from the restarted main menu replaces it, and its files go with it.
TEST_F(HostTest, AQueuedLaunchThatIsReplacedLeavesNoLaunchFiles) {
  const auto launch = [&](const std::string& base, const std::string& first) {
    WriteFile(dir_ / (base + ".BAT"), first + "\r\nQUILN RESTART " + base + " /C");
    fs::permissions(dir_ / (base + ".BAT"), fs::perms::owner_read | fs::perms::owner_write);
    WriteFile(dir_ / (base + ".DAT"), "state");
  };
  process_.AddLockedMenu("5.BAT\r", "5", [&] { launch("5", "QUILN OTHER.MNU"); });
  process_.AddMenu("7.BAT\r", 0, [&] { launch("7", "true"); });
  process_.menus.back().run.session = platform::SessionFacts{"OTHER.MNU", "", false, ""};
  process_.menus.back().run.launch_base = "7";
  process_.AddLockedMenu("8.BAT\r", "8", [&] { launch("8", "true"); });
  process_.AddLockedMenu("");
  host_.Run("QUILN MAIN.MNU");
  EXPECT_EQ(process_.tails,
            (std::vector<std::string>{"MAIN.MNU", "OTHER.MNU", "RESTART 5 /C", "RESTART 8 /C"}));
  EXPECT_FALSE(fs::exists(dir_ / "7.BAT"));
  EXPECT_FALSE(fs::exists(dir_ / "7.DAT"));
}

// A restart whose menu shell died before reading its files back: they go.
TEST_F(HostTest, RestartThatDiedLeavesNoLaunchFiles) {
  process_.AddLockedMenu("6.BAT\r", "6", [&] {
    WriteFile(dir_ / "6.BAT", "QUILN RESTART 6 /C");
    fs::permissions(dir_ / "6.BAT", fs::perms::owner_read | fs::perms::owner_write);
    WriteFile(dir_ / "6.DAT", "state");
  });
  process_.AddLockedMenu("", "", {}, 0, SIGKILL);
  process_.AddLockedMenu("");
  host_.Run("QUILN MAIN.MNU");
  EXPECT_EQ(process_.tails, (std::vector<std::string>{"MAIN.MNU", "RESTART 6 /C", "MAIN.MNU /C"}));
  EXPECT_FALSE(fs::exists(dir_ / "6.BAT"));
  EXPECT_FALSE(fs::exists(dir_ / "6.DAT"));
}

TEST(PosixProcessTest, ShellLineStatusAndSignals) {
  {
    platform::PosixProcess process("quiln");
    // Only hosting ignores SIGINT: a menu shell child builds this object too.
    ASSERT_FALSE(SigintIgnored());
    // The host ignores SIGINT while it waits: a Ctrl-C for the command only.
    auto r = process.run_shell_line("kill -INT $PPID; exit 4");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value.status, 4);
    // ... and between commands, where a late Ctrl-C must not end the host.
    EXPECT_TRUE(SigintIgnored());
    // The command gets the default back.
    r = process.run_shell_line("kill -INT $$; sleep 5");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value.signal, SIGINT);
    EXPECT_EQ(r.value.status, 128 + SIGINT);
  }
  EXPECT_FALSE(SigintIgnored());  // given back when hosting ends
}

bool Ignored(int sig) {
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return now.sa_handler == SIG_IGN;
}

// Ctrl-Z stops no part of the session for good: the host ignores the stops,
// and a command stopped by one is continued at once, so the wait ends.
TEST(PosixProcessTest, KeysStopNothingAndAStoppedCommandGoesOn) {
  platform::PosixProcess process("quiln");
  process.begin_hosting();
  for (const int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) EXPECT_TRUE(Ignored(sig));
  // The command has them in their default form (a stop that stops).
  auto r = process.run_shell_line("kill -TSTP $$; kill -STOP $$; exit 7");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value.status, 7);
  EXPECT_EQ(process.end_signal(), 0);
}

// A field of /proc/self/status ("SigIgn", ...) of a command as it was exec'd.
std::uint64_t CommandSignalField(platform::PosixProcess& process, const std::string& field) {
  const fs::path out =
      fs::temp_directory_path() / ("quiln-host-test-" + std::to_string(::getpid()));
  auto r = process.run_shell_line("exec sed -n 's/^" + field +
                                  ":[[:space:]]*//p' /proc/self/status > " + out.string());
  EXPECT_TRUE(r.ok() && r.value.status == 0);
  std::ifstream in(out);
  std::string hex;
  in >> hex;
  fs::remove(out);
  return hex.empty() ? ~0ULL : std::stoull(hex, nullptr, 16);
}

bool Caught(int sig) {
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL;
}

// A command starts as an exec of a new program would: nothing ignored,
// caught or blocked that the host set for itself (not the stops' handler of
// the moment of the start either), while the host gets its own back.
TEST(PosixProcessTest, ACommandStartsWithNoneOfTheHostsSignals) {
  platform::PosixProcess process("quiln");
  process.begin_hosting();
  sigset_t before;
  sigprocmask(SIG_SETMASK, nullptr, &before);
  for (const char* field : {"SigIgn", "SigCgt", "SigBlk"})
    EXPECT_EQ(CommandSignalField(process, field), 0u) << field;
  for (const int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) EXPECT_TRUE(Ignored(sig));
  for (const int sig : {SIGTERM, SIGHUP}) EXPECT_TRUE(Caught(sig));
  sigset_t after;
  sigprocmask(SIG_SETMASK, nullptr, &after);
  for (int sig = 1; sig < NSIG; ++sig)
    EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig)) << sig;
}

TEST(PosixProcessTest, EnvironmentReachesCommands) {
  platform::PosixProcess process("quiln");
  process.set_environment("QUILN_HOST_TEST", "a b;$(c)");
  auto r = process.run_shell_line("test \"$QUILN_HOST_TEST\" = 'a b;$(c)'");
  EXPECT_EQ(r.value.status, 0);
  process.set_environment("QUILN_HOST_TEST", "");
  EXPECT_EQ(::getenv("QUILN_HOST_TEST"), nullptr);
}

// A menu shell that tells more than the channel's pipe holds before it hands
// over is read whole, not left waiting on the pipe for good (while the
// session is held on one processor, only the channel's end wakes the host).
TEST(PosixProcessTest, AMenuShellThatTellsMoreThanThePipeHoldsIsReadWhole) {
  const std::string menu_path(200 * 1024, 'p');
  platform::PosixProcess process("quiln");
  process.run_menu_shells_in_image([&](const std::vector<std::string>&) -> platform::ProgramEnd {
    auto handoff = platform::PosixHandoff::FromEnvironment();
    handoff.tell_session({"BIG.MNU", "", false, menu_path});
    handoff.stuff("NEXT\r");
    ::_exit(handoff.Deliver() ? 0 : 1);
  });
  const auto run = process.run_menu_shell("BIG.MNU");
  ASSERT_TRUE(run.ok()) << run.failure;
  EXPECT_EQ(run.value.typeahead, "NEXT\r");
  ASSERT_TRUE(run.value.session.has_value());
  EXPECT_EQ(run.value.session->menu_path, menu_path);
}

TEST(PosixHandoffTest, TakesOnlyAWritablePipeAndRemovesTheVariable) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  for (const std::string& value :
       std::vector<std::string>{"", "x", "1", std::to_string(fds[0]), "99999"}) {
    ::setenv(platform::kTypeaheadVariable, value.c_str(), 1);
    EXPECT_FALSE(platform::PosixHandoff::FromEnvironment().connected()) << value;
    EXPECT_EQ(::getenv(platform::kTypeaheadVariable), nullptr);
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(PosixHandoffTest, DeliversTheLastTextWhole) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::setenv(platform::kTypeaheadVariable, std::to_string(fds[1]).c_str(), 1);
  auto handoff = platform::PosixHandoff::FromEnvironment();
  ASSERT_TRUE(handoff.connected());
  EXPECT_EQ(::fcntl(fds[1], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);  // never reaches a command
  const std::string long_text(5000, 'x');
  EXPECT_TRUE(handoff.stuff("first\r"));
  EXPECT_TRUE(handoff.stuff(long_text + "\r"));
  EXPECT_TRUE(handoff.Deliver());
  EXPECT_FALSE(handoff.connected());
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  // The channel closed: read saw its end, and the text came as one record.
  const platform::ChannelContents contents = platform::ReadChannel(got);
  EXPECT_EQ(contents.typeahead, long_text + "\r");
  EXPECT_TRUE(contents.whole);
  // Cut short (a shell killed while it wrote), it is no whole text.
  EXPECT_FALSE(platform::ReadChannel(got.substr(0, got.size() - 1)).whole);
  ::close(fds[0]);
}

// What a menu shell tells its host travels ahead of the typed text and
// comes back whole, whatever bytes the menu file's name holds.
TEST(PosixHandoffTest, SessionAndLaunchRecordsComeBackWhole) {
  const platform::SessionFacts facts{std::string("/A B/\0:9\r\nK.MNU", 16), "EC", true,
                                     "/a b/k.mnu"};
  const std::string bytes = platform::SessionRecords(facts) +
                            platform::LaunchRecord("1234", std::string(" 1 \r\n\0:9\x1a", 10)) +
                            "1234.BAT\r";
  const platform::ChannelContents got = platform::ReadChannel(bytes);
  ASSERT_TRUE(got.session.has_value());
  EXPECT_EQ(got.session->menu_file, facts.menu_file);
  EXPECT_EQ(got.session->switch_text, "EC");
  EXPECT_TRUE(got.session->exit_password);
  EXPECT_EQ(got.session->menu_path, "/a b/k.mnu");
  EXPECT_EQ(got.launch_base, "1234");
  EXPECT_EQ(got.launch_state, std::string(" 1 \r\n\0:9\x1a", 10));
  EXPECT_EQ(got.typeahead, "1234.BAT\r");
  // No records, and records cut short: the bytes are typed text.
  EXPECT_EQ(platform::ReadChannel("DIR /W\r").typeahead, "DIR /W\r");
  EXPECT_FALSE(platform::ReadChannel("DIR /W\r").session.has_value());
  const std::string cut = platform::ChannelRecord('M', "KIOSK.MNU").substr(0, 6);
  EXPECT_EQ(platform::ReadChannel(cut).typeahead, cut);
  EXPECT_FALSE(platform::ReadChannel(platform::ChannelRecord('M', "X")).session.has_value());
}

// A launch offers the host a link to stay on: a socket of this process,
// named ahead of the launch's name, handed on only once the text went whole.
TEST(PosixHandoffTest, ALaunchOffersItsLinkOnlyWhenHandedOverWhole) {
  for (const bool host_there : {true, false}) {
    SCOPED_TRACE(host_there);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    platform::PosixHandoff handoff(fds[1]);
    handoff.tell_launch("1234", " 1 \r\n");
    ASSERT_TRUE(handoff.stuff("1234.BAT\r"));
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    const platform::ChannelContents told =
        platform::ReadChannel(std::string(buf, static_cast<std::size_t>(n)));
    EXPECT_EQ(told.launch_base, "1234");
    ASSERT_GE(told.offered_link, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(told.offered_link, &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    if (!host_there) ::close(fds[0]);
    EXPECT_EQ(handoff.Deliver(), host_there);
    const platform::ResidentLink link = handoff.TakeResidentLink();
    if (!host_there) {
      EXPECT_EQ(link.own, -1);
      EXPECT_NE(::fcntl(told.offered_link, F_GETFD), 0);  // closed with the failed hand-off
      continue;
    }
    EXPECT_EQ(link.offered, told.offered_link);
    ASSERT_EQ(::write(link.offered, "w", 1), 1);  // the two ends of one link
    ASSERT_EQ(::read(link.own, buf, 1), 1);
    ::close(link.own);
    ::close(link.offered);
    ::close(fds[0]);
  }
  // Only a plain number names an offered link.
  for (const char* bad : {"", "x", "-1", "3x"}) {
    EXPECT_EQ(platform::ReadChannel(platform::ChannelRecord('R', bad)).offered_link, -1) << bad;
  }
  EXPECT_EQ(platform::ReadChannel(platform::ChannelRecord('R', "7")).offered_link, 7);
}

// What a woken shell's own environment keeps: all but the channels' names.
TEST(PosixSpawnTest, ARunsChannelsLeaveTheEnvironmentForTheNext) {
  const std::vector<std::string> env = {
      "TERM=xterm",
      std::string(platform::kTypeaheadVariable) + "=4",
      std::string(platform::kSessionVariable) + "=5",
      std::string(platform::kMenuPathVariable) + "=/m.mnu",
      std::string(platform::kStartFactsVariable) + "=6",
      std::string(platform::kTypeaheadVariable) + "X=kept",
      std::string(platform::kSessionVariable),
  };
  EXPECT_EQ(
      platform::WithoutChannels(env),
      (std::vector<std::string>{"TERM=xterm", std::string(platform::kTypeaheadVariable) + "X=kept",
                                std::string(platform::kSessionVariable)}));
}

TEST(PosixHandoffTest, SessionMenuComesOnlyFromAPipeBesideTheChannel) {
  int channel[2], session[2];
  ASSERT_EQ(::pipe(channel), 0);
  ASSERT_EQ(::pipe(session), 0);
  const auto give = [&](const std::string& bytes) {
    ASSERT_EQ(::pipe(session), 0);
    ASSERT_EQ(::write(session[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(session[1]);
    ::setenv(platform::kSessionVariable, std::to_string(session[0]).c_str(), 1);
  };
  ::setenv(platform::kTypeaheadVariable, std::to_string(channel[1]).c_str(), 1);
  give(platform::SessionPipeRecords("KIOSK.MNU", ""));
  auto handoff = platform::PosixHandoff::FromEnvironment();
  EXPECT_EQ(handoff.session_menu(), std::optional<std::string>("KIOSK.MNU"));
  EXPECT_FALSE(handoff.expected_state_file().has_value());  // not a restart the host knows
  EXPECT_EQ(::getenv(platform::kSessionVariable), nullptr);
  ::close(channel[0]);
  // With the state file's bytes for a restart; bytes not framed by the host
  // count for nothing.
  ASSERT_EQ(::pipe(channel), 0);
  ::setenv(platform::kTypeaheadVariable, std::to_string(channel[1]).c_str(), 1);
  give(platform::SessionPipeRecords("KIOSK.MNU", " 1 \r\n\x1a"));
  handoff = platform::PosixHandoff::FromEnvironment();
  EXPECT_EQ(handoff.expected_state_file(), std::optional<std::string>(" 1 \r\n\x1a"));
  ::close(channel[0]);
  ASSERT_EQ(::pipe(channel), 0);
  ::setenv(platform::kTypeaheadVariable, std::to_string(channel[1]).c_str(), 1);
  give("KIOSK.MNU");
  handoff = platform::PosixHandoff::FromEnvironment();
  EXPECT_FALSE(handoff.session_menu().has_value());
  // Without a channel from a host, no session menu counts.
  give(platform::SessionPipeRecords("EVIL.MNU", "x"));
  const auto unhosted = platform::PosixHandoff::FromEnvironment();
  EXPECT_FALSE(unhosted.session_menu().has_value());
  EXPECT_FALSE(unhosted.expected_state_file().has_value());
  ::close(channel[0]);
}

// The facts the host works out while a fresh shell starts, each read when
// the shell needs it; whatever is not the host's whole record counts for
// nothing, and a host that sent nothing leaves the shell to look itself.
TEST(PosixHandoffTest, StartFactsComeFromThePipeBesideTheChannel) {
  using platform::OsError;
  struct Case {
    std::string bytes;
    std::optional<OsError> probe;
    std::optional<std::string> locale;
  };
  const std::string locale =
      std::string("-") + '\0' + "-" + '\0' + "=C.UTF-8" + '\0' + "-" + '\0' + "UTF-8";
  const std::vector<Case> cases = {
      {platform::ProbeRecord(OsError::kNone) + platform::LocaleRecord(locale), OsError::kNone,
       locale},
      {platform::ProbeRecord(OsError::kAccessDenied), OsError::kAccessDenied, std::nullopt},
      {platform::LocaleRecord(locale), std::nullopt, locale},
      {platform::ChannelRecord('W', "99") + platform::ChannelRecord('W', "x"), std::nullopt,
       std::nullopt},
      {"W0C5:UTF-8", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    int channel[2], start[2];
    ASSERT_EQ(::pipe(channel), 0);
    ASSERT_EQ(::pipe(start), 0);
    ASSERT_EQ(::write(start[1], c.bytes.data(), c.bytes.size()),
              static_cast<ssize_t>(c.bytes.size()));
    ::close(start[1]);
    ::setenv(platform::kTypeaheadVariable, std::to_string(channel[1]).c_str(), 1);
    ::setenv(platform::kStartFactsVariable, std::to_string(start[0]).c_str(), 1);
    auto handoff = platform::PosixHandoff::FromEnvironment();
    EXPECT_EQ(::getenv(platform::kStartFactsVariable), nullptr);
    EXPECT_EQ(handoff.start_directory_probe(), c.probe) << c.bytes;
    EXPECT_EQ(handoff.host_locale_facts(), c.locale) << c.bytes;
    EXPECT_EQ(handoff.start_directory_probe(), c.probe) << "asked again";
    ::close(channel[0]);
  }
  // Without a channel from a host, no start facts count.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  const std::string bytes = platform::ProbeRecord(OsError::kNone);
  ASSERT_EQ(::write(start[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(start[1]);
  ::setenv(platform::kStartFactsVariable, std::to_string(start[0]).c_str(), 1);
  EXPECT_FALSE(platform::PosixHandoff::FromEnvironment().start_directory_probe().has_value());
  ::close(start[0]);
}

TEST(PosixHandoffTest, HostGoneIsAFailureNotADeath) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  platform::PosixHandoff handoff(fds[1]);
  EXPECT_TRUE(handoff.stuff("1.BAT\r"));
  EXPECT_FALSE(handoff.Deliver());
  EXPECT_FALSE(platform::PosixHandoff().stuff("x"));
}

}  // namespace
}  // namespace quiln::host
