#include "storage/codepage_platform.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>

namespace tapvane::storage::detail {

namespace {

class Iconv {
  public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (usable()) {
            iconv_close(cd_);
        }
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool convert(std::string_view in, std::string& out) {
        if (!usable() || in.empty()) {
            return false;
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // iconv's input parameter is not const-qualified, but it never writes through it.
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char buffer[32];
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        // Any error (EILSEQ: not convertible, EINVAL: cut off, E2BIG: cannot be one
        // character) means the character has no conversion here.
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) ||
            srcLeft != 0 || dst == buffer) {
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        return true;
    }

  private:
    bool usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    iconv_t cd_;
};

// iconv descriptors carry conversion state, so each thread opens its own set once.
struct Converters {
    Iconv gbToUtf8{"UTF-8", "GB18030"};
    Iconv utf8To936{"CP936", "UTF-8"};
    Iconv utf8ToGb{"GB18030", "UTF-8"};
};

Converters& converters() {
    thread_local Converters instance;
    return instance;
}

}  // namespace

bool platformDecodeGb(std::string_view bytes, std::string& out) {
    return converters().gbToUtf8.convert(bytes, out);
}

bool platformEncode936(std::string_view oneChar, char32_t, std::string& out) {
    return converters().utf8To936.convert(oneChar, out);
}

bool platformEncodeGb(std::string_view oneChar, char32_t, std::string& out) {
    return converters().utf8ToGb.convert(oneChar, out);
}

}  // namespace tapvane::storage::detail
