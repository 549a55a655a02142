// A full-screen device: a display and its keyboard and mouse. The terminal
// backend and the headless screen both are one.
#pragma once

#include "platform/display.h"
#include "platform/input.h"

namespace quiln::platform {

class ScreenDevice : public Display, public Input {};

}  // namespace quiln::platform
