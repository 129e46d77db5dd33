// Text between the callers (UTF-8) and the bridge's files (code page 1250).
#pragma once

#include <string>
#include <vector>

namespace veltar::client {

// The outcome of a conversion to code page 1250: the bytes, or the
// characters that code page 1250 cannot hold (each once, in order of
// appearance, as UTF-8), or a note that the input is not UTF-8 at all.
struct Cp1250Text {
    std::string bytes;
    std::vector<std::string> refused;
    bool invalidUtf8 = false;
    bool ok() const { return refused.empty() && !invalidUtf8; }
};

// UTF-8 to code page 1250. The Romanian letters s and t with a comma below
// (U+0218 to U+021B), which the code page lacks, become the same letters
// with a cedilla, which it has and which printers and tills have always used
// for them. Any other character that does not fit is refused, never replaced.
Cp1250Text Utf8ToCp1250(const std::string& utf8);

// Code page 1250 to UTF-8 (every byte has a character, so this cannot fail;
// the few unassigned bytes become U+FFFD).
std::string Cp1250ToUtf8(const std::string& bytes);

// The message for a refused conversion, naming the characters.
std::string RefusalText(const Cp1250Text& text);

bool IsValidUtf8(const std::string& text);

}  // namespace veltar::client
