// The desktop the program gets for its session, and what the X11 backend does to the program's
// own windows: only to X windows of this process, whatever id it is handed.

#include <X11/Xatom.h>
#include <stdlib.h>
#include <unistd.h>

#include "support/scoped_env.h"
#include "platform/linux/desktop_choice.h"
#include "x11_fixture.h"

namespace tapvane::x11test {
namespace {

using platform::OwnWindow;

using tapvane::testing::ScopedEnv;

// The reason string is passed only so that a failed ASSERT can print why no desktop was opened.
TEST(DesktopChoice, AnXDisplayGivesTheX11Desktop) {
    std::string whyNot;
    auto desktop = platform::linux_desktop::openDesktop(&whyNot);
    ASSERT_TRUE(desktop) << whyNot;
    EXPECT_GE(desktop->wakeFd(), 0);
    EXPECT_EQ(desktop->notice(), "") << "Xvfb is no XWayland";
}

// Each row sets up an environment in which openDesktop must return null, and lists the words its
// explanation has to contain, in whatever order they come.
TEST(DesktopChoice, WithoutADesktopTheUserIsToldWhy) {
    struct Case {
        const char* name;
        const char* display;
        const char* waylandDisplay;
        std::vector<std::string> mentions;
        // Last and defaulted, so that only the row about a sway session has to name a socket; the
        // others hand ScopedEnv a null for SWAYSOCK.
        const char* swaySocket = nullptr;
    };
    const Case cases[] = {
        {"neither", nullptr, nullptr, {"图形会话", "WAYLAND_DISPLAY"}},
        {"Wayland alone", nullptr, "wayland-0", {"Wayland", "XWayland", "sway", "SWAYSOCK"}},
        {"an X display that does not answer", ":4711", nullptr, {"图形会话", ":4711"}},
        {"a sway session that does not answer", nullptr, "no-such-wayland-socket",
         {"图形会话", "no-such-wayland-socket"}, "/nonexistent/sway-ipc.sock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv display("DISPLAY", c.display);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.waylandDisplay);
        ScopedEnv sway("SWAYSOCK", c.swaySocket);
        // Null in every row: sway can be found through this variable too, so a value from the
        // session running the test could change the outcome.
        ScopedEnv i3("I3SOCK", nullptr);
        std::string whyNot;
        EXPECT_EQ(platform::linux_desktop::openDesktop(&whyNot), nullptr);
        for (const std::string& m : c.mentions) {
            EXPECT_NE(whyNot.find(m), std::string::npos) << m << " in: " << whyNot;
        }
        // The row's environment is still in force here, so the call fails again, now with nowhere
        // to write the reason.
        EXPECT_EQ(platform::linux_desktop::openDesktop(nullptr), nullptr) << "no reason asked for";
    }
}

class OwnWindowsTest : public X11Test {
  protected:
    // False makes the server create the atom if it doesn't exist yet, so the result is a real atom
    // even before a client has used the name.
    Atom atom(const char* name) const { return XInternAtom(user_, name, False); }

    // Xlib takes format 32 data as an array of long, even where long has 64 bits, hence the
    // element type; the count is in items, not bytes. The sync puts the property at the server
    // before the backend, on its own connection, looks at it.
    void setLongs(Window w, const char* property, Atom type, const std::vector<long>& values) {
        XChangeProperty(user_, w, atom(property), type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
        XSync(user_, False);
    }
    // The property's values; nothing when the window has none.
    std::optional<std::vector<long>> longs(Window w, Atom property) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // A missing property still returns Success, but with type 0. A property that exists with
        // no items gets past this check and gives an empty vector, so callers can tell the two
        // apart.
        if (XGetWindowProperty(user_, w, property, 0, 1024, False, AnyPropertyType, &type,
                               &format, &items, &after, &data) != Success ||
            type == 0) {
            return std::nullopt;
        }
        std::vector<long> out(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + items);
        XFree(data);
        return out;
    }
};

TEST_F(OwnWindowsTest, ActsOnlyOnWindowsOfThisProcess) {
    struct Case {
        const char* name;
        std::optional<long> pid;  // the window's _NET_WM_PID
        bool ours;
    };
    const Case cases[] = {
        {"this process's", getpid(), true},
        {"another process's", getpid() + 1, false},
        {"one without a pid", std::nullopt, false},
    };
    const long sticky = static_cast<long>(atom("_NET_WM_STATE_STICKY"));
    const long above = static_cast<long>(atom("_NET_WM_STATE_ABOVE"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TargetOptions o;
        o.x = 120;
        o.y = 90;
        TargetWindow window(o);
        TargetWindow owner;
        // Both windows get the row's pid, so tieToOwner is tried with both ends ours or with
        // neither.
        for (Window w : {window.id(), owner.id()}) {
            if (c.pid) {
                setLongs(w, "_NET_WM_PID", XA_CARDINAL, {*c.pid});
            }
        }
        // A state already in the list shows that adding and removing "above" leaves the rest
        // alone: for our window {sticky} becomes {sticky, above}, then {sticky} again.
        setLongs(window.id(), "_NET_WM_STATE", XA_ATOM, {sticky});
        const OwnWindow own{window.id(), "窗口"};

        platform_->keepAboveWhenShown(own, true);
        const std::vector<long> kept = c.ours ? std::vector<long>{sticky, above}
                                              : std::vector<long>{sticky};
        EXPECT_EQ(longs(window.id(), atom("_NET_WM_STATE")), kept);
        platform_->keepAboveWhenShown(own, false);
        EXPECT_EQ(longs(window.id(), atom("_NET_WM_STATE")), std::vector<long>{sticky});

        platform_->tieToOwner(own, OwnWindow{owner.id(), "主窗口"});
        EXPECT_EQ(longs(window.id(), XA_WM_TRANSIENT_FOR),
                  c.ours ? std::optional(std::vector<long>{static_cast<long>(owner.id())})
                         : std::nullopt);

        const std::optional<platform::Point> origin = platform_->origin(own);
        EXPECT_EQ(origin, c.ours ? std::optional(platform::Point{120, 90}) : std::nullopt);
    }
    // The last state taken out leaves no empty list behind.
    TargetWindow alone;
    // Without this pid the backend would leave the window alone and the property would stay.
    setLongs(alone.id(), "_NET_WM_PID", XA_CARDINAL, {getpid()});
    setLongs(alone.id(), "_NET_WM_STATE", XA_ATOM, {above});
    platform_->keepAboveWhenShown(OwnWindow{alone.id(), ""}, false);
    // nullopt means the property itself is gone; an empty list left in place would read as an
    // empty vector and fail.
    EXPECT_EQ(longs(alone.id(), atom("_NET_WM_STATE")), std::nullopt);
    EXPECT_EQ(platform_->origin(OwnWindow{0, ""}), std::nullopt);
}

// A shown window is kept above by asking the window manager; the request is at the server when
// the call returns.
TEST_F(OwnWindowsTest, AShownWindowIsKeptAboveThroughTheWindowManager) {
    TargetWindow ours;
    TargetWindow others;
    setLongs(ours.id(), "_NET_WM_PID", XA_CARDINAL, {getpid()});
    setLongs(others.id(), "_NET_WM_PID", XA_CARDINAL, {getpid() + 1});
    // A stand-in window manager, which takes the root's redirected requests.
    Display* wm = XOpenDisplay(testDisplay().c_str());
    ASSERT_NE(wm, nullptr);
    // The server lets one client at a time select this mask on the root. The sync makes the
    // selection take effect before the backend sends its requests.
    XSelectInput(wm, DefaultRootWindow(wm), SubstructureRedirectMask);
    XSync(wm, False);

    // Asked first, so a request wrongly sent for the other process's window would be the first
    // entry in `asked` and break the comparison.
    platform_->keepAbove(OwnWindow{others.id(), ""}, true);
    platform_->keepAbove(OwnWindow{ours.id(), ""}, true);
    platform_->keepAbove(OwnWindow{ours.id(), ""}, false);
    // This round trip brings in the events the server has already sent to this connection, so the
    // loop below can stop at an empty queue without waiting.
    XSync(wm, False);
    std::vector<std::vector<long>> asked;  // window, action, state, state, source
    while (XPending(wm) > 0) {
        XEvent ev;
        XNextEvent(wm, &ev);
        // Other redirected requests may arrive here and are passed over. Atoms belong to the
        // server, so the one interned on this connection equals the backend's.
        if (ev.type == ClientMessage &&
            ev.xclient.message_type == XInternAtom(wm, "_NET_WM_STATE", False)) {
            const long* d = ev.xclient.data.l;
            asked.push_back({static_cast<long>(ev.xclient.window), d[0], d[1], d[2], d[3]});
        }
    }
    XCloseDisplay(wm);
    const auto id = static_cast<long>(ours.id());
    const auto above = static_cast<long>(atom("_NET_WM_STATE_ABOVE"));
    // Action 1 adds the state and 0 removes it; the second state slot is unused, and source 1
    // marks a normal application.
    EXPECT_EQ(asked, (std::vector<std::vector<long>>{{id, 1, above, 0, 1}, {id, 0, above, 0, 1}}));
}

}  // namespace
}  // namespace tapvane::x11test
