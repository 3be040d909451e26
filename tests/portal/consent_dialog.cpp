/*
 * Finds the consent dialog by walking the tree of accessible objects over D-Bus, and presses its
 * controls through their accessibility actions. The session bus is asked for the address of the
 * accessibility bus, which gets a connection of its own. Each object is a bus name and a path, and
 * every question about it is a separate call that may fail; a failure reads as empty, zero or
 * false. Answering polls until all four parts of the dialog are there and then acts on those
 * parts, while the check for an open dialog looks once.
 */
#include "consent_dialog.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "wayland/recorder_client.h"

namespace tapvane::portaltest {

namespace {

using namespace std::chrono_literals;

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";
// AT-SPI's state bit for a toggle that is on.
constexpr std::uint32_t kStateChecked = 1u << 4;

// An object on the accessibility bus: the application's bus name and the object's path.
struct Node {
    std::string name;
    std::string path;
};

class AccessibilityBus {
  public:
    // Leaves `bus_` null if any step fails, and connected() tells so. The other methods need a
    // connection.
    AccessibilityBus() {
        sd_bus* session = nullptr;
        if (sd_bus_open_user(&session) < 0) {
            return;
        }
        sd_bus_message* reply = nullptr;
        const char* address = nullptr;
        if (sd_bus_call_method(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                               "GetAddress", nullptr, &reply, "") >= 0 &&
            sd_bus_message_read(reply, "s", &address) >= 0 && sd_bus_new(&bus_) >= 0) {
            // Being a bus client makes sd-bus introduce itself with Hello, without which a message
            // bus accepts no calls. On failure the unref returns null, which resets `bus_`.
            if (sd_bus_set_address(bus_, address) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
                sd_bus_start(bus_) < 0) {
                bus_ = sd_bus_flush_close_unref(bus_);
            }
        }
        // `address` points into the reply, so the reply is let go only after the address was set.
        sd_bus_message_unref(reply);
        sd_bus_flush_close_unref(session);
    }
    ~AccessibilityBus() { sd_bus_flush_close_unref(bus_); }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    bool connected() const { return bus_ != nullptr; }

    // An object that has gone away or does not answer has no children here, so a walk goes on past
    // it.
    std::vector<Node> children(const Node& n) {
        std::vector<Node> result;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus_, n.name.c_str(), n.path.c_str(), kAccessible, "GetChildren",
                               nullptr, &reply, "") >= 0 &&
            sd_bus_message_enter_container(reply, 'a', "(so)") > 0) {
            const char* name = nullptr;
            const char* path = nullptr;
            while (sd_bus_message_read(reply, "(so)", &name, &path) > 0) {
                // Copied into strings, as both pointers end with the reply.
                result.push_back({name, path});
            }
        }
        sd_bus_message_unref(reply);
        return result;
    }

    // For the methods that take nothing and return one string; "" if the call fails.
    std::string text(const Node& n, const char* method) {
        sd_bus_message* reply = nullptr;
        const char* value = nullptr;
        std::string result;
        if (sd_bus_call_method(bus_, n.name.c_str(), n.path.c_str(), kAccessible, method, nullptr,
                               &reply, "") >= 0 &&
            sd_bus_message_read(reply, "s", &value) >= 0) {
            result = value;
        }
        sd_bus_message_unref(reply);
        return result;
    }
    std::string role(const Node& n) { return text(n, "GetRoleName"); }
    // The name is a property and not a method, so text() cannot fetch it. sd-bus allocates the
    // value, and the caller has to free it.
    std::string name(const Node& n) {
        char* value = nullptr;
        std::string result;
        if (sd_bus_get_property_string(bus_, n.name.c_str(), n.path.c_str(), kAccessible, "Name",
                                       nullptr, &value) >= 0) {
            result = value;
        }
        free(value);
        return result;
    }
    bool checked(const Node& n) { return (state(n) & kStateChecked) != 0; }
    // The states come as an array of two 32-bit words, the low one first. Checked is bit 4, so a
    // low word of 0x10 is a switch that is on. A failed call gives 0, which reads as off.
    std::uint32_t state(const Node& n) {
        sd_bus_message* reply = nullptr;
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        const bool read = sd_bus_call_method(bus_, n.name.c_str(), n.path.c_str(), kAccessible,
                                             "GetState", nullptr, &reply, "") >= 0 &&
                          sd_bus_message_read(reply, "au", 2, &low, &high) >= 0;
        sd_bus_message_unref(reply);
        return read ? low : 0;
    }
    bool act(const Node& n) {
        sd_bus_message* reply = nullptr;
        // sd-bus stores a D-Bus boolean in an int, so a bool here would be overrun.
        int done = 0;
        // Runs action 0, the object's first. True needs both an answer and a "done" in it.
        const bool ok = sd_bus_call_method(bus_, n.name.c_str(), n.path.c_str(),
                                           "org.a11y.atspi.Action", "DoAction", nullptr, &reply,
                                           "i", 0) >= 0 &&
                        sd_bus_message_read(reply, "b", &done) >= 0 && done != 0;
        sd_bus_message_unref(reply);
        return ok;
    }

