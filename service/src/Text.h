// Small text helpers of the web service: query parsing, UTF-8 checks, GBK, HTML escaping.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace radirivo::service {

bool isValidUtf8(std::string_view text);
std::string asciiLower(std::string_view text);
std::string htmlEscape(std::string_view text);

// The GBK bytes of UTF-8 text, as the desktop program's converter gives them: a
// character GBK has no bytes for becomes '?', and U+FEFF (a byte-order mark) is left
// out. The program hashes these bytes, so the two must agree.
std::string toGbk(std::string_view utf8);

// Percent-decodes one query component; '+' stands for a space as in HTML forms.
// Returns nothing for a malformed escape.
std::optional<std::string> percentDecode(std::string_view text);

// Query values by key. Keys compare without regard to ASCII case because the
// clients spell the same key differently on different endpoints ("Title", "TITLE").
class QueryParams {
public:
    // Parses the raw query text (without '?'). A malformed escape, a value that is
    // not UTF-8, a NUL byte or a key given twice makes the whole query invalid:
    // an ambiguous query is refused rather than guessed at.
    static std::optional<QueryParams> parse(std::string_view rawQuery, std::string *whyInvalid = nullptr);

    const std::string *find(std::string_view key) const;

private:
    std::map<std::string, std::string> values_;
};

} // namespace radirivo::service
