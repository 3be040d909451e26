/*
 * Maps chords to GSettings entries and back. A chord's token ends up both in the entry's settings
 * path and in its command, so the path alone is enough to recover the chord. Writing picks out
 * this owner's entries by path prefix, stores the wanted ones, then the list, then clears the
 * leftovers; reading back parses the listed paths. Both start with the schema check, because GLib
 * aborts the program when a GSettings object is created for a schema that is not installed.
 */
#include "platform/gnome/gnome_keybindings.h"

#include <gio/gio.h>

#include <algorithm>
#include <charconv>

#include "platform/sway/sway_keys.h"

namespace tapvane::platform::gnome {

namespace {

constexpr char kListSchema[] = "org.gnome.settings-daemon.plugins.media-keys";
constexpr char kEntrySchema[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr char kListKey[] = "custom-keybindings";
constexpr char kBase[] = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

// Owns a GObject reference.
template <class T>
struct Ref {
    T* p = nullptr;
    explicit Ref(T* object) : p(object) {}
    ~Ref() {
        if (p != nullptr) {
            g_object_unref(p);
        }
    }
    // A copy would release the same reference twice.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
};

std::vector<std::string> readList(GSettings* settings) {
    std::vector<std::string> out;
    // The call returns a newly allocated array, so the strings are copied out before g_strfreev
    // releases it.
    gchar** paths = g_settings_get_strv(settings, kListKey);
    for (gchar** p = paths; p != nullptr && *p != nullptr; ++p) {
        out.emplace_back(*p);
    }
    g_strfreev(paths);
    return out;
}

bool writeList(GSettings* settings, const std::vector<std::string>& list) {
    // Holds only borrowed pointers, so the list must stay unchanged until the call below; the null
    // added last marks the end of the array.
    std::vector<const gchar*> items;
    for (const std::string& path : list) {
        items.push_back(path.c_str());
    }
    items.push_back(nullptr);
    return g_settings_set_strv(settings, kListKey, items.data()) != FALSE;
}

}  // namespace

std::string pressToken(const Chord& chord) {
    std::string token = std::to_string(chord.vk);
    if (chord.ctrl || chord.shift) {
        token += ':';
        token += chord.ctrl ? "c" : "";
        token += chord.shift ? "s" : "";
    }
    return token;
}

std::optional<Chord> chordOfToken(std::string_view token) {
    const std::size_t colon = token.find(':');
    const std::string_view key = token.substr(0, colon);
    Chord chord;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), chord.vk);
    // The whole key part must be a number from 1 to 255: "65x" stops before its end, "-5" parses
    // but is out of range, and a number too large for the type sets the error.
    if (key.empty() || error != std::errc() || end != key.data() + key.size() || chord.vk <= 0 ||
        chord.vk > 255) {
        return std::nullopt;
    }
    if (colon != std::string_view::npos) {
        const std::string_view mods = token.substr(colon + 1);
        // Only the three spellings pressToken can produce pass, so "114:" and "114:sc" are
        // refused.
        if (mods != "c" && mods != "s" && mods != "cs") {
            return std::nullopt;
        }
        chord.ctrl = mods.find('c') != std::string_view::npos;
        chord.shift = mods.find('s') != std::string_view::npos;
    }
    return chord;
}

std::string accelerator(const Chord& chord) {
    const std::string key = sway::xkbKeyName(chord.vk);
    if (key.empty()) {
        return {};
    }
    return std::string(chord.ctrl ? "<Control>" : "") + (chord.shift ? "<Shift>" : "") + key;
}

std::string pressCommand(const std::string& program, const Chord& chord) {
    // In single quotes everything is itself but the quote, which ends the quoting, is given as
    // \' and starts it again.
    std::string quoted = "'";
    for (const char c : program) {
        // The path /opt/it's comes out as '/opt/it'\''s'.
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += "'";
    return quoted + " --press " + pressToken(chord);
}

CustomKeybindings::CustomKeybindings(std::string program, std::string owner)
    : program_(std::move(program)), owner_(std::move(owner)) {}

bool CustomKeybindings::available() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) {
        return false;
    }
    bool all = true;
    for (const char* id : {kListSchema, kEntrySchema}) {
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
        if (schema == nullptr) {
            all = false;
            continue;
        }
        // Reading a key its schema lacks aborts just as a missing schema does, so the list key is
        // checked as well.
        all = all &&
              (std::string_view(id) != kListSchema || g_settings_schema_has_key(schema, kListKey));
        g_settings_schema_unref(schema);
    }
    return all;
}

