#pragma once

#include <string>

#include "sway/sway_fixture.h"

namespace tapvane::waylandtest {

// The test process's headless sway, started by the first test that asks for it; nullptr with
// the reason in *error when it cannot start.
SwaySession* testSession(std::string* error);

}  // namespace tapvane::waylandtest
