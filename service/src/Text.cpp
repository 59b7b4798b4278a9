#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace radirivo::service {

bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len = 0;
        unsigned cp = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += len;
    }
    return true;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

// One iconv conversion per thread: a descriptor keeps state and is not shared.
class GbkEncoder {
public:
    GbkEncoder() : cd_(iconv_open("GBK", "UTF-8")) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv cannot convert UTF-8 to GBK");
    }
    ~GbkEncoder() { iconv_close(cd_); }
    GbkEncoder(const GbkEncoder &) = delete;
    GbkEncoder &operator=(const GbkEncoder &) = delete;

    std::string encode(std::string_view utf8) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        out.reserve(utf8.size());
        char *in = const_cast<char *>(utf8.data());
        size_t inLeft = utf8.size();
        char buf[512];
        while (inLeft > 0) {
            char *o = buf;
            size_t oLeft = sizeof buf;
            const size_t r = iconv(cd_, &in, &inLeft, &o, &oLeft);
            out.append(buf, static_cast<size_t>(o - buf));
            if (r != static_cast<size_t>(-1) || errno == E2BIG)
                continue;
            // A character GBK has no bytes for: skip its UTF-8 sequence.
            const auto lead = static_cast<unsigned char>(*in);
            const size_t len = std::min<size_t>(inLeft, lead >= 0xF0   ? 4
                                                        : lead >= 0xE0 ? 3
                                                        : lead >= 0xC0 ? 2
                                                                       : 1);
            if (std::string_view(in, len) != "\xEF\xBB\xBF")
                out += '?';
            in += len;
            inLeft -= len;
        }
        return out;
    }

private:
    iconv_t cd_;
};

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

std::string toGbk(std::string_view utf8) {
    thread_local GbkEncoder encoder;
    return encoder.encode(utf8);
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<QueryParams> QueryParams::parse(std::string_view rawQuery, std::string *whyInvalid) {
    auto fail = [&](const char *why) -> std::optional<QueryParams> {
        if (whyInvalid)
            *whyInvalid = why;
        return std::nullopt;
    };
    QueryParams params;
    size_t start = 0;
    while (start <= rawQuery.size()) {
        size_t end = rawQuery.find('&', start);
        if (end == std::string_view::npos)
            end = rawQuery.size();
        const std::string_view pair = rawQuery.substr(start, end - start);
        start = end + 1;
        if (pair.empty())
            continue;
        const size_t eq = pair.find('=');
        const auto key = percentDecode(pair.substr(0, eq));
        const auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                                        : percentDecode(pair.substr(eq + 1));
        if (!key || !value)
            return fail("malformed percent escape");
        if (!isValidUtf8(*key) || !isValidUtf8(*value))
            return fail("not UTF-8");
        if (key->find('\0') != std::string::npos || value->find('\0') != std::string::npos)
            return fail("NUL byte");
        if (!params.values_.emplace(asciiLower(*key), *value).second)
            return fail("key given twice");
    }
    return params;
}

const std::string *QueryParams::find(std::string_view key) const {
    const auto it = values_.find(asciiLower(key));
    return it == values_.end() ? nullptr : &it->second;
}

} // namespace radirivo::service
