/*
 * Converts text between UTF-8 and code page 1250 one character at a time, so the characters that
 * do not fit can be named instead of the whole text just failing. A hand-written decoder splits
 * and checks the UTF-8. Each non-ASCII character is re-encoded alone and passed through one iconv
 * descriptor, and its result counts only when it is a single byte. The Romanian comma-below
 * letters are swapped for their cedilla forms before that. The reverse direction goes byte by
 * byte, and RefusalText turns the collected refusals into one message.
 */
#include "code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace veltar::client {
namespace {

// One UTF-8 sequence starting at i: its length, or 0 when malformed.
std::size_t SequenceLength(const std::string& s, std::size_t i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n;
    if (c < 0x80) { cp = c; return 1; }
    if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; }
    else return 0;
    // A lead byte that promises more bytes than remain makes the sequence malformed, so the loop
    // below never reads past the end.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed by sequence length: the two bytes C1 81 decode to 0x41, below kMin[2] =
    // 0x80, so they are an overlong form and refused.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// One character through iconv; empty when the code page has no byte for it.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
        }
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool convert(const std::string& in, std::string& out) {
        // Null buffers reset the descriptor's state, so a character that failed before leaves
        // nothing behind for this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // Four bytes per input byte plus eight is reserved; the unused tail is cut off after the
        // call by subtracting what iconv left unwritten.
        out.assign(in.size() * 4 + 8, '\0');
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char* dst = out.data();
        std::size_t dstLeft = out.size();
        // A character with no byte in the target code page makes iconv return -1, reported as
        // false.
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) return false;
        out.resize(out.size() - dstLeft);
        return true;
    }

private:
    iconv_t cd_;
};

// Takes only code points that SequenceLength has already checked; for example U+015F gives 0xC5
// 0x9F.
std::string EncodeUtf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

}  // namespace

bool IsValidUtf8(const std::string& text) {
    char32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = SequenceLength(text, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

Cp1250Text Utf8ToCp1250(const std::string& utf8) {
    Cp1250Text result;
    // One descriptor serves the whole text; the constructor throws when iconv cannot open this
    // pair of encodings.
    Converter converter("CP1250", "UTF-8");
    std::string piece;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        const std::size_t n = SequenceLength(utf8, i, cp);
        if (n == 0) {
            result.invalidUtf8 = true;
            // Malformed input stops the conversion at once; whatever bytes and refusals were
            // gathered stay in result, but ok() is false.
            return result;
        }
        i += n;
        // ASCII is the same in both encodings and is copied straight.
        if (cp < 0x80) {
            result.bytes += static_cast<char>(cp);
            continue;
        }
        switch (cp) {
            case 0x0218: cp = 0x015E; break;  // Ș -> Ş
            case 0x0219: cp = 0x015F; break;  // ș -> ş
            case 0x021A: cp = 0x0162; break;  // Ț -> Ţ
            case 0x021B: cp = 0x0163; break;  // ț -> ţ
            default: break;
        }
        const std::string character = EncodeUtf8(cp);
        // Requiring exactly one byte keeps any multi-byte or empty iconv output out of the result.
        if (converter.convert(character, piece) && piece.size() == 1) {
            result.bytes += piece;
        } else {
            // i has already moved past the character, so i - n is its start; the refusal quotes
            // the input's own bytes.
            const std::string original = utf8.substr(i - n, n);
            bool known = false;
            // A linear scan keeps each refused character once, in order of first appearance.
            for (const auto& r : result.refused) known = known || r == original;
            if (!known) result.refused.push_back(original);
        }
    }
    return result;
}

std::string Cp1250ToUtf8(const std::string& bytes) {
    Converter converter("UTF-8", "CP1250");
    std::string out, piece;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80) {
            out += c;
        } else if (converter.convert(std::string(1, c), piece)) {
            out += piece;
        } else {
            // A byte iconv cannot convert becomes the UTF-8 form of U+FFFD.
            out += "\xEF\xBF\xBD";
        }
    }
    return out;
}

std::string RefusalText(const Cp1250Text& text) {
    if (text.invalidUtf8) return "the text is not valid UTF-8";
    std::string names;
    for (const auto& r : text.refused) {
        char32_t cp = 0;
        // Each refused entry is one valid sequence, so decoding from 0 yields its code point.
        SequenceLength(r, 0, cp);
        char code[16];
        // %04X pads to at least four hex digits: 0x3A9 prints U+03A9 and 0x1F600 prints U+1F600.
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
        if (!names.empty()) names += ", ";
        names += "'" + r + "' (" + code + ")";
    }
    return "code page 1250 cannot hold " + names;
}

}  // namespace veltar::client
