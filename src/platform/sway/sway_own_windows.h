#pragma once

// The program's own windows on sway, through its IPC socket. sway has no request a client makes
// itself to stay on top, to be drawn translucent or to be minimised, but its commands do all
// three for any window: a floating window stays above the tiled ones and a sticky one on every
// workspace ("keep on top"), "opacity" sets the translucency, and the scratchpad holds windows
// set aside. A window is known by its process and its title, since a Wayland client's own ids
// mean nothing to the compositor. A window about to be shown is not in the tree yet: what is
// wished for it is kept by title and done when sway says the window has appeared.

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop.h"
#include "platform/sway/sway_ipc.h"

namespace tapvane::platform::sway {

class SwayOwnWindows final : public OwnWindows {
  public:
    // The windows of process `owner` (this process unless a test says otherwise); nullptr, with
    // the reason in *error, when the socket does not answer.
    static std::unique_ptr<SwayOwnWindows> open(const std::string& socketPath, std::string* error,
                                                pid_t owner = 0);

    // Readable when sway has said something about a window; then call processEvents(), which
    // is false once the compositor closed the connection.
    int fd() const;
    bool processEvents();

    void keepAbove(const OwnWindow& window, bool on) override;
    void keepAboveWhenShown(const OwnWindow& window, bool on) override;
    std::optional<Point> origin(const OwnWindow&) override { return std::nullopt; }
    void tieToOwner(const OwnWindow&, const OwnWindow&) override {}
    void setOpacity(const OwnWindow& window, double opacity) override;
    bool minimise(const OwnWindow& window) override;
    void restore(const OwnWindow& window) override;

  private:
    struct Wish {
        std::optional<bool> above;
        std::optional<double> opacity;
        // Set aside: when the window shows up next, it goes to the scratchpad at once.
        bool minimiseWhenShown = false;
        // Set aside by minimise(): how to bring it back.
        bool minimised = false;
        bool floatingBeforeMinimise = false;
        // The window floats only because it is kept on top.
        bool floatedForAbove = false;
    };
    // A window of the owner as the tree shows it now.
    struct Found {
        long long id = 0;
        bool floating = false;
        bool inScratchpad = false;
    };

    SwayOwnWindows(std::unique_ptr<IpcConnection> commands, std::unique_ptr<IpcConnection> events,
                   pid_t owner)
        : commands_(std::move(commands)), events_(std::move(events)), owner_(owner) {}

    std::optional<Found> find(const std::string& title);
    // Runs the commands, joined by commas, on one window; false when sway refused one.
    bool run(long long id, const std::string& commands);
    // What a newly shown window is to be: kept on top, translucent, set aside.
    void appeared(long long id, bool floating, Wish& wish);
    std::string aboveCommands(bool on, bool floating, Wish& wish);

    std::unique_ptr<IpcConnection> commands_;
    std::unique_ptr<IpcConnection> events_;
    pid_t owner_;
    std::map<std::string, Wish, std::less<>> wishes_;
};

}  // namespace tapvane::platform::sway
