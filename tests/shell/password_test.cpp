// Password comparisons and the master password's three forms: field 6, an
// empty field 6 (none), and the default from the settings as a crypt hash.
#include "shell/password.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/posix_crypt.h"
#include "platform/system_log.h"
#include "services/audit.h"
#include "tests/scenario/shell_fixture.h"

namespace quiln::shell {
namespace {

TEST(MatchesPassword, ComparesInCapitalsOnly) {
  EXPECT_TRUE(MatchesPassword("OPEN SESAME", "Open Sesame"));
  EXPECT_FALSE(MatchesPassword("OPEN SESAM", "Open Sesame"));
  EXPECT_FALSE(MatchesPassword("", "x"));
  EXPECT_TRUE(MatchesPassword("\xe9T\xc9", "\xe9t\xc9"));  // only a-z change case
  EXPECT_FALSE(MatchesPassword("\xc9T\xc9", "\xe9t\xc9"));
}

// The comparison looks at every byte: neither a difference in the last byte
// alone nor one bit of it, nor a stored text that only starts the same, gets in.
TEST(MatchesPassword, EveryByteCounts) {
  using namespace std::string_literals;
  const struct {
    std::string entry, stored;
    bool same;
  } cases[] = {
      {"OPEN SESAMF", "Open Sesame", false},
      {"OPEN SESAMe", "Open Sesame", false},  // only the case of the last letter
      {"ABCD\x01"s, "abcd\x00"s, false},      // one bit of the last byte
      {"ABCD\x80"s, "abcd\x00"s, false},      // the top bit of the last byte
      {"XBCDE", "abcde", false},
      {"ABCD", "abcde", false},
      {"ABCDE\0"s, "abcde", false},
      {"ABCDE", "abcde", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPassword(c.entry, c.stored), c.same)
        << ::testing::PrintToString(c.entry) << " " << ::testing::PrintToString(c.stored);
  }
}

TEST(PosixCrypt, HashesAndVerifies) {
  platform::PosixCrypt crypt;
  const auto hash = crypt.hash("OPEN SESAME");
  ASSERT_TRUE(hash);
  EXPECT_TRUE(hash->starts_with("$y$"));
  EXPECT_TRUE(crypt.verify("OPEN SESAME", *hash));
  EXPECT_FALSE(crypt.verify("OPEN SESAMe", *hash));
  EXPECT_FALSE(crypt.verify("", *hash));
  EXPECT_NE(crypt.hash("OPEN SESAME"), hash);  // a fresh salt each time
  EXPECT_FALSE(crypt.verify("x", ""));
  EXPECT_FALSE(crypt.verify("x", "*"));
  EXPECT_FALSE(crypt.verify(std::string("OPEN SESAME\0X", 13), *hash));
}

TEST(MatchesMaster, FieldSixOrTheDefaultHash) {
  testing::ContextRig rig;
  shell::Passwords& p = rig.state.passwords;
  rig.settings.master_password_hash = rig.crypt.hash("DEFAULT");

  p = {"", std::string("Boss"), true};
  EXPECT_TRUE(MatchesMaster(rig.ctx, "BOSS"));
  EXPECT_FALSE(MatchesMaster(rig.ctx, "DEFAULT"));  // field 6 wins over the default

  p = {"", std::string(""), true};  // present but empty: no master password at all
  EXPECT_FALSE(MatchesMaster(rig.ctx, ""));
  EXPECT_FALSE(MatchesMaster(rig.ctx, "DEFAULT"));

  p = {"", std::nullopt, false};
  EXPECT_TRUE(MatchesMaster(rig.ctx, "DEFAULT"));
  EXPECT_FALSE(MatchesMaster(rig.ctx, "default"));  // entries arrive in capitals
  EXPECT_FALSE(MatchesMaster(rig.ctx, ""));

  rig.settings.master_password_hash.reset();
  EXPECT_FALSE(MatchesMaster(rig.ctx, "DEFAULT"));
  EXPECT_FALSE(MatchesMaster(rig.ctx, ""));
}

// A default master password from the user's own settings file (which the
// user may write) opens only menu files of the user's own, not one an
// administrator owns; one from root's file opens every menu.
TEST(MatchesMaster, TheUsersOwnDefaultOpensOnlyTheirOwnMenus) {
  testing::ContextRig rig;
  rig.state.passwords = {"", std::nullopt, false};
  rig.settings.master_password_hash = rig.crypt.hash("DEFAULT");
  const auto dir =
      std::filesystem::temp_directory_path() / ("quiln-master-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string mine = (dir / "MINE.MNU").string();
  std::ofstream(mine) << "%Mine,,,,bye\r\n";
  std::string theirs = "/etc/passwd";  // root's, when the tests do not run as root
  if (::geteuid() == 0) {
    theirs = (dir / "THEIRS.MNU").string();
    std::ofstream(theirs) << "%Theirs,,,,bye\r\n";
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  }
  const struct {
    bool users_own_file;
    std::string menu;
    bool opens;
  } cases[] = {
      {false, mine, true},
      {false, theirs, true},
      {true, mine, true},
      {true, theirs, false},
      {true, (dir / "GONE.MNU").string(), false},
  };
  for (const auto& c : cases) {
    rig.settings.users_own_file = c.users_own_file;
    rig.state.startup.menu_path = c.menu;
    EXPECT_EQ(MatchesMaster(rig.ctx, "DEFAULT"), c.opens) << c.users_own_file << " " << c.menu;
  }
  std::filesystem::remove_all(dir);
}

TEST(RefusalPause, DoublesFromOneSecondUpToEight) {
  const double tick = 65536.0 / 1193182.0;  // seconds
  const double want[] = {1, 2, 4, 8, 8, 8};
  for (int n = 1; n <= 6; ++n) {
    const double seconds = RefusalPauseTicks(n) * tick;
    EXPECT_GE(seconds, want[n - 1]) << n;
    EXPECT_LT(seconds, want[n - 1] + tick) << n;
  }
  EXPECT_EQ(RefusalPauseTicks(1000), RefusalPauseTicks(4));
}

class CountingLog : public platform::SystemLog {
 public:
  explicit CountingLog(int& refusals) : refusals_(refusals) {}
  void write(platform::LogFacility, platform::LogSeverity, std::string_view line) override {
    if (line.starts_with("password-refused")) ++refusals_;
  }

 private:
  int& refusals_;
};

// Five wrong exit passwords in a row: each refusal is logged and followed by
// its pause, in which whatever is typed (the right password too) is read
// and dropped; the entry typed after the pause is taken, and a right one
// resets the pauses. The pauses are waited for on the input, never slept
// through on the clock (a sleep would miss a hang-up): no sleep is allowed.
TEST(RefusalPause, DropsWhatIsTypedMeanwhileAndEndsWithARightPassword) {
  testing::ContextRig rig;
  int refusals = 0;
  services::AuditTrail audit(std::make_unique<CountingLog>(refusals), {"u", "t"});
  rig.ctx.audit = &audit;
  rig.state.passwords = {"Bye", std::string(""), true};
  rig.clock.set_sleep_budget(0);
  platform::InputScript& script = rig.device.script();
  std::uint32_t now = 0;
  const auto type = [&](std::string_view text) {
    for (const char c : text) script.At(++now).Key(static_cast<unsigned char>(c));
  };
  for (int n = 1; n <= 5; ++n) {
    const std::uint32_t start = now;
    type("wrong\r");
    now += RefusalPauseTicks(n) / 2;
    type("bye\r");  // typed during the pause: dropped
    now = start + 6 + RefusalPauseTicks(n);
  }
  type("bye\r");  // after the last pause: taken
  std::uint32_t pauses = 0;
  for (int n = 1; n <= 5; ++n) {
    pauses += RefusalPauseTicks(n);
    const std::uint32_t before = rig.clock.ticks();
    EXPECT_FALSE(ExitPasswordCheck(rig.ctx)) << n;
    EXPECT_GE(rig.clock.ticks() - before, RefusalPauseTicks(n)) << n;
    EXPECT_EQ(rig.state.passwords.refused_in_a_row, n);
  }
  EXPECT_GE(rig.clock.ticks(), pauses);
  EXPECT_EQ(refusals, 5);
  const std::uint32_t before = rig.clock.ticks();
  EXPECT_TRUE(ExitPasswordCheck(rig.ctx));
  EXPECT_LT(rig.clock.ticks() - before, 10u);  // no pause after a right one
  EXPECT_EQ(rig.state.passwords.refused_in_a_row, 0);
  // Esc at the prompt is no refusal: no pause, nothing logged.
  script.At(++now).Key(platform::key::kEsc);
  EXPECT_FALSE(ExitPasswordCheck(rig.ctx));
  EXPECT_EQ(rig.state.passwords.refused_in_a_row, 0);
  EXPECT_EQ(refusals, 5);
}

}  // namespace
}  // namespace quiln::shell
