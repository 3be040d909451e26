#pragma once

// Pieces of the Windows backend shared between its source files; not for the front end.

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "model/key_sequence.h"
#include "platform/platform.h"

namespace tapvane::platform::win32 {

// UTF-8 to UTF-16 and back. Bytes that are not UTF-8 become U+FFFD, as Windows converts them.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// The input events that type `strokes`: per stroke the modifiers go down, the key goes down and
// up, the modifiers go up again.
std::vector<INPUT> keyInputs(const std::vector<KeyStroke>& strokes);

// Opens `url` in the browser when it is a web address (isWebAddress).
bool openWebAddress(const std::string& url);

// The user's Desktop or Startup folder, UTF-8, created when missing; empty when Windows has
// none to give.
std::string knownFolder(ShortcutPlace place);
// Writes the shortcut `name` (".lnk" added unless given) in `folder`, starting `target` in
// the target's own folder.
bool writeShortcut(const std::string& folder, const std::string& name, const std::string& target);

// Replaces the clipboard's content by `text` as Unicode text, with `owner` as its owner.
bool putClipboardText(HWND owner, const std::string& text);

// One GET on the calling thread, every phase (name lookup, connection, sending, waiting for the
// answer) limited to timeoutMs. Takes as long as the network does: run it on a worker thread.
HttpResult fetchUrl(const std::string& url, int timeoutMs);

// Makes sure COM is usable on the calling thread for as long as the object lives.
class ComScope {
  public:
    ComScope();
    ~ComScope();
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    bool usable() const { return usable_; }

  private:
    bool usable_ = false;
    bool uninitialize_ = false;
};

}  // namespace tapvane::platform::win32
