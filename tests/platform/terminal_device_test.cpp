// The terminal device opened again in one process, as a menu shell that
// stays over an item opens it: what it works out from the description and
// the locale is kept between opens, and must never show. Each open, whatever
// came before it, sends what the same open in a fresh process sends.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal.h"

namespace quiln::platform {
namespace {

struct Setting {
  const char* term;
  const char* locale;
  bool no_colour;
};

// A menu of boxes, shades and a bar: every kind of cell the glyphs tell apart.
CellGrid Screen() {
  CellGrid grid{};
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const int row = static_cast<int>(i) / kScreenCols;
    const int ch = row == 0 ? 'Q' : row < 5 ? 205 : row < 10 ? 177 : row < 15 ? 219 : 'a';
    const int attr = row == 7 ? 0x70 : row % 2 == 0 ? 0x1F : 0x17;
    grid[i] = static_cast<Cell>((attr << 8) | ch);
  }
  return grid;
}

// Between the opens of one child, so that the parent can tell them apart.
constexpr char kBetween[] = "\x01\x02open\x02\x01";

// Runs the opens of `settings` one after the other in one child on a fresh
// pty, each drawing the screen once and closing; returns what each sent.
std::vector<std::string> OpensInOneProcess(const std::vector<Setting>& settings) {
  int master = -1;
  int slave = -1;
  winsize size{25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(master);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    for (const Setting& s : settings) {
      std::setlocale(LC_ALL, "C");  // as a run made fresh again starts
      setenv("TERM", s.term, 1);
      setenv("LC_ALL", s.locale, 1);
      if (s.no_colour) {
        setenv("NO_COLOR", "1", 1);
      } else {
        unsetenv("NO_COLOR");
      }
      std::string error;
      std::unique_ptr<ScreenDevice> device = OpenTerminal(error);
      if (!device) _exit(2);
      device->present(Screen(), {3, 5, false}, false);
      device.reset();
      if (write(STDOUT_FILENO, kBetween, sizeof kBetween - 1) < 0) _exit(3);
    }
    _exit(0);
  }
  close(slave);
  std::string all;
  char buffer[4096];
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 5000) <= 0) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO: the child has gone and the slave with it
    all.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  std::vector<std::string> opens;
  for (std::size_t at = 0, next; (next = all.find(kBetween, at)) != std::string::npos;
       at = next + sizeof kBetween - 1) {
    opens.push_back(all.substr(at, next - at));
  }
  return opens;
}

// A fresh menu shell takes the character set its host worked out only for
// the variables the host worked it out under; words that are not the host's
// are ignored.
TEST(LocaleFactsTest, TakenForTheSameVariablesOnly) {
  const auto words = [](const std::string& lang, const std::string& codeset) {
    return std::string("-") + '\0' + "-" + '\0' + "=" + lang + '\0' + "-" + '\0' + codeset;
  };
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"}) {
    const char* value = std::getenv(name);
    saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    ::unsetenv(name);
  }
  ::setenv("LANG", "xx_YY.NOWHERE", 1);
  TakeLocaleFacts(words("xx_YY.NOWHERE", "UTF-8"));
  EXPECT_EQ(LocaleFactsForChild(), words("xx_YY.NOWHERE", "UTF-8"));
  // Other variables: worked out here (no such locale: the process's own).
  ::setenv("LANG", "xx_ZZ.NOWHERE", 1);
  TakeLocaleFacts(std::string("-") + '\0' + "-");
  TakeLocaleFacts(words("xx_ZZ.NOWHERE", ""));
  EXPECT_EQ(LocaleFactsForChild(), words("xx_ZZ.NOWHERE", "ANSI_X3.4-1968"));
  for (const auto& [name, value] : saved) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

TEST(TerminalDeviceTest, AnOpenAgainSendsWhatAFreshOneSends) {
  const std::vector<Setting> settings = {
      {"xterm-256color", "C.UTF-8", false},
      {"xterm-256color", "C.UTF-8", false},
      {"xterm-256color", "C", false},
      {"xterm-256color", "C.UTF-8", true},
      {"vt220", "C", false},
      {"xterm-256color", "C.UTF-8", false},
      {"xterm-256color", "xx_YY.UTF-8", false},  // no such locale: the process's own
  };
  const std::vector<std::string> again = OpensInOneProcess(settings);
  ASSERT_EQ(again.size(), settings.size());
  for (std::size_t i = 0; i < settings.size(); ++i) {
    const std::vector<std::string> fresh = OpensInOneProcess({settings[i]});
    ASSERT_EQ(fresh.size(), 1U);
    EXPECT_EQ(again[i], fresh[0]) << "open " << i + 1 << ": " << settings[i].term << " "
                                  << settings[i].locale
                                  << (settings[i].no_colour ? " NO_COLOR" : "");
  }
  EXPECT_NE(again[0], again[2]) << "the locale shows";
  EXPECT_NE(again[0], again[3]) << "NO_COLOR shows";
}

}  // namespace
}  // namespace quiln::platform
