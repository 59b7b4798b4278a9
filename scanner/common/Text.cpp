/*
 * Splits separator lists and compares text case-blind, folding both bytes of each pair through
 * sameLetter.
 */
#include "Text.h"

#include <algorithm>
#include <cctype>

namespace tarvesh::text {

namespace {

// Casting to unsigned char keeps bytes above 0x7F valid for std::tolower.
bool sameLetter(char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
}

} // namespace

std::vector<std::string> split(std::string_view list, char separator) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t end = list.find(separator, start);
        // With no separator left, npos as length takes the rest, so "a;" ends with an empty item
        // and "" gives one.
        items.emplace_back(list.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return items;
        start = end + 1;
    }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameLetter);
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(), sameLetter) != text.end();
}

} // namespace tarvesh::text
