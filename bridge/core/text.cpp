/*
 * Helpers that work byte by byte and touch only ASCII blanks and letters, so code page 1250
 * letters pass unchanged.
 */
#include "core/text.h"

namespace veltar {

// Counts bytes: "ABC" at width 5 gives "ABC" and two blanks, and a longer text is cut to 5 bytes.
std::string FitToWidth(std::string_view text, std::size_t width) {
    std::string result(text.substr(0, width));
    result.resize(width, ' ');
    return result;
}

std::string TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::string UpperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace veltar
