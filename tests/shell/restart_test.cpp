// The restart state file byte for byte, reading it back on RESTART (unchanged
// and changed menu, missing, truncated and out-of-range files) and the
// redrawing of the menu stack.
#include "shell/restart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "services/whole_file_reader.h"
#include "shell/first_key_handoff.h"
#include "shell/signature.h"
#include "shell/startup.h"
#include "tests/shell/launch_rig.h"

namespace quiln::shell {
namespace {

namespace fs = std::filesystem;
using quiln::testing::ReadBytes;
using quiln::testing::ShellRig;
using quiln::testing::WriteBytes;

// Lines: 1 main header, 2-5 main items, 6 the submenu header, 7-10 its items.
constexpr std::string_view kMenu =
    "%Main menu,5,2,14\r\n"
    "Item one\r\n"
    " echo one\r\n"
    "Sub\r\n"
    " %Sub\r\n"
    "%Sub menu,8,20,14,secret\r\n"
    "Sub a\r\n"
    " echo a\r\n"
    "Sub b\r\n"
    " echo b\r\n";

std::string Signature(ShellRig& rig, const std::string& name) {
  services::FastFile reader(rig.dos);
  return ComputeMenuSignature(reader, name);
}

// The state of a user who launched "Sub b" at level 2.
void AtSubB(ShellRig& rig) {
  WriteBytes(rig.dir.path() / "MAIN.MNU", kMenu);
  auto& s = rig.state;
  s.startup.menu_file = "MAIN.MNU";
  s.startup.signature = Signature(rig, "MAIN.MNU");
  s.nav.current_level = 2;
  s.nav.current_header = 6;
  s.nav.current_item = 2;
  s.nav.levels[1] = {1, 2};
  s.nav.levels[2] = {6, 0};
}

TEST(RestartFileTest, WrittenByteForByte) {
  ShellRig rig;
  rig.state.startup.menu_file = "MAIN.MNU";
  rig.state.startup.signature = "18761";
  rig.state.nav.current_level = 2;
  rig.state.nav.current_header = 12;
  rig.state.nav.current_item = 2;
  rig.state.nav.levels[1] = {1, 3};
  rig.state.nav.levels[2] = {12, -1};
  ASSERT_EQ(WriteRestartFile(rig.ctx, "1234"), 0);
  // 5 + 2n lines: integers with a sign position and a trailing blank.
  EXPECT_EQ(ReadBytes(rig.dir.path() / "1234.DAT"),
            " 2 \r\n 12 \r\nMAIN.MNU\r\n 2 \r\n18761\r\n 1 \r\n 3 \r\n 12 \r\n-1 \r\n\x1a");
}

TEST(RestartFileTest, MainMenuLaunchWritesSevenLines) {
  ShellRig rig;
  rig.state.startup.menu_file = "M.MNU";
  rig.state.startup.signature = "12";
  rig.state.nav.current_item = 3;
  rig.state.nav.levels[1].chosen_item = 1;  // stored by start-up
  ASSERT_EQ(WriteRestartFile(rig.ctx, "7"), 0);
  EXPECT_EQ(ReadBytes(rig.dir.path() / "7.DAT"),
            " 1 \r\n 1 \r\nM.MNU\r\n 3 \r\n12\r\n 1 \r\n 1 \r\n\x1a");
}

TEST(RestartFileTest, NeverReplacesAnExistingFile) {
  ShellRig rig;
  WriteBytes(rig.dir.path() / "1234.DAT", "someone's");
  EXPECT_NE(WriteRestartFile(rig.ctx, "1234"), 0);
  EXPECT_EQ(ReadBytes(rig.dir.path() / "1234.DAT"), "someone's");
}

class ReadRestartTest : public ::testing::Test {
 protected:
  // Writes the launch files as a launch at "Sub b" would, then starts a
  // fresh state for the restarted shell.
  void Launched() {
    AtSubB(rig_);
    ASSERT_EQ(WriteRestartFile(rig_.ctx, "1234", &written_), 0);
    WriteBytes(rig_.dir.path() / "1234.BAT", "x\r\n\x1a");
    rig_.state = ShellState{};
  }
  std::optional<Ending> Read() { return ReadRestartFile(rig_.ctx, "1234"); }

