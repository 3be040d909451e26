/*
 * What is asked of a window is recorded by title in wishes_ and, where the window is already in
 * sway's tree, carried out at once by commands that name its container id. The tree is fetched
 * anew for each lookup, so no id is kept between calls. A window that comes later is met by
 * processEvents(), which matches window events against wishes_ and hands a match to appeared().
 * For that, processEvents() has to be called when fd() becomes readable. Requests and events
 * travel on two separate connections.
 */
#include "platform/sway/sway_own_windows.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "platform/sway/json.h"

namespace tapvane::platform::sway {

namespace {

// sway keeps the windows set aside on a workspace of this name, outside every output.
constexpr std::string_view kScratchpad = "__i3_scratch";

// A node whose pid is missing or not a number counts as not owned, which rules out the tree's
// outputs and workspaces.
bool ownedBy(const json::Value& node, pid_t owner) {
    const json::Value* pid = node.get("pid");
    return pid != nullptr && pid->kind == json::Value::Kind::Number &&
           static_cast<pid_t>(pid->number) == owner;
}

// -1 stands for a node without a numeric id; find() treats a negative id as no window.
long long idOf(const json::Value& node) {
    const json::Value* id = node.get("id");
    return id != nullptr && id->kind == json::Value::Kind::Number
               ? static_cast<long long>(id->number)
               : -1;
}

bool isFloating(const json::Value& node) {
    return node.stringAt("type") == "floating_con";
}

// Depth first, as sway lists them: the first window of `owner` titled `title`, and whether it
// lies on the scratchpad's workspace.
const json::Value* findIn(const json::Value& node, pid_t owner, const std::string& title,
                          bool inScratchpad, bool& foundInScratchpad) {
    // The flag set here is passed down to everything below the workspace, so a window nested in
    // split containers still knows where it lies.
    if (node.stringAt("type") == "workspace") {
        inScratchpad = node.stringAt("name") == kScratchpad;
    }
    // The title alone is not enough, since another program may show a window with the same one.
    // The out parameter is written only on a match and otherwise keeps the caller's value.
    if (ownedBy(node, owner) && node.stringAt("name") == title) {
        foundInScratchpad = inScratchpad;
        return &node;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (const json::Value* list = node.get(children);
            list != nullptr && list->kind == json::Value::Kind::Array) {
            for (const json::Value& child : list->array) {
                if (const json::Value* found =
                        findIn(child, owner, title, inScratchpad, foundInScratchpad)) {
                    return found;
                }
            }
        }
    }
    return nullptr;
}

std::string decimal(double value) {
    char text[32];
    // to_chars, not printf: the toolkit sets the user's locale, whose decimal point may be a
    // comma, and sway reads a point.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value,
                                         std::chars_format::fixed, 3);
    // Three decimals are written, so 0.85 becomes "0.850". Should the conversion fail, "1" leaves
    // the window opaque.
    return ec == std::errc() ? std::string(text, end) : std::string("1");
}

std::string joined(const std::vector<std::string>& commands) {
    std::string out;
    for (const std::string& c : commands) {
        if (!c.empty()) {
            // Empty entries leave no stray comma: "sticky enable", "" and "opacity 0.850" give
            // "sticky enable, opacity 0.850".
            out += out.empty() ? c : ", " + c;
        }
    }
    return out;
}

}  // namespace

std::unique_ptr<SwayOwnWindows> SwayOwnWindows::open(const std::string& socketPath,
                                                     std::string* error, pid_t owner) {
    std::unique_ptr<IpcConnection> commands = IpcConnection::connect(socketPath, error);
    // The second connection is tried only once the first stands, so *error keeps the reason of the
    // one that failed. With events on a socket of their own, a reply on commands_ is not mixed
    // with them.
    std::unique_ptr<IpcConnection> events =
        commands ? IpcConnection::connect(socketPath, error) : nullptr;
    if (!events) {
        return nullptr;
    }
    const std::optional<std::string> subscribed = events->request(ipc::kSubscribe, R"(["window"])");
    const std::optional<json::Value> reply = subscribed ? json::parse(*subscribed) : std::nullopt;
    if (!reply || !reply->isTrue("success")) {
        if (error != nullptr) {
            *error = "the compositor refused the subscription to window events";
        }
        return nullptr;
    }
    // An owner of 0, the default, or below selects the calling process.
    return std::unique_ptr<SwayOwnWindows>(
        new SwayOwnWindows(std::move(commands), std::move(events), owner > 0 ? owner : getpid()));
}

