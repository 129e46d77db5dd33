// Small text helpers every layer shares: fitting a line to the printer's
// width, trimming blanks, and the upper case that names and modes compare in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veltar {

// Width of a printed receipt text line and of the customer display.
inline constexpr std::size_t kTextLineWidth = 40;

// Cut to `width` characters, or padded with blanks to it.
std::string FitToWidth(std::string_view text, std::size_t width);
// Without blanks at either end.
std::string TrimBlanks(std::string_view text);
// ASCII letters in upper case, as request names and payment modes compare.
std::string UpperCase(std::string text);

}  // namespace veltar