  ShellRig rig_;
  std::string written_;  // the state file's bytes as its writer gave them
};

// A file of the user's own passes every check of its owner and mode: an
// item that can write the directory could put one naming the session's menu
// at a level behind a password. Where the host kept the bytes the launch
// wrote, only those are taken.
TEST_F(ReadRestartTest, StateFileOtherThanTheLaunchWroteIsLikeAChangedMenu) {
  const fs::path dat = rig_.dir.path() / "1234.DAT";
  Launched();
  EXPECT_EQ(written_, ReadBytes(dat));
  rig_.handoff.host_menu = "MAIN.MNU";
  rig_.handoff.host_state_file = written_;
  EXPECT_EQ(Read(), std::nullopt);
  EXPECT_TRUE(rig_.state.nav.resume);  // the bytes it wrote: resumed
  EXPECT_EQ(rig_.state.nav.current_level, 2);

  const std::string expected = written_;
  const std::string one_item_over =
      std::string(expected).replace(expected.find(" 2 \r\n", 10), 5, " 1 \r\n");
  ASSERT_EQ(one_item_over.size(), expected.size());  // a forgery of the same length
  std::string deeper_choice = expected;
  deeper_choice[deeper_choice.size() - 6] ^= 1;  // the last entry's item: 0 becomes 1
  ASSERT_EQ(deeper_choice.size(), expected.size());
  for (const std::string& forged : {
           // The same launch one item over, another choice in the stack, and
           // a byte more or less.
           one_item_over,
           deeper_choice,
           expected + "\r\n",
           expected.substr(0, expected.size() - 1),
       }) {
    Launched();
    fs::remove(dat);
    WriteBytes(dat, forged);
    ::chmod(dat.c_str(), 0600);
    rig_.handoff.host_state_file = expected;
    rig_.ui.script().AdvanceTicks(1).Key(' ');
    EXPECT_EQ(Read(), std::nullopt);
    EXPECT_NE(rig_.Shown().find("The menu has been modified."), std::string::npos);
    EXPECT_FALSE(rig_.state.nav.resume);
    EXPECT_EQ(rig_.state.nav.current_level, 1);
    EXPECT_EQ(rig_.state.startup.menu_file, "MAIN.MNU");
    EXPECT_EQ(rig_.dir.Names(), std::vector<std::string>{"MAIN.MNU"});
  }
  // No host kept bytes (a restart started by hand): the user's own file is read.
  Launched();
  const std::string forged = ReadBytes(dat) + "\r\n";
  fs::remove(dat);
  WriteBytes(dat, forged);
  ::chmod(dat.c_str(), 0600);
  rig_.handoff.host_state_file.reset();
  EXPECT_EQ(Read(), std::nullopt);
  EXPECT_TRUE(rig_.state.nav.resume);
}

// The values in the order written; a file that ends before one it must hold
// is no state; a level outside the stack reads no entries (and is later
// taken like a changed menu).
TEST(ParseStateFileTest, ValuesInOrderAndWhereTheyEnd) {
  const std::string two_levels =
      " 2 \r\n 6 \r\nMAIN.MNU\r\n 2 \r\n18761\r\n 1 \r\n 2 \r\n 6 \r\n 0 \r\n\x1a";
  const auto saved = ParseStateFile(two_levels);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->level, 2);
  EXPECT_EQ(saved->header, 6);
  EXPECT_EQ(saved->menu_file, "MAIN.MNU");
  EXPECT_EQ(saved->item, 2);
  EXPECT_EQ(saved->signature, "18761");
  EXPECT_TRUE(saved->level_fits);
  EXPECT_EQ(saved->levels[1].header_line, 1);
  EXPECT_EQ(saved->levels[1].chosen_item, 2);
  EXPECT_EQ(saved->levels[2].header_line, 6);
  EXPECT_EQ(saved->levels[2].chosen_item, 0);
  EXPECT_EQ(saved->levels[3].header_line, 1);  // untouched past the level

  // Cut anywhere before the last value it needs, it is no state.
  const std::size_t needed = two_levels.find(" 0 ") + 2;
  for (std::size_t cut = 0; cut < needed; ++cut) {
    EXPECT_EQ(ParseStateFile(two_levels.substr(0, cut)), std::nullopt) << cut;
  }
  EXPECT_TRUE(ParseStateFile(two_levels.substr(0, needed)).has_value());