int SwayOwnWindows::fd() const {
    return events_->fd();
}

bool SwayOwnWindows::processEvents() {
    std::vector<Message> messages;
    const bool open = events_->readAvailable(messages);
    // Messages that came before the connection closed are still handled; the closing is reported
    // afterwards by the return value.
    for (const Message& m : messages) {
        // With no wishes there is nothing to match, and the payload is not even parsed.
        if (m.type != ipc::kEventWindow || wishes_.empty()) {
            continue;
        }
        const std::optional<json::Value> event = json::parse(m.payload);
        const json::Value* window = event ? event->get("container") : nullptr;
        const std::string change = event ? event->stringAt("change") : std::string();
        // A window shown again is a new one to sway; a renamed one may now be one wished for.
        if (window == nullptr || (change != "new" && change != "title") ||
            !ownedBy(*window, owner_)) {
            continue;
        }
        // Looked up with find(), not operator[], so that windows nobody asked about leave no
        // entries behind.
        if (const auto wish = wishes_.find(window->stringAt("name")); wish != wishes_.end()) {
            appeared(idOf(*window), isFloating(*window), wish->second);
        }
    }
    return open;
}

// Gives nullopt alike for a failed request, an unreadable reply and a window not in the tree, so
// callers treat all three as "not shown".
std::optional<SwayOwnWindows::Found> SwayOwnWindows::find(const std::string& title) {
    const std::optional<std::string> reply = commands_->request(ipc::kGetTree, "");
    const std::optional<json::Value> tree = reply ? json::parse(*reply) : std::nullopt;
    if (!tree) {
        return std::nullopt;
    }
    bool inScratchpad = false;
    const json::Value* window = findIn(*tree, owner_, title, false, inScratchpad);
    if (window == nullptr || idOf(*window) < 0) {
        return std::nullopt;
    }
    return Found{idOf(*window), isFloating(*window), inScratchpad};
}

// The criteria in brackets hold for all commands joined by commas: id 12 with "floating enable,
// sticky enable" sends "[con_id=12] floating enable, sticky enable", and both act on that window.
// A semicolon would end their reach.
bool SwayOwnWindows::run(long long id, const std::string& commands) {
    if (commands.empty()) {
        return true;
    }
    const std::optional<std::string> reply = commands_->request(
        ipc::kRunCommand, "[con_id=" + std::to_string(id) + "] " + commands);
    const std::optional<json::Value> results = reply ? json::parse(*reply) : std::nullopt;
    // sway answers with an array of results; an empty one counts as failure, since all_of alone
    // would accept it.
    return results && results->kind == json::Value::Kind::Array && !results->array.empty() &&
           std::all_of(results->array.begin(), results->array.end(),
                       [](const json::Value& r) { return r.isTrue("success"); });
}

// Builds the text and updates floatedForAbove, but sends nothing; the caller must run the result.
// For a tiled window, switching on sets the mark, and switching off later gives "sticky disable,
// floating disable".
std::string SwayOwnWindows::aboveCommands(bool on, bool floating, Wish& wish) {
    if (on) {
        // Floating windows are drawn above the tiled ones; sticky ones go with every workspace.
        wish.floatedForAbove = wish.floatedForAbove || !floating;
        return floating ? "sticky enable" : "floating enable, sticky enable";
    }
    // A window that floated before it was kept on top, a dialog say, floats on.
    const bool unfloat = wish.floatedForAbove;
    wish.floatedForAbove = false;
    return unfloat ? "sticky disable, floating disable" : "sticky disable";
}

