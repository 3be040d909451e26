// Build step: writes UTF-8 text files from one folder into another in code page 936 with CR LF
// line ends, the form the program reads its help texts in. The texts are kept in UTF-8 in the
// source tree so they can be read and edited anywhere.
//
// The file names come from a list file (UTF-8, one name a line) rather than the command line,
// whose encoding of the Chinese names depends on the system. Exits non-zero, naming the file,
// when a text is not UTF-8 or cannot be read or written.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/utf8.h"
#include "storage/codepage.h"
#include "storage/files.h"

namespace {

using namespace tapvane;

// LF and lone CR become CR LF; CR LF stays.
std::string withCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

int convert(const std::string& from, const std::string& to) {
    std::optional<std::string> text = storage::readFile(from);
    if (!text) {
        std::fprintf(stderr, "encode_help: cannot read %s\n", from.c_str());
        return 1;
    }
    std::string_view body = *text;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        body.remove_prefix(3);
    }
    if (!decodeUtf8(body)) {
        std::fprintf(stderr, "encode_help: %s is not UTF-8 text\n", from.c_str());
        return 1;
    }
    if (!storage::writeFileAtomic(to, storage::encodeAnsi(withCrLf(body)))) {
        std::fprintf(stderr, "encode_help: cannot write %s\n", to.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

std::vector<std::string> namesIn(std::string_view list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        if (end > start) {
            names.emplace_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
    return names;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: encode_help LIST-FILE FROM-FOLDER TO-FOLDER\n");
        return 2;
    }
    const std::optional<std::string> list = storage::readFile(argv[1]);
    if (!list) {
        std::fprintf(stderr, "encode_help: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<std::string> names = namesIn(*list);
    if (names.empty()) {
        std::fprintf(stderr, "encode_help: %s names no file\n", argv[1]);
        return 1;
    }
    for (const std::string& name : names) {
        if (convert(storage::joinPath(argv[2], name), storage::joinPath(argv[3], name)) != 0) {
            return 1;
        }
    }
    return 0;
}
