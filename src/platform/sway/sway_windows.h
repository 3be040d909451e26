#pragma once

// Other programs' windows on sway, through its IPC socket: found by title in the compositor's
// tree, asked to close with its "kill" command (a polite close request to the window, as a
// click on its close button).

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/sway/sway_ipc.h"

namespace tapvane::platform::sway {

class SwayWindows final : public Windows {
  public:
    // nullptr, with the reason in *error, when the socket does not answer.
    static std::unique_ptr<SwayWindows> open(const std::string& socketPath, std::string* error);

    // The first window, in the tree's order, whose title is exactly `title`; its id is sway's
    // container id.
    std::optional<WindowId> findByTitle(const std::string& title) override;
    bool requestClose(WindowId window) override;

  private:
    explicit SwayWindows(std::unique_ptr<IpcConnection> ipc) : ipc_(std::move(ipc)) {}
    std::unique_ptr<IpcConnection> ipc_;
};

}  // namespace tapvane::platform::sway