    // The first object, depth first under every application, for which `match` holds.
    std::optional<Node> find(const std::function<bool(const Node&)>& match) {
        // The children of the registry's root are the applications. The stack takes the last child
        // first, so siblings are visited from the end.
        std::vector<Node> stack = children({"org.a11y.atspi.Registry", kRoot});
        while (!stack.empty()) {
            const Node n = stack.back();
            stack.pop_back();
            if (match(n)) {
                return n;
            }
            for (Node& c : children(n)) {
                stack.push_back(std::move(c));
            }
        }
        return std::nullopt;
    }

  private:
    sd_bus* bus_ = nullptr;
};

struct Dialog {
    Node window;
    Node interaction;
    Node share;
    Node cancel;
};

// Uses find() as a plain walk: the match notes each part as it passes and holds only once all four
// are known, which ends the walk early. What find() returns is not needed.
std::optional<Dialog> findDialog(AccessibilityBus& a11y) {
    Dialog d;
    bool window = false, interaction = false, share = false, cancel = false;
    a11y.find([&](const Node& n) {
        const std::string role = a11y.role(n);
        // Every question is a round trip on the bus, so the name is fetched for these three roles
        // alone.
        if (role != "switch" && role != "button" && role != "window") {
            return false;
        }
        const std::string name = a11y.name(n);
        if (role == "window" && name == "Remote desktop") {
            d.window = n;
            window = true;
        } else if (role == "switch" && name == "Allow remote interaction") {
            d.interaction = n;
            // The buttons match on a part of their name, the window and the switch on the whole of
            // it.
            interaction = true;
        } else if (role == "button" && name.find("Share") != std::string::npos) {
            d.share = n;
            share = true;
        } else if (role == "button" && name.find("Cancel") != std::string::npos) {
            d.cancel = n;
            cancel = true;
        }
        return window && interaction && share && cancel;
    });
    if (window && interaction && share && cancel) {
        return d;
    }
    return std::nullopt;
}

// Tries at once and then every 50 ms. The deadline is looked at after a failed try, so `done` runs
// at least once even if it is slow.
bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + wltest::kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

}  // namespace

bool consentDialogOpen() {
    AccessibilityBus a11y;
    return a11y.connected() && findDialog(a11y).has_value();
}

std::string answerConsentDialog(ConsentAnswer answer) {
    std::optional<AccessibilityBus> a11y;
    std::optional<Dialog> dialog;
    // The accessibility bus itself starts on demand, with the first program that reports to it.
    if (!waitUntil([&] {
            // A failed connection is replaced by a new one at each try; a working one is kept, and
            // just the search is repeated.
            if (!a11y || !a11y->connected()) {
                a11y.emplace();
            }
            dialog = a11y->connected() ? findDialog(*a11y) : std::nullopt;
            return dialog.has_value();
        })) {
        return "no consent dialog (\"Remote desktop\" with \"Allow remote interaction\", Share "
               "and Cancel) appeared";
    }
    if (answer == ConsentAnswer::Cancel) {
        return a11y->act(dialog->cancel) ? "" : "Cancel did not take the click";
    }
    // Checked for both remaining answers: ShareScreen relies on the switch being off, and for
    // Allow the action toggles, so it would turn off a switch that was on.
    if (a11y->checked(dialog->interaction)) {
        return "\"Allow remote interaction\" was on before it was touched";
    }
    if (answer == ConsentAnswer::Allow) {
        // The action's own "done" is not enough: Share follows once the switch reports itself on,
        // so that the dialog is not confirmed without the input.
        if (!a11y->act(dialog->interaction) ||
            !waitUntil([&] { return a11y->checked(dialog->interaction); })) {
            return "\"Allow remote interaction\" did not turn on";
        }
    }
    return a11y->act(dialog->share) ? "" : "Share did not take the click";
}

}  // namespace tapvane::portaltest
