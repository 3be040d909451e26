/*
 * Finds a window of any program by its exact title and asks sway to close it. findByTitle()
 * fetches the whole tree on each call and returns a container id, which requestClose() puts into a
 * command. Both share one connection and wait there for the reply to each request.
 */
#include "platform/sway/sway_windows.h"

#include <utility>

#include "platform/sway/json.h"

namespace tapvane::platform::sway {

namespace {

// Depth first, tiled before floating, as sway lists them. A window is a node with a process.
const json::Value* findWindow(const json::Value& node, const std::string& title) {
    // The pid test keeps out workspaces and other containers that happen to bear the same name.
    if (node.get("pid") != nullptr && node.stringAt("name") == title) {
        return &node;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (const json::Value* list = node.get(children);
            list != nullptr && list->kind == json::Value::Kind::Array) {
            for (const json::Value& child : list->array) {
                if (const json::Value* found = findWindow(child, title)) {
                    return found;
                }
            }
        }
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<SwayWindows> SwayWindows::open(const std::string& socketPath,
                                               std::string* error) {
    std::unique_ptr<IpcConnection> ipc = IpcConnection::connect(socketPath, error);
    if (!ipc) {
        return nullptr;
    }
    return std::unique_ptr<SwayWindows>(new SwayWindows(std::move(ipc)));
}

// No reply, an unreadable one, no match and a missing or negative id all end in nullopt.
std::optional<WindowId> SwayWindows::findByTitle(const std::string& title) {
    const std::optional<std::string> reply = ipc_->request(ipc::kGetTree, "");
    const std::optional<json::Value> tree = reply ? json::parse(*reply) : std::nullopt;
    if (!tree) {
        return std::nullopt;
    }
    const json::Value* window = findWindow(*tree, title);
    const json::Value* id = window != nullptr ? window->get("id") : nullptr;
    if (id == nullptr || id->kind != json::Value::Kind::Number || id->number < 0) {
        return std::nullopt;
    }
    return static_cast<WindowId>(id->number);
}

// True means that sway accepted the command, not that the window has gone: a program may ask its
// user first or ignore the request.
bool SwayWindows::requestClose(WindowId window) {
    const std::optional<std::string> reply =
        ipc_->request(ipc::kRunCommand, "[con_id=" + std::to_string(window) + "] kill");
    const std::optional<json::Value> result = reply ? json::parse(*reply) : std::nullopt;
    // A single command is sent, so the first result is the one that counts; an empty array is a
    // failure.
    return result && result->kind == json::Value::Kind::Array && !result->array.empty() &&
           result->array.front().isTrue("success");
}

}  // namespace tapvane::platform::sway