// Called for a new or renamed window with `floating` as the event gave it. The wishes for above
// and opacity stay and apply again at the next showing, while minimiseWhenShown is used up by the
// first.
void SwayOwnWindows::appeared(long long id, bool floating, Wish& wish) {
    // The mark described an earlier window of this title; aboveCommands() sets it afresh if this
    // one has to be floated.
    wish.floatedForAbove = false;
    std::vector<std::string> commands;
    if (wish.above.value_or(false)) {
        commands.push_back(aboveCommands(true, floating, wish));
    }
    if (wish.opacity) {
        commands.push_back("opacity " + decimal(*wish.opacity));
    }
    if (wish.minimiseWhenShown) {
        wish.minimiseWhenShown = false;
        wish.minimised = true;
        // This is the state before the commands above take effect, so a tiled window floated just
        // to stay on top is remembered as tiled.
        wish.floatingBeforeMinimise = floating;
        commands.push_back("move scratchpad");
    }
    run(id, joined(commands));
}

// The wish is stored even if the window is not found, and appeared() then applies it.
void SwayOwnWindows::keepAbove(const OwnWindow& window, bool on) {
    Wish& wish = wishes_[window.title];
    wish.above = on;
    if (const std::optional<Found> found = find(window.title)) {
        run(found->id, aboveCommands(on, found->floating, wish));
    }
}

// Only records the wish: a window already on screen is left as it is until an event brings it to
// appeared().
void SwayOwnWindows::keepAboveWhenShown(const OwnWindow& window, bool on) {
    wishes_[window.title].above = on;
}

void SwayOwnWindows::setOpacity(const OwnWindow& window, double opacity) {
    Wish& wish = wishes_[window.title];
    // Values outside the range are cut to its ends, so 1.7 is stored and sent as 1.
    wish.opacity = std::clamp(opacity, 0.0, 1.0);
    if (const std::optional<Found> found = find(window.title)) {
        run(found->id, "opacity " + decimal(*wish.opacity));
    }
}

bool SwayOwnWindows::minimise(const OwnWindow& window) {
    Wish& wish = wishes_[window.title];
    const std::optional<Found> found = find(window.title);
    if (!found) {
        // Not shown yet: it goes aside as soon as it appears.
        wish.minimiseWhenShown = true;
        return true;
    }
    // Scratchpad windows float, so recording the state again here would overwrite a remembered
    // "tiled".
    if (found->inScratchpad) {
        return true;
    }
    wish.minimised = true;
    wish.floatingBeforeMinimise = found->floating;
    run(found->id, "move scratchpad");
    return true;
}

// Also cancels a minimise still waiting for its window. After that it acts only on a window this
// class set aside, and a second call in a row does nothing.
void SwayOwnWindows::restore(const OwnWindow& window) {
    Wish& wish = wishes_[window.title];
    wish.minimiseWhenShown = false;
    if (!wish.minimised) {
        return;
    }
    wish.minimised = false;
    const std::optional<Found> found = find(window.title);
    if (!found) {
        return;
    }
    // The scratchpad shows a window floating and keeps it: its key would hide it again. Tiled
    // for a moment, the window leaves the scratchpad for good, and floats again if it did.
    std::vector<std::string> commands;
    // A window already fetched from the scratchpad by other means skips this, as the command would
    // hide it again.
    if (found->inScratchpad) {
        commands.emplace_back("scratchpad show");
    }
    commands.emplace_back("floating disable");
    const bool above = wish.above.value_or(false);
    // A window that was tiled and is not kept on top gets "scratchpad show, floating disable,
    // focus". One kept on top must float again, whatever it did before.
    if (wish.floatingBeforeMinimise || above) {
        commands.emplace_back("floating enable");
    }
    if (above) {
        commands.emplace_back("sticky enable");
    }
    commands.emplace_back("focus");
    run(found->id, joined(commands));
}

}  // namespace tapvane::platform::sway
