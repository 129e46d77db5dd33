// The clients' readers of a caller's input: a JSON body of any kind, and a
// sale in the VANZARI.TXT format. Input: one byte choosing the kind and the
// printer's unit, then the body. Whatever the body, the reader must answer
// with files or with named errors, never both and never neither; and a
// native sale that passes the checks must read back from its own bytes into
// the same bytes, so what the bridge reads is what the caller meant.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "json_requests.h"
#include "requests.h"

namespace {

void Expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "==fuzz== %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace veltar::client;
    if (size == 0) return 0;
    const unsigned choice = data[0];
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const PrinterUnits units{(choice & 0x80) ? 10000 : 1};
    const Kind kinds[] = {Kind::Sale,    Kind::ReportX,  Kind::ReportZ,  Kind::Cash,
                          Kind::Display, Kind::Drawer,   Kind::Function, Kind::NonFiscal};
    const unsigned which = choice & 0x0F;
    if (which < 8) {
        const ParsedRequest parsed = ParseJsonRequest(kinds[which], body, units);
        Expect(parsed.files.has_value() != !parsed.errors.empty(), "files and errors together, or neither");
        for (const FieldError& e : parsed.errors) Expect(!e.field.empty() && !e.message.empty(), "an unnamed error");
        return 0;
    }
    std::vector<FieldError> errors;
    const TextEncoding encodings[] = {TextEncoding::Guess, TextEncoding::Utf8, TextEncoding::Cp1250,
                                      TextEncoding::Guess};
    const auto sale = ParseNativeSale(body, errors, encodings[(choice >> 4) & 3]);
    Expect(sale.has_value() == errors.empty(), "a sale and errors together, or neither");
    if (!sale) return 0;
    const Checked first = CheckSale(*sale, units);
    if (!first.files) return 0;
    std::vector<FieldError> again;
    // The bridge's file is code page 1250, whatever the caller wrote.
    const auto reread = ParseNativeSale(first.files->request, again, TextEncoding::Cp1250);
    Expect(reread.has_value(), "a checked sale does not read back");
    const Checked second = CheckSale(*reread, units);
    Expect(second.files && second.files->request == first.files->request, "a checked sale reads back otherwise");
    return 0;
}
