// Other clients' top-level windows: finding one by its exact title and asking it to close.

#include "x11_fixture.h"

#include <X11/Xatom.h>

namespace tapvane::x11test {
namespace {

class WindowsTest : public X11Test {
  protected:
    Atom atom(const char* name) const { return XInternAtom(user_, name, False); }

    // Plays the window manager's part of EWMH on the root window.
    void setRootWindows(const char* property, Atom type, const std::vector<long>& values) {
        XChangeProperty(user_, DefaultRootWindow(user_), atom(property), type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
        XSync(user_, False);
    }
    void TearDown() override {
        for (const char* property : {"_NET_CLIENT_LIST", "_NET_SUPPORTED"}) {
            XDeleteProperty(user_, DefaultRootWindow(user_), atom(property));
        }
        X11Test::TearDown();
    }

    bool alive(Window w) const {
        XWindowAttributes attributes;
        return XGetWindowAttributes(user_, w, &attributes) != 0;
    }
};

TargetOptions titled(std::string title) {
    TargetOptions o;
    o.netWmName = std::move(title);
    return o;
}

TEST_F(WindowsTest, FindsOnlyTheExactTitle) {
    TargetWindow notes(titled("Coblinkit - notes"));
    TargetWindow lower(titled("coblinkit"));
    TargetWindow exact(titled("Coblinkit"));
    TargetWindow padded(titled("Coblinkit "));

    EXPECT_EQ(platform_->findByTitle("Coblinkit"), exact.id());
    EXPECT_EQ(platform_->findByTitle("Coblinkit - notes"), notes.id());
    EXPECT_EQ(platform_->findByTitle("coblinkit"), lower.id());
    EXPECT_EQ(platform_->findByTitle("Coblink"), std::nullopt);
    EXPECT_EQ(platform_->findByTitle("notes"), std::nullopt);
    EXPECT_EQ(platform_->findByTitle(""), std::nullopt) << "untitled windows are no match";
}

TEST_F(WindowsTest, TitleComesFromNetWmNameThenWmName) {
    TargetOptions chinese;
    chinese.netWmName = "记事本 — 未命名";
    TargetOptions latin1;  // WM_NAME only, in Latin-1 as older clients set it
    latin1.wmName = "Caf\xe9";
    TargetOptions both;  // _NET_WM_NAME wins where both are set
    both.netWmName = "Coblinkit";
    both.wmName = "Something else";
    TargetWindow a(chinese);
    TargetWindow b(latin1);
    TargetWindow c(both);

    EXPECT_EQ(platform_->findByTitle("记事本 — 未命名"), a.id());
    EXPECT_EQ(platform_->findByTitle("Café"), b.id());
    EXPECT_EQ(platform_->findByTitle("Coblinkit"), c.id());
    EXPECT_EQ(platform_->findByTitle("Something else"), std::nullopt);
}

TEST_F(WindowsTest, UsesTheWindowManagersClientListAndSkipsVanishedWindows) {
    // A reparenting window manager: the client sits in an untitled frame, and only the list
    // says it is a top-level client. A stray window of the same title outside the list does
    // not count, and a window that vanished while still listed must not stop the search.
    TargetWindow stray(titled("Coblinkit"));
    TargetOptions frameOptions;
    frameOptions.width = 420;
    TargetWindow frame(frameOptions);
    TargetOptions clientOptions = titled("Coblinkit");
    clientOptions.parent = frame.id();
    clientOptions.x = 10;
    clientOptions.y = 20;
    TargetWindow client(clientOptions);
    Window gone = XCreateSimpleWindow(user_, DefaultRootWindow(user_), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(user_, gone);
    setRootWindows("_NET_CLIENT_LIST", XA_WINDOW,
                   {static_cast<long>(gone), static_cast<long>(client.id())});

    EXPECT_EQ(platform_->findByTitle("Coblinkit"), client.id());
}

TEST_F(WindowsTest, WithoutAWindowManagerFindsClientsInsideUntitledFrames) {
    TargetWindow frame;
    TargetOptions clientOptions = titled("Coblinkit");
    clientOptions.parent = frame.id();
    TargetWindow client(clientOptions);
    const long normalState[] = {1, 0};  // what a window manager sets on the clients it manages
    XChangeProperty(user_, client.id(), atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(normalState), 2);
    XSync(user_, False);

    EXPECT_EQ(platform_->findByTitle("Coblinkit"), client.id());
}

TEST_F(WindowsTest, RequestCloseSendsWmDeleteWindowAndNeverKills) {
    TargetOptions options = titled("Coblinkit");
    options.deletable = true;
    TargetWindow target(options);

    EXPECT_TRUE(platform_->requestClose(target.id()));
    ASSERT_TRUE(target.waitForCount(ClientMessage, 1));
    const Seen message = target.seenOfType(ClientMessage)[0];
    EXPECT_EQ(message.messageType, atom("WM_PROTOCOLS"));
    EXPECT_EQ(static_cast<Atom>(message.data[0]), atom("WM_DELETE_WINDOW"));
    EXPECT_TRUE(alive(target.id())) << "closing is the client's decision";
}

TEST_F(WindowsTest, WindowWithoutWmDeleteWindowIsLeftAloneWithoutAWindowManager) {
    TargetWindow target(titled("Coblinkit"));
    EXPECT_FALSE(platform_->requestClose(target.id()));
    EXPECT_FALSE(target.waitForCount(ClientMessage, 1, 200ms));
    EXPECT_TRUE(alive(target.id()));
}

TEST_F(WindowsTest, WindowWithoutWmDeleteWindowIsHandedToTheWindowManager) {
    TargetWindow target(titled("Coblinkit"));
    // A stand-in window manager: it advertises _NET_CLOSE_WINDOW and takes the root's
    // redirected requests.
    setRootWindows("_NET_SUPPORTED", XA_ATOM, {static_cast<long>(atom("_NET_CLOSE_WINDOW"))});
    Display* wm = XOpenDisplay(testDisplay().c_str());
    ASSERT_NE(wm, nullptr);
    XSelectInput(wm, DefaultRootWindow(wm), SubstructureRedirectMask);
    XSync(wm, False);

    EXPECT_TRUE(platform_->requestClose(target.id()));
    XEvent ev;
    bool received = false;
    for (int i = 0; i < 100 && !received; ++i) {
        while (XPending(wm) > 0 && !received) {
            XNextEvent(wm, &ev);
            received = ev.type == ClientMessage;
        }
        if (!received) {
            std::this_thread::sleep_for(20ms);
        }
    }
    ASSERT_TRUE(received);
    EXPECT_EQ(ev.xclient.message_type, XInternAtom(wm, "_NET_CLOSE_WINDOW", False));
    EXPECT_EQ(ev.xclient.window, target.id());
    EXPECT_TRUE(alive(target.id()));
    XCloseDisplay(wm);
}

TEST_F(WindowsTest, RequestCloseOfAVanishedWindowFailsQuietly) {
    Window gone = XCreateSimpleWindow(user_, DefaultRootWindow(user_), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(user_, gone);
    XSync(user_, False);
    EXPECT_FALSE(platform_->requestClose(gone));
    EXPECT_FALSE(platform_->requestClose(0));
    // The backend still works after the errors.
    TargetWindow target(titled("Coblinkit"));
    EXPECT_EQ(platform_->findByTitle("Coblinkit"), target.id());
}

}  // namespace
}  // namespace tapvane::x11test
