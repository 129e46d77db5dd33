// The sale the recovery tests fault: description lines, a line split into
// several sale commands, a markup, a discount and two payments besides cash,
// so that every kind of step a receipt has can be interrupted.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "exchange/request_files.h"
#include "exchange/sale_record.h"
#include "fpsim/printer.h"

namespace veltar::testing {

inline const char* const kRecoverySale =
    "PAINE\t2\t3\tA\t\r\n"
    "APA\t45000\t1\tB\t-10\t\r\n"
    "%\t,\t5\tA\t\r\n"
    "LAPTE\t1\t10\tB\t\r\n"
    "%\t:\t-2\tB\t\r\n"
    "$\tC\t20000\tN\t10000\t\r\n";
inline const char* const kRecoveryDescription = "RAND 1\r\nRAND 2\r\n";

// What a closed receipt holds, without its number and times: two receipts
// of the same sale compare equal.
inline std::string ReceiptContent(const fpsim::ClosedReceipt& r) {
    std::ostringstream out;
    for (const auto& l : r.lines) {
        out << "L " << l.name << ' ' << l.group << ' ' << l.quantityMillionths << ' '
            << l.unitPrice << ' ' << l.negative << ' ' << l.percentHundredths << ' ' << l.value
            << '\n';
    }
    for (const auto& a : r.adjustments) {
        out << "A " << a.group << ' ' << a.percentage << ' ' << a.amountOrHundredths << ' '
            << a.value << '\n';
    }
    for (const auto& p : r.payments) out << "P " << p.mode << ' ' << p.amount << '\n';
    return out.str();
}

// Empty when the sale ended as it must: the printer holds exactly one
// receipt, with the reference's content, none is left open, BON.TXT in the
// bridge directory holds its number, and the request, its description and
// the sale record are gone. Otherwise what is wrong.
inline std::string WrongWithSale(const fpsim::Printer& printer, const std::string& reference,
                                 const std::filesystem::path& bridge) {
    std::string wrong;
    const auto closed = printer.closedReceipts();
    if (closed.size() != 1) {
        wrong += std::to_string(closed.size()) + " receipts; ";
    } else {
        if (ReceiptContent(closed[0]) != reference) {
            wrong += "receipt differs:\n" + ReceiptContent(closed[0]);
        }
        std::ifstream in(bridge / response_file::kReceiptNumber, std::ios::binary);
        const std::string answer{std::istreambuf_iterator<char>(in), {}};
        if (answer != " " + std::to_string(closed[0].number) + "\t\r\n") {
            wrong += "BON.TXT '" + answer + "'; ";
        }
    }
    if (printer.state().openReceipt) wrong += "a receipt is left open; ";
    for (const char* name : {request_file::kSale, request_file::kDescription, kSaleRecordFile}) {
        if (std::filesystem::exists(bridge / name)) wrong += std::string(name) + " is left; ";
    }
    return wrong;
}

}  // namespace veltar::testing
