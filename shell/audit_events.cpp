// The facts of each audit line: the menu file as found on disk, the title
// of the menu's header, the item's own line.
#include "shell/audit_events.h"

#include <string>

namespace quiln::shell {
namespace {

// The header's title: after the "%", up to the first comma.
std::string_view TitleOf(const MenuLines& menu, int header_line) {
  if (!menu.has(header_line)) return {};
  std::string_view line = menu.line(header_line);
  if (!line.empty() && line.front() == '%') line.remove_prefix(1);
  return line.substr(0, line.find(','));
}

// As found on disk, and absolute: a log reader does not know where quiln
// was started. (Not through the DOS layer's calls, whose error code the
// shell's next step may read.)
std::string MenuFile(ShellContext& ctx) {
  const std::string name = ctx.dos.Resolve(ctx.state.startup.menu_file);
  if (name.empty() || name.front() == '/') return name;
  const auto cwd = ctx.dos.files().current_directory();
  if (!cwd.ok()) return name;
  return cwd.value + (cwd.value.ends_with('/') ? "" : "/") + name;
}

}  // namespace

void RecordLaunch(ShellContext& ctx, const MenuModel& model, int item_line,
                  const CourseChoice& choice, const Ending& ending) {
  if (ctx.audit == nullptr || !ctx.audit->enabled() || ending.handoff.empty()) return;
  std::string base;
  if (choice.course == Course::kBatch) {
    // The hand-off is the batch file's name and a carriage return.
    base = ending.handoff.substr(0, ending.handoff.find('.'));
  }
  const std::string item(ctx.state.menu.has(item_line) ? ctx.state.menu.line(item_line) : "");
  ctx.audit->Launch(MenuFile(ctx), model.title, item, base);
}

void RecordRefusedPassword(ShellContext& ctx, std::string_view prompt) {
  if (ctx.audit == nullptr || !ctx.audit->enabled()) return;
  const int header = prompt == "exit" ? 1 : ctx.state.nav.current_header;
  ctx.audit->PasswordRefused(MenuFile(ctx), TitleOf(ctx.state.menu, header), prompt);
}

void RecordLeave(ShellContext& ctx) {
  if (ctx.audit == nullptr || !ctx.audit->enabled()) return;
  ctx.audit->Leave(MenuFile(ctx));
}

}  // namespace quiln::shell