  for (const std::string level : {" 0 ", " 11 ", "-1 ", " 65546 "}) {  // the last: 10 + 65536
    const auto odd = ParseStateFile(level + "\r\n 1 \r\nMAIN.MNU\r\n 1 \r\n00\r\n\x1a");
    ASSERT_EQ(odd.has_value(), level != " 65546 ") << level;  // 16 bits kept: 10 entries due
    if (odd) {
      EXPECT_FALSE(odd->level_fits) << level;
    }
  }
}

TEST_F(ReadRestartTest, UnchangedMenuResumesAndRemovesBothFiles) {
  Launched();
  const std::string signature = Signature(rig_, "MAIN.MNU");
  EXPECT_EQ(Read(), std::nullopt);
  const auto& nav = rig_.state.nav;
  EXPECT_TRUE(nav.resume);
  EXPECT_EQ(nav.current_level, 2);
  EXPECT_EQ(nav.current_header, 6);
  EXPECT_EQ(nav.current_item, 2);
  EXPECT_EQ(nav.levels[1].header_line, 1);
  EXPECT_EQ(nav.levels[1].chosen_item, 2);
  EXPECT_EQ(nav.levels[2].header_line, 6);
  EXPECT_EQ(rig_.state.startup.menu_file, "MAIN.MNU");
  EXPECT_EQ(rig_.state.startup.signature, signature);
  EXPECT_EQ(rig_.dir.Names(), std::vector<std::string>{"MAIN.MNU"});
  EXPECT_EQ(rig_.ui.device.present_count(), 0);  // no note, no wait
}

// In a run that holds work for the first key, the files go then, after the
// frame: the layer's error code as the run had it.
TEST_F(ReadRestartTest, FilesGoAtTheFirstKeyWhereTheRunHoldsWorkForIt) {
  Launched();
  FirstKeyHandoff hold{rig_.handoff, rig_.ui.device};
  rig_.ctx.first_key = &hold;
  EXPECT_EQ(Read(), std::nullopt);
  EXPECT_EQ(rig_.dir.Names(), (std::vector<std::string>{"1234.BAT", "1234.DAT", "MAIN.MNU"}));
  rig_.dos.set_error(services::dos::kPastEnd);
  hold.discard_keys();
  EXPECT_EQ(rig_.dir.Names(), std::vector<std::string>{"MAIN.MNU"});
  EXPECT_EQ(rig_.dos.last_error(), services::dos::kPastEnd);
}

// A state file that is not this session's own is never read: whoever may
// write the directory could have put it there. The note, then the main menu
// of the menu file the host says the session runs; both names go.
TEST_F(ReadRestartTest, StateFileNotTheSessionsOwnIsLikeAChangedMenu) {
  namespace fs = std::filesystem;
  const fs::path dat = rig_.dir.path() / "1234.DAT";
  const struct {
    const char* what;
    std::function<void()> spoil;
  } cases[] = {
      {"others may write it",
       [&] { fs::permissions(dat, fs::perms::others_write, fs::perm_options::add); }},
      {"another user owns it", [&] { ASSERT_EQ(::chown(dat.c_str(), 65534, 65534), 0); }},
      {"a link to it",
       [&] {
         fs::rename(dat, rig_.dir.path() / "real.dat");
         fs::create_symlink(rig_.dir.path() / "real.dat", dat);
       }},
      {"a FIFO",
       [&] {
         fs::remove(dat);
         ASSERT_EQ(::mkfifo(dat.c_str(), 0600), 0);
       }},
      {"it names another menu",
       [&] {
         WriteBytes(rig_.dir.path() / "OTHER.MNU", "%Other\r\nItem\r\n x\r\n");
         fs::remove(dat);
         WriteBytes(dat, " 1 \r\n 1 \r\nOTHER.MNU\r\n 1 \r\n0\r\n 1 \r\n 1 \r\n\x1a");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Launched();
    c.spoil();
    rig_.handoff.host_menu = "MAIN.MNU";
    rig_.ui.script().AdvanceTicks(1).Key(' ');
    EXPECT_EQ(Read(), std::nullopt);
    EXPECT_NE(rig_.Shown().find("The menu has been modified."), std::string::npos);
    const auto& nav = rig_.state.nav;
    EXPECT_FALSE(nav.resume);
    EXPECT_EQ(nav.current_level, 1);
    EXPECT_EQ(nav.levels[2].header_line, 1);  // nothing of the file was taken
    EXPECT_EQ(rig_.state.startup.menu_file, "MAIN.MNU");
    fs::remove(rig_.dir.path() / "real.dat");
    fs::remove(rig_.dir.path() / "OTHER.MNU");
    EXPECT_EQ(rig_.dir.Names(), std::vector<std::string>{"MAIN.MNU"});
  }
  // Without a host to name the session's menu, there is none to go back to.
  Launched();
  fs::permissions(dat, fs::perms::others_write, fs::perm_options::add);
  rig_.handoff.host_menu.reset();
  const auto ending = Read();
  ASSERT_TRUE(ending.has_value());
  EXPECT_EQ(ending->status, 1);
  EXPECT_NE(ending->report.find("was not used (others may write it)"), std::string::npos)
      << ending->report;
}

TEST_F(ReadRestartTest, ChangedMenuShowsTheNoteThenTheMainMenu) {
  Launched();
  std::string edited(kMenu);
  edited.replace(edited.find("Sub b"), 5, "Sub B");
  WriteBytes(rig_.dir.path() / "MAIN.MNU", edited);
  rig_.ui.script().AdvanceTicks(1).Key(' ');
  EXPECT_EQ(Read(), std::nullopt);
  const std::string shown = rig_.Shown();
  EXPECT_NE(shown.find("The menu has been modified. I will restart you from"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("Press any key to continue ...."), std::string::npos);
  EXPECT_FALSE(rig_.box.shown());
  const auto& nav = rig_.state.nav;
  EXPECT_FALSE(nav.resume);
  EXPECT_EQ(nav.current_level, 1);
  EXPECT_EQ(nav.current_item, 1);
  EXPECT_EQ(nav.current_header, 1);
  // Only the current level, item and header start again; the rest of the
  // stack is the file's.
  EXPECT_EQ(nav.levels[1].header_line, 1);
  EXPECT_EQ(nav.levels[1].chosen_item, 1);
  EXPECT_EQ(nav.levels[2].header_line, 6);
  EXPECT_EQ(nav.levels[2].chosen_item, 0);
  EXPECT_EQ(rig_.dir.Names(), std::vector<std::string>{"MAIN.MNU"});
}

TEST_F(ReadRestartTest, LevelOutsideTheStackIsLikeAChangedMenu) {
  for (const char* level : {" 0 ", " 11 ", "-3 ", " 32767 "}) {
    AtSubB(rig_);
    const std::string dat = std::string(level) + "\r\n 6 \r\nMAIN.MNU\r\n 2 \r\n" +
                            rig_.state.startup.signature + "\r\n 1 \r\n 2 \r\n\x1a";
    WriteBytes(rig_.dir.path() / "1234.DAT", dat);
    rig_.state = ShellState{};
    rig_.ui.script().AdvanceTicks(1).Key(' ');
    EXPECT_EQ(Read(), std::nullopt) << level;
    EXPECT_FALSE(rig_.state.nav.resume) << level;
    EXPECT_EQ(rig_.state.nav.current_level, 1) << level;
    EXPECT_NE(rig_.Shown().find("The menu has been modified."), std::string::npos) << level;
    EXPECT_FALSE(fs::exists(rig_.dir.path() / "1234.DAT"));
  }
}

TEST_F(ReadRestartTest, MissingStateFileShowsTheErrorBoxAndDeletesNothing) {
  WriteBytes(rig_.dir.path() / "1234.BAT", "x\r\n\x1a");
  rig_.ui.script().AdvanceTicks(1).Key('x');
  const auto end = Read();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, 1);
  const std::string shown = rig_.Shown();
  for (const char* line : {"ERROR     ERROR     ERROR     ERROR     ERROR",
                           "The 'Restart' file cannot be located.  Further",
                           "the original directory that it started from.",
                           "Try to correct the problem and try again."}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
  }
  EXPECT_FALSE(rig_.box.shown());  // taken away after the key
  EXPECT_EQ(rig_.dir.Names(), std::vector<std::string>{"1234.BAT"});
}

TEST_F(ReadRestartTest, TruncatedStateFileIsInputPastEnd) {
  Launched();
  const std::string whole = ReadBytes(rig_.dir.path() / "1234.DAT");
  // Cut after each of the first 8 of its 9 lines.
  std::size_t cut = 0;
  for (int lines = 0; lines < 9; ++lines) {
    WriteBytes(rig_.dir.path() / "1234.DAT", whole.substr(0, cut) + "\x1a");
    const auto end = Read();
    ASSERT_TRUE(end.has_value()) << lines;
    EXPECT_EQ(end->status, 1);
    EXPECT_EQ(end->report, "quiln: Input past end of file (1234.DAT)");
    EXPECT_TRUE(fs::exists(rig_.dir.path() / "1234.BAT"));  // nothing deleted yet
    cut = whole.find("\r\n", cut) + 2;
  }
}

TEST_F(ReadRestartTest, MenuFileGoneIsNotFoundAfterDeletingBoth) {
  Launched();
  fs::remove(rig_.dir.path() / "MAIN.MNU");
  const auto end = Read();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, 1);
  EXPECT_EQ(end->output, "File name not found : MAIN.MNU\n");
  EXPECT_TRUE(rig_.dir.Names().empty());
}

// The restarted shell after start-up has read the menu and stored the
// current item and header on the level stack.
void StartedUp(ShellRig& rig) {
  ASSERT_EQ(ReadMenuFile(rig.ctx), 0);
  auto& nav = rig.state.nav;
  nav.levels[static_cast<std::size_t>(nav.current_level)].chosen_item = nav.current_item;
  nav.levels[static_cast<std::size_t>(nav.current_level)].header_line = nav.current_header;
}

TEST(StateFitsMenuTest, EveryNumberMustFallInsideTheMenu) {
  const struct {
    const char* what;
    std::function<void(NavigationState&)> change;
    bool fits;
  } cases[] = {
      {"as saved", [](NavigationState&) {}, true},
      {"item past the last", [](NavigationState& n) { n.current_item = 3; }, false},
      {"item 0", [](NavigationState& n) { n.current_item = 0; }, false},
      {"upper item past the last", [](NavigationState& n) { n.levels[1].chosen_item = 3; }, false},
      {"header past the end",
       [](NavigationState& n) { n.levels[2].header_line = n.current_header = 11; }, false},
      {"header on an item line, item past its last",
       [](NavigationState& n) { n.levels[2].header_line = n.current_header = 7; }, false},
      // A reference's search may end on any line; that line heads the menu.
      {"header on an item line, item inside",
       [](NavigationState& n) {
         n.levels[2].header_line = n.current_header = 7;
         n.levels[2].chosen_item = n.current_item = 1;
       },
       true},
      {"header on a command line",
       [](NavigationState& n) {
         n.levels[2].header_line = n.current_header = 8;
         n.levels[2].chosen_item = n.current_item = 1;
       },
       true},
      {"negative header", [](NavigationState& n) { n.levels[1].header_line = -1; }, false},
  };
  for (const auto& c : cases) {
    ShellRig rig;
    AtSubB(rig);
    StartedUp(rig);
    c.change(rig.state.nav);
    EXPECT_EQ(StateFitsMenu(rig.state), c.fits) << c.what;
  }
}

TEST(ResumeTest, RedrawsTheStackAndLeavesTheSavedLevelWithoutPassword) {
  ShellRig rig;
  AtSubB(rig);
  rig.state.nav.resume = true;
  StartedUp(rig);
  EXPECT_EQ(Resume(rig.ctx), std::nullopt);
  const auto& nav = rig.state.nav;
  EXPECT_EQ(nav.current_level, 2);
  EXPECT_EQ(nav.current_item, 2);
  EXPECT_FALSE(nav.resume);
  EXPECT_TRUE(nav.skip_password);
  EXPECT_EQ(rig.windows.depth(), 1);            // the main menu stays; level 2 opens anew
  EXPECT_EQ(rig.ui.device.present_count(), 0);  // nothing waited for input
  const std::string screen = [&] {
    std::string s;
    for (int row = 1; row <= 25; ++row) s += quiln::testing::RowText(rig.ui.screen.cells(), row);
    return s;
  }();
  EXPECT_NE(screen.find("Item one"), std::string::npos);
}

TEST(ResumeTest, StateThatNoLongerFitsGivesTheNoteAndTheMainMenu) {
  ShellRig rig;
  AtSubB(rig);
  rig.state.nav.resume = true;
  rig.state.nav.current_item = 9;
  StartedUp(rig);
  rig.ui.script().AdvanceTicks(1).Key(' ');
  EXPECT_EQ(Resume(rig.ctx), std::nullopt);
  EXPECT_NE(rig.Shown().find("The menu has been modified."), std::string::npos);
  EXPECT_EQ(rig.state.nav.current_level, 1);
  EXPECT_EQ(rig.state.nav.current_item, 1);
  EXPECT_FALSE(rig.state.nav.resume);
  EXPECT_EQ(rig.windows.depth(), 0);
}

}  // namespace
}  // namespace quiln::shell
