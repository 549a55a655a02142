// Menu file bytes through the reader, the menu model, the course choice and
// the window arithmetic for every header and item, then --check and --tree
// on the same bytes as a file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/app.h"
#include "check/menu_check.h"
#include "check/menu_tree.h"
#include "platform/headless.h"
#include "platform/posix_files.h"
#include "services/dosfile.h"
#include "services/fastfile.h"
#include "shell/course.h"
#include "shell/menu_model.h"
#include "shell/navigation.h"
#include "tests/fuzz/fuzz_support.h"

namespace quiln::fuzz {
namespace {

void Model(const shell::MenuLines& menu) {
  for (int line = 1; line <= menu.count(); ++line) {
    if (shell::KindOf(menu.line(line)) != shell::LineKind::kHeader) continue;
    for (const int level : {1, 2}) {
      for (const bool went_back : {false, true}) {
        shell::Passwords passwords;
        const shell::MenuModel model = shell::BuildMenu(menu, line, level, went_back, passwords);
        shell::WindowFor(model, true);
        shell::WindowFor(model, false);
        if (level == 1 && !went_back) {
          for (const int item : model.item_lines) shell::ChooseCourse(menu, item);
        }
      }
    }
  }
}

void Commands(const std::string& bytes) {
  ScratchDir dir;
  WriteBytes(dir.path() / "F.MNU", bytes);
  platform::PosixFiles files;
  QuietConsole console;
  platform::HeadlessClock clock;
  KeptHandoff handoff;
  services::RunPlatform platform{files,
                                 console,
                                 clock,
                                 handoff,
                                 [](std::string&) { return nullptr; },
                                 nullptr,
                                 nullptr,
                                 services::Settings{}};
  check::RunMenuCheck({"F.MNU"}, platform);
  check::RunMenuTree({"F.MNU"}, platform);
  check::RunMenuCheck({"F.MNU", "/E"}, platform);
}

}  // namespace
}  // namespace quiln::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quiln;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  platform::PosixFiles files;
  services::DosFiles dos(files);
  services::FastFile reader(dos);
  const std::int16_t count = reader.CountBytes(bytes);
  shell::MenuLines menu;
  menu.lines.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  reader.ReadLines(menu.lines);
  fuzz::Model(menu);
  check::CheckMenu(menu);
  check::MenuTree(menu);
  fuzz::Commands(bytes);
  return 0;
}
