// A headless screen for tests: clock, device and the screen services wired
// together, with the mouse reset as the shell does at start-up. Header only,
// so the support library needs no link to the ui library.
#pragma once

#include "platform/headless.h"
#include "ui/screen.h"

namespace quiln::testing {

struct UiRig {
  platform::HeadlessClock clock;
  platform::HeadlessDevice device{clock};
  ui::Screen screen{device, device, clock};

  UiRig() { screen.MouseReset(); }
  platform::InputScript& script() { return device.script(); }
};

}  // namespace quiln::testing
