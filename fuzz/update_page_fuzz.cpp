// The update check: the input is the body of an update page.
//
//  - cutVersion finds a version exactly when the page has "VER=", never returns more than
//    the page holds, and ignores "<wbr>" tags placed anywhere in a version;
//  - every version text parseDottedVersion accepts keeps within its bounds, and its parts
//    written again with dots parse to the same parts;
//  - compareVersions is reflexive, antisymmetric and transitive over the versions found in the
//    page, and trailing zero parts do not count;
//  - evaluateUpdatePage agrees with the three.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "help/update_check.h"

namespace {

using namespace tapvane;

int sign(int v) {
    return (v > 0) - (v < 0);
}

std::string joined(const std::vector<long>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        out += (i ? "." : "") + std::to_string(parts[i]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(fuzz::asText(data, size));

    const auto cut = cutVersion(body);
    FUZZ_CHECK(cut.has_value() == (body.find("VER=") != std::string::npos),
               "a version is cut exactly when the page has VER=");
    if (cut) {
        FUZZ_CHECK(cut->size() <= body.size(), "the cut is never longer than the page");
    }

    // The page's bytes as a version text free of markers, then cut from a page that carries
    // it between "VER=" and "[`]" with "<wbr>" tags in it.
    std::string plain;
    for (const char c : body) {
        if (c != '<' && c != '[' && c != '=') {
            plain += c;
        }
    }
    std::string tagged;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if ((static_cast<unsigned char>(plain[i]) + i) % 3 == 0) {
            tagged += "<wbr>";
        }
        tagged += plain[i];
    }
    const auto plainCut = cutVersion("<p>VER=" + tagged + "<wbr>[`]VER=9.9</p>");
    FUZZ_CHECK(plainCut && *plainCut == plain, "the version between the markers, tags removed");

    // Versions: the page's lines and words, and the running one.
    std::vector<std::vector<long>> versions;
    std::vector<std::string> texts = {"1.1115.730", plain};
    std::size_t start = 0;
    for (std::size_t i = 0; i <= body.size(); ++i) {
        if (i == body.size() || body[i] == '\n' || body[i] == ' ' || body[i] == ',') {
            texts.push_back(body.substr(start, i - start));
            start = i + 1;
        }
    }
    for (const std::string& t : texts) {
        const auto v = parseDottedVersion(t);
        if (!v) {
            continue;
        }
        FUZZ_CHECK(!v->empty() && v->size() <= kMaxVersionParts, "a version's part count is bound");
        for (const long part : *v) {
            FUZZ_CHECK(part >= 0 && part <= 999999999, "a version's parts are bound");
        }
        const auto rewritten = parseDottedVersion(joined(*v));
        FUZZ_CHECK(rewritten && *rewritten == *v, "a version written again parses the same");
        if (versions.size() < 16) {
            versions.push_back(*v);
        }
    }

    for (const auto& a : versions) {
        FUZZ_CHECK(compareVersions(a, a) == 0, "compareVersions is reflexive");
        std::vector<long> padded = a;
        padded.push_back(0);
        FUZZ_CHECK(compareVersions(a, padded) == 0 && compareVersions(padded, a) == 0,
                   "trailing zero parts do not count");
        for (const auto& b : versions) {
            const int ab = sign(compareVersions(a, b));
            FUZZ_CHECK(ab == -sign(compareVersions(b, a)), "compareVersions is antisymmetric");
            for (const auto& c : versions) {
                const int bc = sign(compareVersions(b, c));
                if (ab <= 0 && bc <= 0) {
                    FUZZ_CHECK(compareVersions(a, c) <= 0, "compareVersions is transitive");
                }
                if (ab == 0 && bc == 0) {
                    FUZZ_CHECK(compareVersions(a, c) == 0, "equal versions are all equal");
                }
            }
        }
    }

    using Kind = UpdateCheckResult::Kind;
    const UpdateCheckResult r = evaluateUpdatePage(true, body, "1.1115.730");
    const auto latest = cut ? parseDottedVersion(*cut) : std::nullopt;
    if (!latest) {
        FUZZ_CHECK(r.kind == Kind::NoVersion, "no readable version is NoVersion");
    } else {
        const int order = compareVersions(*latest, {1, 1115, 730});
        FUZZ_CHECK(r.kind == (order > 0 ? Kind::Newer : order == 0 ? Kind::Current : Kind::Older),
                   "newer, the same or older exactly as the numbers compare");
        FUZZ_CHECK(r.latest == trimVersionText(*cut), "the version shown is the trimmed cut");
    }
    FUZZ_CHECK(evaluateUpdatePage(false, body, "1.1115.730").kind == Kind::Unreachable,
               "no page is Unreachable");
    return 0;
}
