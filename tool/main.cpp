// quilseal's entry: the real console, files and environment, then the tool.
#include <string>
#include <vector>

#include "platform/posix_console.h"
#include "platform/posix_files.h"
#include "services/settings.h"
#include "tool/quilseal.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  quiln::platform::PosixConsole console;
  quiln::platform::PosixFiles files;
  return quiln::tool::RunQuilseal(args, console, files,
                                  quiln::services::LocationsFromEnvironment());
}