std::string CustomKeybindings::entryPath(const Chord& chord) const {
    std::string token = pressToken(chord);
    // Ctrl+F3 has the token 114:c and a path ending in 114-c/. The reading side swaps the
    // characters back, so the two must change together.
    std::replace(token.begin(), token.end(), ':', '-');
    return std::string(kBase) + "tapvanix-" + owner_ + "-" + token + "/";
}

std::vector<Chord> CustomKeybindings::current() const {
    std::vector<Chord> chords;
    if (!available()) {
        return chords;
    }
    Ref<GSettings> list(g_settings_new(kListSchema));
    const std::string prefix = std::string(kBase) + "tapvanix-" + owner_ + "-";
    for (const std::string& path : readList(list.p)) {
        // The prefix ends in '-', so a path equal to it fails the slash test and the length
        // computed below cannot wrap around.
        if (path.compare(0, prefix.size(), prefix) != 0 || path.back() != '/') {
            continue;
        }
        std::string token = path.substr(prefix.size(), path.size() - prefix.size() - 1);
        std::replace(token.begin(), token.end(), '-', ':');
        if (const std::optional<Chord> chord = chordOfToken(token)) {
            chords.push_back(*chord);
        }
    }
    std::sort(chords.begin(), chords.end());
    return chords;
}

bool CustomKeybindings::set(const std::vector<Chord>& chords) {
    problem_.clear();
    if (!available()) {
        problem_ = "GNOME's keyboard shortcut settings are not installed";
        return false;
    }
    std::vector<Chord> wanted;
    for (const Chord& c : chords) {
        // A chord without an accelerator is left out without counting as a failure.
        if (!accelerator(c).empty()) {
            wanted.push_back(c);
        }
    }
    // A chord given twice gets one entry, and the same chords in another order give the same list,
    // which the comparison with the old list relies on.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

    Ref<GSettings> list(g_settings_new(kListSchema));
    const std::vector<std::string> before = readList(list.p);
    const std::string prefix = std::string(kBase) + "tapvanix-" + owner_ + "-";
    std::vector<std::string> after;
    std::vector<std::string> dropped;
    // This owner's entries all start in dropped and are taken out again below if still wanted.
    // With a user's entry, 65 and 114-c listed and only 114:c wanted, after becomes the user's
    // entry and 114-c, and dropped keeps 65.
    for (const std::string& path : before) {
        (path.compare(0, prefix.size(), prefix) == 0 ? dropped : after).push_back(path);
    }
    bool ok = true;
    // The entries are complete before the list names them, so the settings daemon never binds
    // half an entry.
    for (const Chord& c : wanted) {
        const std::string path = entryPath(c);
        Ref<GSettings> entry(g_settings_new_with_path(kEntrySchema, path.c_str()));
        const std::string name = "Tapvanix " + sway::keyCombo(c);
        const std::string command = pressCommand(program_, c);
        const std::string binding = accelerator(c);
        // The write stands before "&& ok" so that it runs even when an earlier one failed; the
        // other way round, one refusal would skip the rest.
        ok = g_settings_set_string(entry.p, "name", name.c_str()) && ok;
        ok = g_settings_set_string(entry.p, "command", command.c_str()) && ok;
        ok = g_settings_set_string(entry.p, "binding", binding.c_str()) && ok;
        after.push_back(path);
        dropped.erase(std::remove(dropped.begin(), dropped.end(), path), dropped.end());
    }
    if (after != before) {
        ok = writeList(list.p, after) && ok;
    }
    // Entries no longer listed are cleared after the list lets go of them.
    for (const std::string& path : dropped) {
        Ref<GSettings> entry(g_settings_new_with_path(kEntrySchema, path.c_str()));
        for (const char* key : {"name", "command", "binding"}) {
            g_settings_reset(entry.p, key);
        }
    }
    // GSettings passes writes on asynchronously; without this wait, a program that ends right
    // after the call could lose them.
    g_settings_sync();
    if (!ok) {
        problem_ = "GNOME's keyboard shortcut settings could not be written";
    }
    return ok;
}

}  // namespace tapvane::platform::gnome
