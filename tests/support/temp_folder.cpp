/*
 * Creates a uniquely named folder under the system temp directory and gives a test file helpers
 * inside it. The constructor settles on a name and fills folder_, the native path, and root_, its
 * UTF-8 text. The helpers turn a UTF-8 name into a path through native(), so relative names
 * resolve against folder_. The destructor removes the whole tree.
 */
#include "support/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace tapvane::test {

namespace fs = std::filesystem;

namespace {

// Going through u8string makes the path library read the bytes as UTF-8 instead of in the
// platform's narrow encoding.
fs::path fromUtf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string toUtf8(const fs::path& p) {
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

std::string uniqueSuffix() {
    // Test binaries run in parallel as separate processes, so a counter alone would collide;
    // mix in entropy from the system.
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    const unsigned long long bits =
        (static_cast<unsigned long long>(device()) << 32) ^ device() ^ (counter++ * 0x9E3779B9u);
    static const char digits[] = "0123456789abcdef";
    std::string suffix;
    // Each hex digit takes four bits, lowest first: i = 0 uses bits 0 to 3, i = 15 uses bits 60 to
    // 63.
    for (int i = 0; i < 16; ++i) {
        suffix.push_back(digits[(bits >> (i * 4)) & 0xF]);
    }
    return suffix;
}

}  // namespace

TempFolder::TempFolder() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) {
        throw std::runtime_error("no temp directory: " + ec.message());
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("tapvane-test-" + uniqueSuffix());
        // A name already taken returns false with ec clear, a refusal returns false with ec set;
        // both go on to a new suffix.
        if (fs::create_directory(candidate, ec)) {
            folder_ = std::move(candidate);
            root_ = toUtf8(folder_);
            return;
        }
    }
    throw std::runtime_error("cannot create a temp folder: " + ec.message());
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(folder_, ec);
}

fs::path TempFolder::native(std::string_view name) const {
    // Appending an empty path would leave a trailing separator, so an empty name returns the
    // folder itself.
    return name.empty() ? folder_ : folder_ / fromUtf8(name);
}

std::string TempFolder::path(std::string_view name) const {
    return toUtf8(native(name));
}

void TempFolder::write(std::string_view name, std::string_view bytes) const {
    const fs::path file = native(name);
    std::error_code ec;
    // ec is not looked at here: without the parent folder the open below fails, and the check
    // after close() reports it.
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only at that point still shows in the
    // stream state tested next.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + toUtf8(file));
    }
}

std::string TempFolder::read(std::string_view name) const {
    const fs::path file = native(name);
    // Opened at its end, the file gives its size through tellg(), before the seek back to the
    // start.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    std::string bytes;
    if (in) {
        bytes.resize(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (!in) {
        throw std::runtime_error("cannot read " + toUtf8(file));
    }
    return bytes;
}

bool TempFolder::exists(std::string_view name) const {
    std::error_code ec;
    return fs::exists(native(name), ec);
}

void TempFolder::makeFolder(std::string_view name) const {
    std::error_code ec;
    fs::create_directories(native(name), ec);
    if (ec) {
        throw std::runtime_error("cannot create folder " + path(name) + ": " + ec.message());
    }
}

std::vector<std::string> TempFolder::entries(std::string_view name) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(native(name), ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(toUtf8(it->path().filename()));
    }
    if (ec) {
        throw std::runtime_error("cannot list " + path(name) + ": " + ec.message());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tapvane::test
