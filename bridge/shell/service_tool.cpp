/*
 * Carries out technician operations named by a word. `Shapes` gives each name its argument count
 * and says whether it needs `--yes`. `CheckServiceOperation` must pass before
 * `RunServiceOperation`, because the run reads `op.args[0]` up to `op.args[4]` without checking
 * their count. Each run builds the presenter of the matching service screen and calls `Load`. It
 * then fills the form's fields, calls the same click methods its buttons call, and prints the form
 * fields those methods left. The exit status is 0 or 1.
 */
#include "shell/service_tool.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "command/codes.h"
#include "command/queries.h"
#include "core/datetime.h"
#include "core/log.h"
#include "core/text_codec.h"
#include "exchange/reports.h"
#include "service/cash_drawer.h"
#include "service/fiscal_elements.h"
#include "service/periodic_report.h"
#include "service/printer_utilities.h"

namespace veltar {

namespace {

// Both bounds are inclusive and compared with `op.args.size()`.
struct OperationShape {
    std::size_t minArgs;
    std::size_t maxArgs;
    bool writes;  // changes the printer or the shop's files: needs --yes
};

// Built once, on the first call. A name missing from it is refused as unknown.
const std::map<std::string, OperationShape>& Shapes() {
    static const std::map<std::string, OperationShape> shapes = {
        {"vat", {0, 0, false}},          {"vat-write", {4, 4, true}},
        {"clock", {0, 0, false}},        {"clock-set", {0, 0, true}},
        {"identity", {0, 0, false}},     {"pos", {1, 1, true}},
        {"lines", {0, 0, false}},        {"lines-write", {5, 5, true}},
        {"periodic-report", {2, 2, false}},
        {"x-report", {0, 0, false}},     {"z-report", {0, 0, true}},
        {"drawer", {0, 0, false}},
    };
    return shapes;
}

// "dd.mm.yyyy" into the report screen's three boxes.
bool SplitDate(const std::string& text, std::string& day, std::string& month, std::string& year) {
    // Only the length and the two dot positions are checked, so "ab.cd.efgh" splits into "ab",
    // "cd" and "efgh". The screen's own checks judge the digits.
    if (text.size() != 10 || text[2] != '.' || text[5] != '.') return false;
    day = text.substr(0, 2);
    month = text.substr(3, 2);
    year = text.substr(6, 4);
    return true;
}

std::string Utf8(const std::string& cp1250) { return Cp1250ToUtf8(cp1250); }

}  // namespace

const char* ServiceOperationsHelp() {
    return "  vat                         the printer's four VAT rates\n"
           "  vat-write A B C D --yes     writes the four VAT rates (only after the day-end report),\n"
           "                              then reads them back\n"
           "  clock                       the printer's date and time\n"
           "  clock-set --yes             sets the printer's clock from the system's\n"
           "  identity                    fiscal series, company name, address, fiscal code\n"
           "  pos N --yes                 the POS number (Conf.ini and the printer)\n"
           "  lines                       the receipt's header and footer lines (GENERALE.TXT)\n"
           "  lines-write H1 H2 H3 F1 F2 --yes\n"
           "                              writes the five lines\n"
           "  periodic-report FROM TO [--detailed]\n"
           "                              the fiscal memory report, days as dd.mm.yyyy\n"
           "  x-report                    the interim report\n"
           "  z-report --yes              the day-end report (closes the fiscal day)\n"
           "  drawer                      the drawer sums: in the drawer, put in, taken out\n";
}

std::string CheckServiceOperation(const ServiceOperation& op) {
    const auto it = Shapes().find(op.name);
    // The checks run in a fixed order: name, argument count, `--yes`, then the date form, and only
    // the first failure's text comes back. For example, "z-report" with no `--yes` gets the
    // confirmation message.
    if (it == Shapes().end()) return "operatie necunoscuta: " + op.name;
    if (op.args.size() < it->second.minArgs || op.args.size() > it->second.maxArgs) {
        return op.name + ": numar gresit de argumente";
    }
    if (it->second.writes && !op.yes) {
        return op.name + " schimba imprimanta sau fisierele magazinului: confirmati cu --yes";
    }
    if (op.name == "periodic-report") {
        std::string d, m, y;
        // The split parts are thrown away here; only whether both texts split matters.
        if (!SplitDate(op.args[0], d, m, y) || !SplitDate(op.args[1], d, m, y)) {
            return "periodic-report: datele se scriu zz.ll.aaaa";
        }
    }
    return {};
}

int RunServiceOperation(Context& ctx, const ServiceOperation& op, std::ostream& out) {
    const std::string& name = op.name;
    if (name == "vat" || name == "vat-write") {
        CfgElemFisc screen(ctx);
        screen.Load();
        FiscalElementsForm& form = screen.form();
        if (name == "vat-write") {
            for (std::size_t k = 0; k < 4; ++k) form.TVA[k] = op.args[k];
            // The asked rates are copied because `form.TVA` is emptied and refilled by the
            // read-back below.
            const std::array<std::string, 4> asked = form.TVA;
            screen.ScrieCoteClick();
            // Read back: the printer's own rates decide, not what was sent.
            form.TVA = {};
            screen.CitesteCoteClick();
            out << "Cote TVA in imprimanta: " << form.TVA[0] << " " << form.TVA[1] << " "
                << form.TVA[2] << " " << form.TVA[3] << "\n";
            for (std::size_t k = 0; k < 4; ++k) {
                // The screen's reading of a box: a leading number, two decimals.
                char expected[16];
                // The result is formatted like the screen's reading of a box. "19" becomes
                // "19.00", "9.5x" becomes "9.50", and text with no leading number becomes "0.00".
                // Any rate that differs from the printer's text gives status 1.
                std::snprintf(expected, sizeof expected, "%.2f", std::strtod(asked[k].c_str(), nullptr));
                if (form.TVA[k] != expected) {
                    out << "Cotele TVA nu au fost scrise.\n";
                    return 1;
                }
            }
            out << "Cotele TVA au fost scrise.\n";
            return 0;
        }
        screen.CitesteCoteClick();
        // An empty first rate means the read produced nothing.
        if (form.TVA[0].empty()) return 1;
        out << "Cote TVA: " << form.TVA[0] << " " << form.TVA[1] << " " << form.TVA[2] << " "
            << form.TVA[3] << "\n";
        return 0;
    }
    if (name == "identity") {
        CfgElemFisc screen(ctx);
        screen.Load();
        screen.CitesteSerieFClick();
        screen.CitesteDenFClick();
        screen.CitesteAdrFClick();
        screen.CitesteCodFClick();
        const FiscalElementsForm& f = screen.form();
        out << "Serie fiscala: " << Utf8(f.Seriefiscala) << "\nDenumire firma: " << Utf8(f.DenFirma)
            << "\nAdresa firma: " << Utf8(f.AdresaFirma) << "\nCod fiscal: " << Utf8(f.CodFisc) << "\n";
        // The status is 1 only when both the series and the fiscal code came back empty.
        return f.Seriefiscala.empty() && f.CodFisc.empty() ? 1 : 0;
    }
    if (name == "clock" || name == "clock-set" || name == "pos" || name == "lines" ||
        name == "lines-write") {
        UtilitareImprimanta screen(ctx);
        screen.Load();
        PrinterUtilitiesForm& form = screen.form();
        if (name == "clock-set") {
            const DateTime now = ctx.services.clock.now();
            // The fields are filled in the order seconds, minutes, hour, day, month, year. They
            // carry no leading zero, so 5 seconds is sent as "5".
            form.Ora = {std::to_string(now.second), std::to_string(now.minute),
                        std::to_string(now.hour),   std::to_string(now.day),
                        std::to_string(now.month),  std::to_string(now.year)};
            screen.ScrieDataOraButClick();
        }
        if (name == "clock" || name == "clock-set") {
            // Cleared first, so a read that fills nothing is caught by the empty check below.
            form.DataOra.clear();
            screen.CitesteDataOraClick();
            if (form.DataOra.empty()) return 1;
            out << "Data/ora imprimantei: " << form.DataOra << "\n";
            return 0;
        }
        if (name == "pos") {
            form.NumarPOS = op.args[0];
            screen.ScrieNrPOSBUTClick();
            out << "Numar POS: " << form.NumarPOS << "\n";
            // The status comes from the result code the last printer command left in
            // `ctx.command`.
            return ctx.command.RezultatComanda == library_result::kOk ? 0 : 1;
        }
        if (name == "lines-write") {
            for (std::size_t k = 0; k < kHeaderFooterLineCount; ++k) form.lines[k] = op.args[k];
            screen.ScrieClick();
        }
        // Both "lines" and "lines-write" end here. After a write, the printed lines are the form's
        // lines as the write left them.
        for (const std::string& line : form.lines) out << Utf8(line) << "\n";
        return 0;
    }
    if (name == "periodic-report") {
        RapPer screen(ctx);
        screen.Load();
        PeriodicReportForm& form = screen.form();
        // `Data[0]` to `Data[2]` hold the first day and `Data[3]` to `Data[5]` the second. The
        // split results are not checked again, because `CheckServiceOperation` has already
        // accepted both texts.
        SplitDate(op.args[0], form.Data[0], form.Data[1], form.Data[2]);
        SplitDate(op.args[1], form.Data[3], form.Data[4], form.Data[5]);
        form.Detaliat = op.detailed;
        screen.ExecButClick();
        return ctx.command.RezultatComanda == library_result::kOk ? 0 : 1;
    }
    if (name == "x-report") {
        int32_t printer = 0;
        std::string response;
        if (!fctFunctia33(ctx, printer, "F", response)) {
            // On a refusal, the response text is printed in place of the success line.
            out << Utf8(response) << "\n";
            return 1;
        }
        out << "Raportul X a fost tiparit.\n";
        return 0;
    }
    if (name == "z-report") {
        // As RAPZ.TXT runs it: a sale in progress settled first, the archive
        // in Rap and RSPRAPZ.TXT.
        int32_t printer = 0;
        std::string notDone;
        // On failure, `notDone` holds the reason, which is printed after conversion.
        if (!RunDayEndReport(ctx, printer, notDone)) {
            out << "Raportul Z nu s-a executat: " << Utf8(notDone) << "\n";
            return 1;
        }
        out << "Raportul Z a fost tiparit.\n";
        return 0;
    }
    if (name == "drawer") {
        SumaSertar screen(ctx);
        screen.Load();
        screen.ExecutaButClick();
        const CashDrawerForm& f = screen.form();
        // An empty "put in" sum is taken as a run that filled nothing.
        if (f.SIntr.empty()) return 1;
        out << "Existent: " << f.SExist << "\nIntrat: " << f.SIntr << "\nIesit: " << f.SIes << "\n";
        return 0;
    }
    // Reached only by a name none of the branches above handles, such as one that was never
    // checked.
    return 1;
}

}  // namespace veltar
