// Whole flows of the menu shell on the headless screen: the main menu's
// geometry, submenus and Esc, scrolling, hot keys, the notes, the exit
// question and passwords, compared as whole screens.
#include <gtest/gtest.h>

#include <functional>

#include "platform/input.h"
#include "tests/scenario/shell_fixture.h"

namespace quiln::testing {
namespace {

namespace key = platform::key;

// Main menu at row 6, column 10; Tools at 8, 20; Deeper at 10, 30.
const std::vector<std::string> kSmall = {
    "%Main Menu,6,10,31",
    "Editor",
    "  echo edit",
    "Tools",
    "  %tools",
    "Nothing here",
    "Locked drawer",
    "  %locked",
    "%Tools,8,20,47",
    "Disk usage",
    "  df -h",
    "Deeper",
    "  %deeper",
    "Vault",
    "  %vault",
    "%Deeper,10,30,30",
    "Inner",
    "  echo inner",
    "%Vault,12,40,79,key",
    "Gold",
    "  echo gold",
    "%Locked,8,20,79,  Open Sesame ",
    "Secret",
    "  echo secret",
};

class MenusTest : public ShellFixture {
 protected:
  void SetUp() override { WriteFile("SMALL.MNU", MenuText(kSmall)); }
  // The highlighted row of the item column `col` between rows `from` and `to`.
  int HighlightRow(const platform::CellGrid& g, int col, int from, int to) const {
    for (int r = from; r <= to; ++r) {
      if (AttrAt(g, r, col) == 112) return r;
    }
    return 0;
  }
};

TEST_F(MenusTest, MainMenuGeometry) {
  const Outcome run = RunShell({"small.mnu"});
  EXPECT_FALSE(run.status);
  EXPECT_SCREEN(screen(), "scenario/golden/main_menu.screen");
}

TEST_F(MenusTest, TitleCentresOnTheEvenColumnWhenItFallsOnAHalf) {
  struct Case {
    int left;
    std::string title, item;
    int column;  // left + 1 + (width - title length) / 2, rounded half to even
  };
  const std::vector<Case> cases = {
      {2, "Ab", "Abcde", 4},            // 4.5
      {3, "Ab", "Abcde", 6},            // 5.5
      {20, "Tools", "Disk usage", 24},  // 23.5
      {21, "Tools", "Disk usage", 24},  // 24.5
      {10, "Main Menu", "Locked drawer", 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + " at " + std::to_string(c.left));
    WriteFile("T.MNU", MenuText({"%" + c.title + ",6," + std::to_string(c.left) + ",14", c.item,
                                 "  echo x"}));
    RunShell({"T.MNU"});
    EXPECT_EQ(TextAt(screen(), 7, c.column - 1, static_cast<int>(c.title.size()) + 2),
              " " + c.title + " ");
  }
}

TEST_F(MenusTest, ChosenItemBelowTheViewShowsFromItemOneOnTheLastRow) {
  std::vector<std::string> menu = {"%Long list,5,40,47"};
  for (int i = 1; i <= 25; ++i) {
    menu.push_back("Item " + std::string(i < 10 ? "0" : "") + std::to_string(i));
    menu.push_back(i == 20 ? "  %sub" : "  echo " + std::to_string(i));
  }
  menu.insert(menu.end(), {"%Sub,6,10,14", "Leaf", "  echo leaf"});
  WriteFile("LONG.MNU", MenuText(menu));
  Press(key::kEnd);
  for (int i = 0; i < 5; ++i) Press(key::kUp);
  Press(key::kEnter);  // item 20 into Sub
  Press(key::kEsc);
  Snap();
  RunShell({"LONG.MNU"});
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(TextAt(snapshots[0], 8, 41, 7), "Item 01");
  EXPECT_EQ(HighlightRow(snapshots[0], 41, 8, 22), 22);
  EXPECT_EQ(TextAt(snapshots[0], 22, 41, 7), "Item 15");
}

TEST_F(MenusTest, SubmenusDownAndBackWithEsc) {
  Press(key::kDown);
  Press(key::kEnter);
  Snap();  // 0: level 2 over the main menu
  Press(key::kDown);
  Press(key::kEnter);
  Snap();  // 1: level 3
  Press(key::kEsc);
  Snap();  // 2: level 2 opened again, on the item it went down from
  Press(key::kEsc);
  Snap();  // 3: the main menu in the window it never left
  Press(key::kEnter);
  Press(key::kEsc);
  Snap();  // 4: the same again
  RunShell({"SMALL"});
  ASSERT_EQ(snapshots.size(), 5u);
  EXPECT_SCREEN(snapshots[0], "scenario/golden/level2.screen");
  EXPECT_SCREEN(snapshots[1], "scenario/golden/level3.screen");
  EXPECT_SCREEN(snapshots[2], "scenario/golden/level2_again.screen");
  EXPECT_SCREEN(snapshots[3], "scenario/golden/main_menu_back.screen");
  EXPECT_EQ(DumpScreen(snapshots[3]), DumpScreen(snapshots[4]));
}

TEST_F(MenusTest, MouseDoubleClickEntersAndCloseBoxLeaves) {
  script().AdvanceTicks(20).DoubleClick(10, 11);  // Tools
  Snap();
  script().AdvanceTicks(20).Click(9, 32);  // Tools' close box: row 8 + 1, column 20 + 10 + 2
  Snap();
  RunShell({"SMALL.MNU"});
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_SCREEN(snapshots[0], "scenario/golden/level2.screen");
  EXPECT_SCREEN(snapshots[1], "scenario/golden/main_menu_back.screen");
}

TEST_F(MenusTest, NothingToRunNote) {
  Press(key::kDown);
  Press(key::kDown);
  Press(key::kEnter);
  Snap();
  Press('x');
  Snap();
  RunShell({"SMALL.MNU"});
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_SCREEN(snapshots[0], "scenario/golden/nothing_to_run.screen");
  EXPECT_EQ(TextAt(snapshots[0], 5, 14, 51), "There are no items or sub menus for this selection.");
  EXPECT_EQ(HighlightRow(snapshots[1], 11, 9, 12), 11);  // same menu, same item
  EXPECT_EQ(TextAt(snapshots[1], 4, 1, 80),
            std::string(1, '\xd4') + std::string(77, '\xcd') + "\xbe ");  // the header is back
}

TEST_F(MenusTest, ExitQuestion) {
  Press(key::kEsc);
  Snap();
  RunShell({"SMALL.MNU"});
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_SCREEN(snapshots[0], "scenario/golden/exit_question.screen");
}

TEST_F(MenusTest, ExitQuestionAnswers) {
  struct Case {
    const char* name;
    std::function<void(MenusTest&)> answer;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"YES", [](MenusTest& t) { t.Press(key::kEnter); }, true},
      {"NO", [](MenusTest& t) { t.Press(key::kUp), t.Press(key::kEnter); }, false},
      {"Esc", [](MenusTest& t) { t.Press(key::kEsc); }, false},
      {"close box", [](MenusTest& t) { t.script().AdvanceTicks(1).Click(11, 46); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    snapshots.clear();
    Press(key::kDown);  // the current item survives a stay
    Press(key::kEsc);
    c.answer(*this);
    Snap();
    const Outcome run = RunShell({"SMALL.MNU"});
    if (c.ends) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(TextAt(screen(), 7, 1, 80), std::string(80, ' '));  // cleared
      EXPECT_EQ(console.err, "");
    } else {
      EXPECT_FALSE(run.status);
      ASSERT_EQ(snapshots.size(), 1u);
      EXPECT_EQ(HighlightRow(snapshots[0], 11, 9, 12), 10);
      EXPECT_NE(TextAt(snapshots[0], 11, 36, 9), "Exit Menu");
    }
  }
}

TEST_F(MenusTest, MenuPasswordWrongThenRight) {
  for (int i = 0; i < 3; ++i) Press(key::kDown);
  Press(key::kEnter);
  Snap();  // 0: the prompt
  Type("open sesam\r");
  SitOutRefusal(1);
  Snap();  // 1: asked again
  Type("oPEN sESAME\r");
  Snap();  // 2: open
  RunShell({"SMALL.MNU"});
  ASSERT_EQ(snapshots.size(), 3u);
  EXPECT_SCREEN(snapshots[0], "scenario/golden/password_prompt.screen");
  EXPECT_EQ(TextAt(snapshots[1], 25, 1, 14), "  Password :  ");
  EXPECT_EQ(TextAt(snapshots[1], 8, 29, 1), "\xb1");  // the submenu is not shown
  EXPECT_SCREEN(snapshots[2], "scenario/golden/locked_open.screen");
}

TEST_F(MenusTest, PasswordEntryEchoesStarsAndEditsWithBackspace) {
  for (int i = 0; i < 3; ++i) Press(key::kDown);
  Press(key::kEnter);
  Type("ob");
  Snap();
  Press(key::kBackspace);
  Snap();
  Press(key::kLeft);  // ignored: no echo, nothing stored
  Type("pen sesabc");
  Press(key::kBackspace);
  Press(key::kBackspace);
  Type("me\r");
  Snap();
  RunShell({"SMALL.MNU"});
  ASSERT_EQ(snapshots.size(), 3u);
  EXPECT_EQ(TextAt(snapshots[0], 25, 3, 14), "Password : ** ");
  EXPECT_EQ(TextAt(snapshots[1], 25, 3, 14), "Password : *  ");
  EXPECT_EQ(snapshots[1][24 * 80 + 14] & 0xFF, 0);      // blanked with NUL
  EXPECT_EQ(TextAt(snapshots[2], 9, 21, 6), "Locked");  // the edited entry opened it
  EXPECT_EQ(TextAt(snapshots[2], 25, 1, 80), std::string(80, ' '));
}

TEST_F(MenusTest, KeysTypedInOneBurstAllCount) {
  for (int i = 0; i < 3; ++i) Press(key::kDown);
  Press(key::kEnter);
  script().Key('x');                               // typed before the prompt was up: discarded
  script().AdvanceTicks(1).Keys("open sesame\r");  // one read over a slow link
  Snap();
  RunShell({"SMALL.MNU"});
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(TextAt(snapshots[0], 9, 21, 6), "Locked");
}

TEST_F(MenusTest, TwentiethCharacterEndsThePrompt) {
  for (int i = 0; i < 3; ++i) Press(key::kDown);
  Press(key::kEnter);
  Type("abcdefghijklmnopqrst");  // no Enter
  SitOutRefusal(1);
  Snap();
  RunShell({"SMALL.MNU"});
  ASSERT_EQ(snapshots.size(), 1u);
  // Refused, and asked again after the pause: the prompt is empty again.
  EXPECT_EQ(TextAt(snapshots[0], 25, 3, 32), "Password :" + std::string(22, ' '));
}

TEST_F(MenusTest, EscAtPromptOfASubmenusSubmenuShowsTheParentFromItsFirstItem) {
  Press(key::kDown);
  Press(key::kEnter);  // Tools
  Press(key::kDown);
  Press(key::kDown);
  Press(key::kEnter);  // Vault asks
  Press(key::kEsc);
  Snap();
  RunShell({"SMALL.MNU"});
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(HighlightRow(snapshots[0], 21, 11, 13), 11);  // Tools, first item
  EXPECT_EQ(TextAt(snapshots[0], 25, 1, 80), std::string(80, ' '));
  EXPECT_EQ(TextAt(snapshots[0], 12, 40, 1), "\xb1");  // no Vault window
}

TEST_F(MenusTest, EscAtPromptOfAMainMenuSubmenuKeepsTheMainWindow) {
  for (int i = 0; i < 3; ++i) Press(key::kDown);
  Press(key::kEnter);
  Press(key::kEsc);
  Snap();
  Press(key::kEnter);  // asked again when entered again from above
  Snap();
  RunShell({"SMALL.MNU"});
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(HighlightRow(snapshots[0], 11, 9, 12), 12);
  EXPECT_EQ(TextAt(snapshots[1], 25, 3, 10), "Password :");
}

TEST_F(MenusTest, ComingBackWithEscSkipsThePasswordEnteringAgainAsks) {
  const std::vector<std::string> menu = {
      "%Main",           "Safe", "  %safe",    "%Safe,8,20,14,pw", "Inner", "  %inner",
      "%Inner,10,30,14", "Leaf", "  echo leaf"};
  WriteFile("SAFE.MNU", MenuText(menu));
  Press(key::kEnter);
  Type("PW\r");
  Press(key::kEnter);  // Inner
  Press(key::kEsc);    // back to Safe: no prompt
  Snap();
  Press(key::kEsc);    // main menu
  Press(key::kEnter);  // Safe again: asked
  Snap();
  RunShell({"SAFE.MNU"});
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(TextAt(snapshots[0], 25, 3, 10), std::string(10, ' '));
  EXPECT_EQ(TextAt(snapshots[0], 9, 22, 4), "Safe");
  EXPECT_EQ(TextAt(snapshots[1], 25, 3, 10), "Password :");
}

TEST_F(MenusTest, ScrollArrowsStopAtTheLastItem) {
  std::vector<std::string> menu = {"%Long list,5,40,47"};
  for (int i = 1; i <= 25; ++i) {
    menu.push_back("Item " + std::string(i < 10 ? "0" : "") + std::to_string(i));
    menu.push_back("  echo " + std::to_string(i));
  }
  WriteFile("LONG.MNU", MenuText(menu));
  // Window rows 5-23 (15 visible), columns 40-52; arrows in column 51. The
  // steps of a held arrow are waited for on the input, never slept through:
  // a sleep would miss the release, a hang-up or Esc at a too-small notice.
  clock.set_sleep_budget(0);
  script().AdvanceTicks(1).Press(22, 51).AdvanceTicks(200).Release(22, 51);
  Snap();
  script().AdvanceTicks(1).Click(8, 51);
  Snap();
  RunShell({"LONG.MNU"});
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_SCREEN(snapshots[0], "scenario/golden/long_scrolled.screen");
  EXPECT_EQ(TextAt(snapshots[1], 8, 41, 7), "Item 10");
  EXPECT_EQ(TextAt(snapshots[1], 22, 41, 7), "Item 24");
}

TEST_F(MenusTest, HotKeysSearchOnAndWrapAround) {
  WriteFile("KEYS.MNU",
            MenuText({"%Keys", "Alpha", "Beta", "apple", "Cherry", "Avocado", "Banana"}));
  struct Step {
    int key;
    int item;
  };
  const std::vector<Step> steps = {
      {'a', 3}, {'A', 5}, {'a', 1}, {'?', 2},       {'c', 4}, {'x', 4},
      {'?', 5}, {'b', 6}, {'?', 1}, {key::kEnd, 6}, {'b', 2},
  };
  for (const Step& s : steps) {
    Press(s.key);
    Snap();
  }
  RunShell({"KEYS.MNU"});
  ASSERT_EQ(snapshots.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(HighlightRow(snapshots[i], 2, 8, 13), 7 + steps[i].item) << "step " << i;
  }
}

TEST_F(MenusTest, ExitPassword) {
  WriteFile("EXIT.MNU", MenuText({"%Main,5,1,14, bye ", "Item", "  echo x"}));
  Press(key::kEsc);
  Press(key::kEnter);  // YES
  Type("nope\r");
  SitOutRefusal(1);
  Snap();
  Press(key::kEsc);
  Press(key::kEnter);
  Type("Bye\r");
  const Outcome run = RunShell({"EXIT.MNU"});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_NE(TextAt(snapshots[0], 11, 36, 9), "Exit Menu");  // closed, still running
  EXPECT_EQ(AttrAt(snapshots[0], 8, 2), 112);
}

TEST_F(MenusTest, MasterPasswordFromFieldSixOrTheSettings) {
  struct Case {
    const char* name;
    std::string main_header;
    std::optional<std::string> default_master;
    std::string typed;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"field 6 opens", "%Main,5,1,14,,Boss", std::nullopt, "boss", true},
      {"menu password still opens", "%Main,5,1,14,,Boss", std::nullopt, "pw", true},
      {"empty field 6 refuses empty", "%Main,5,1,14,,", "", "", false},
      {"empty field 6 hides the default", "%Main,5,1,14,,", "DEFAULT", "default", false},
      {"default master", "%Main", "DEFAULT", "Default", true},
      {"field 6 wins over the default", "%Main,5,1,14,,Boss", "DEFAULT", "default", false},
      {"no master at all", "%Main", std::nullopt, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    snapshots.clear();
    settings.master_password_hash.reset();
    if (c.default_master) settings.master_password_hash = crypt.hash(*c.default_master);
    WriteFile("M.MNU", MenuText({c.main_header, "Sub", "  %sub", "%Sub,8,20,14,pw", "Leaf"}));
    Press(key::kEnter);
    Type(c.typed + "\r");
    Snap();
    RunShell({"M.MNU"});
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(TextAt(snapshots[0], 11, 21, 4) == "Leaf", c.opens);
  }
}

// idle-return = 2 is 36 ticks. Snap() lets 8 ticks pass before it looks.
TEST_F(MenusTest, IdleReturnClosesAGuardedMenuWhichAsksAgain) {
  settings.idle_return = 2;
  for (int i = 0; i < 3; ++i) Press(key::kDown);
  Press(key::kEnter);
  Type("open sesame\r");
  Snap();  // 0: open
  for (int i = 0; i < 4; ++i) {
    script().AdvanceTicks(25);
    Press(i % 2 == 0 ? key::kDown : key::kUp);  // someone is there
  }
  Snap();                                       // 1: still open, 100 ticks on
  script().AdvanceTicks(30).Key(kSnapshotKey);  // 2: 38 ticks idle: the main menu
  for (int i = 0; i < 3; ++i) Press(key::kDown);
  Press(key::kEnter);
  Snap();  // 3: asked again
  RunShell({"SMALL.MNU"});
  ASSERT_EQ(snapshots.size(), 4u);
  EXPECT_EQ(TextAt(snapshots[0], 9, 21, 6), "Locked");
  EXPECT_EQ(TextAt(snapshots[1], 9, 21, 6), "Locked");
  EXPECT_EQ(TextAt(snapshots[1], 9, 27, 3), "\xb3\xdb\xba");  // its scroll column, close box, frame
  EXPECT_EQ(TextAt(snapshots[2], 9, 27, 3), "\xb1\xb1\xb1");  // no Locked window
  EXPECT_EQ(HighlightRow(snapshots[2], 11, 9, 12), 9);        // the first item
  EXPECT_EQ(TextAt(snapshots[3], 25, 3, 10), "Password :");
}

// From any depth, and from the exit question, the screen is the one the
// shell started with; left idle at the main menu, it stays as it is.
TEST_F(MenusTest, IdleReturnFromAnyDepthLeavesTheScreenAsAtTheStart) {
  settings.idle_return = 2;
  const std::vector<std::function<void(MenusTest&)>> walks = {
      [](MenusTest& t) { t.Press(key::kDown), t.Press(key::kEnter); },  // Tools
      [](MenusTest& t) {
        t.Press(key::kDown), t.Press(key::kEnter), t.Press(key::kDown), t.Press(key::kDown);
        t.Press(key::kEnter), t.Type("key\r");  // Vault, level 3
      },
      [](MenusTest& t) { t.Press(key::kDown), t.Press(key::kEsc); },  // the exit question
      [](MenusTest& t) { t.Press(key::kEnd); },                       // the main menu
  };
  for (std::size_t i = 0; i < walks.size(); ++i) {
    SCOPED_TRACE(i);
    snapshots.clear();
    Snap();  // 0: as started
    walks[i](*this);
    Snap();                                        // 1: somewhere else
    script().AdvanceTicks(40).Key(kSnapshotKey);   // 2: back
    script().AdvanceTicks(200).Key(kSnapshotKey);  // 3: the same, idle on
    RunShell({"SMALL.MNU"});
    ASSERT_EQ(snapshots.size(), 4u);
    EXPECT_NE(DumpScreen(snapshots[1]), DumpScreen(snapshots[0]));
    EXPECT_EQ(DumpScreen(snapshots[2]), DumpScreen(snapshots[0]));
    EXPECT_EQ(DumpScreen(snapshots[3]), DumpScreen(snapshots[0]));
  }
}

TEST_F(MenusTest, WithoutIdleReturnAMenuStaysOpen) {
  Press(key::kDown);
  Press(key::kEnter);
  script().AdvanceTicks(100000).Key(kSnapshotKey);
  RunShell({"SMALL.MNU"});
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(TextAt(snapshots[0], 11, 21, 10), "Disk usage");
}

// Screen readers follow the cursor: hidden, it stands on the first
// character of the highlighted item's words while a menu or the exit
// question waits, and after the stars at the password prompt.
TEST_F(MenusTest, TheCursorStandsOnTheHighlightedItem) {
  std::vector<std::string> menu = {"%Long list,5,40,47"};
  for (int i = 1; i <= 25; ++i) {
    menu.push_back("Item " + std::string(i < 10 ? "0" : "") + std::to_string(i));
    menu.push_back("  echo " + std::to_string(i));
  }
  WriteFile("LONG.MNU", MenuText(menu));
  struct Step {
    std::function<void(MenusTest&)> act;
    int row, col;
    bool visible = false;
  };
  const auto press = [](int code) { return [code](MenusTest& t) { t.Press(code); }; };
  const struct {
    std::string file;
    std::vector<Step> steps;
  } runs[] = {
      {"SMALL.MNU",
       {{[](MenusTest&) {}, 9, 11},
        {press(key::kDown), 10, 11},
        {press(key::kEnd), 12, 11},
        {[](MenusTest& t) { t.script().AdvanceTicks(20).Click(10, 12); }, 10, 11},
        {press(key::kEnter), 11, 21},  // Tools: its first item
        {press(key::kEsc), 10, 11},
        {press(key::kEsc), 14, 39},  // the exit question: "   YES   "
        {press(key::kUp), 13, 39},
        {press(key::kEsc), 10, 11},
        {[](MenusTest& t) {
           t.Press(key::kEnd), t.Press(key::kEnter);  // Locked drawer asks
         },
         25, 14, true},
        {[](MenusTest& t) { t.Type("ope"); }, 25, 17}}},
      // The view scrolls: the cursor stays on the item, not on its number.
      {"LONG.MNU",
       {{press(key::kEnd), 22, 41},
        {press(key::kUp), 21, 41},
        {press(key::kHome), 8, 41},
        {[](MenusTest& t) {
           for (int i = 0; i < 16; ++i) t.Press(key::kDown);
         },
         22, 41},
        {press(key::kPgUp), 22, 41}}},  // item 15 on the last row
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.file);
    snapshots.clear();
    cursors.clear();
    for (const Step& step : run.steps) {
      step.act(*this);
      Snap();
    }
    RunShell({run.file});
    ASSERT_EQ(cursors.size(), run.steps.size());
    for (std::size_t i = 0; i < cursors.size(); ++i) {
      EXPECT_EQ(cursors[i].row, run.steps[i].row) << "step " << i;
      EXPECT_EQ(cursors[i].col, run.steps[i].col) << "step " << i;
      EXPECT_EQ(cursors[i].visible, run.steps[i].visible) << "step " << i;
    }
  }
}

TEST_F(MenusTest, MonochromeAttributes) {
  device.set_monochrome(true);
  for (int i = 0; i < 3; ++i) Press(key::kDown);
  Press(key::kEnter);
  Press(key::kEsc);  // back from the prompt: the main menu stays 123
  Snap();
  Press(key::kEsc);
  Snap();
  RunShell({"SMALL.MNU"});
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_SCREEN(snapshots[0], "scenario/golden/mono_main.screen");
  EXPECT_EQ(AttrAt(snapshots[1], 10, 36), 123);  // the exit question's frame
  EXPECT_EQ(AttrAt(snapshots[1], 14, 37), 112);  // YES highlighted
}

TEST_F(MenusTest, ColourSwitchesOverrideTheDisplay) {
  struct Case {
    bool mono;
    std::string switches;
    int window_attribute;
  };
  const std::vector<Case> cases = {
      {false, "", 31}, {false, "/M", 123}, {false, "/CM", 123}, {true, "", 123}, {true, "/C", 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches + (c.mono ? " mono" : " colour"));
    device.set_monochrome(c.mono);
    std::vector<std::string> args = {"SMALL.MNU"};
    if (!c.switches.empty()) args.push_back(c.switches);
    RunShell(args);
    EXPECT_EQ(AttrAt(screen(), 6, 10), c.window_attribute);
  }
}

TEST_F(MenusTest, MenuWithoutItemsShowsOneEmptyRow) {
  WriteFile("EMPTY.MNU", MenuText({"%Main", "Empty drawer", "  %drawer", "%Drawer,8,20,30"}));
  Press(key::kEnter);
  Press(key::kEnter);  // nothing to choose
  Press('x');
  Snap();
  Press(key::kEsc);
  Snap();
  RunShell({"EMPTY.MNU"});
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_SCREEN(snapshots[0], "scenario/golden/empty_menu.screen");
  EXPECT_EQ(AttrAt(snapshots[1], 8, 2), 112);  // back in the main menu
}

TEST_F(MenusTest, MenusNestNoDeeperThanTen) {
  std::vector<std::string> menu;
  for (int i = 1; i <= 11; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    const std::string next = (i + 1 < 10 ? "0" : "") + std::to_string(i + 1);
    menu.push_back("%M" + n + ",5," + std::to_string(i * 3) + ",14");
    menu.push_back("Go " + n);
    menu.push_back("  %m" + next);
  }
  WriteFile("DEEP.MNU", MenuText(menu));
  for (int i = 0; i < 10; ++i) Press(key::kEnter);
  Snap();
  Press('x');
  Press(key::kEsc);
  Snap();
  RunShell({"DEEP.MNU"});
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(TextAt(snapshots[0], 5, 14, 40), "Menus cannot nest deeper than 10 levels.");
  EXPECT_EQ(TextAt(snapshots[1], 8, 28, 5), "Go 09");  // Esc still walks back
}

TEST_F(MenusTest, OverlongCommandListIsANoteNotALaunch) {
  std::vector<std::string> menu = {"%Main,6,10,31", "Huge"};
  for (int i = 0; i < 101; ++i) menu.push_back("  echo " + std::to_string(i));
  WriteFile("HUGE.MNU", MenuText(menu));
  Press(key::kEnter);
  Snap();
  Press('x');
  Snap();
  RunShell({"HUGE.MNU"});
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(TextAt(snapshots[0], 5, 14, 39), "An item runs at most 100 command lines.");
  EXPECT_EQ(TextAt(snapshots[1], 9, 11, 4), "Huge");  // back in the menu, note gone
  EXPECT_EQ(handoff.text, "");
  EXPECT_FALSE(std::filesystem::exists("HUGE.BAT"));
}

}  // namespace
}  // namespace quiln::testing
