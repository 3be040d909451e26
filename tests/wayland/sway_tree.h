#pragma once

// sway's tree as a test reads it: the windows there, with what sway does to them.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sway/json.h"
#include "platform/sway/sway_ipc.h"
#include "program_in_session.h"

namespace tapvane::wltest {

struct TreeWindow {
    long long id = 0;
    std::string title;
    pid_t pid = 0;
    bool floating = false;
    bool sticky = false;
    // On the workspace sway keeps set-aside windows on, out of sight.
    bool inScratchpad = false;
    bool focused = false;
};

namespace detail {

inline void collect(const platform::sway::json::Value& node, bool inScratchpad,
                    std::vector<TreeWindow>& out) {
    if (node.stringAt("type") == "workspace") {
        inScratchpad = node.stringAt("name") == "__i3_scratch";
    }
    if (const auto* pid = node.get("pid")) {
        TreeWindow w;
        w.id = static_cast<long long>(node.get("id")->number);
        w.title = node.stringAt("name");
        w.pid = static_cast<pid_t>(pid->number);
        w.floating = node.stringAt("type") == "floating_con";
        w.sticky = node.isTrue("sticky");
        w.inScratchpad = inScratchpad;
        w.focused = node.isTrue("focused");
        out.push_back(w);
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (const auto* list = node.get(children)) {
            for (const auto& child : list->array) {
                collect(child, inScratchpad, out);
            }
        }
    }
}

}  // namespace detail

// Every window in the tree now, in sway's order.
inline std::vector<TreeWindow> treeWindows() {
    std::string error;
    const auto ipc = platform::sway::IpcConnection::connect(ipcSocket(), &error);
    const auto reply = ipc ? ipc->request(platform::sway::ipc::kGetTree, "") : std::nullopt;
    const auto tree = reply ? platform::sway::json::parse(*reply) : std::nullopt;
    std::vector<TreeWindow> out;
    if (tree) {
        detail::collect(*tree, false, out);
    }
    return out;
}

inline std::vector<TreeWindow> windowsOf(pid_t pid) {
    std::vector<TreeWindow> out;
    for (const TreeWindow& w : treeWindows()) {
        if (w.pid == pid) {
            out.push_back(w);
        }
    }
    return out;
}

// Waits until `done` holds, looking again every 20 ms; false after kPatience.
inline bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace tapvane::wltest
