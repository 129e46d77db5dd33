/*
 * Carries out a periodic fiscal report asked for by a one-line request file. The line holds
 * tab-separated start and end dates and an optional kind; these are checked and turned into the
 * printer's report payload. The printer's timeout is raised for the report and set back
 * afterwards, whatever happened. Every outcome ends the same way: the answer file gets "0" or "1",
 * a tab and a reason, and then the request file is deleted.
 */
#include "exchange/periodic_request.h"

#include <cstdio>

#include "command/codes.h"
#include "command/exchange.h"
#include "command/status.h"
#include "core/amount.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/text.h"
#include "exchange/request_files.h"

namespace veltar {

namespace {

constexpr char kDetailed = 'e';
constexpr char kSummary = 'c';

// The date must be exactly dd.mm.yyyy, ten characters with dots at positions 2 and 5. sscanf must
// convert exactly three numbers, so "01.02.2024" passes and "1.02.20245" fails on its dots.
std::optional<DateTime> ReadDate(const std::string& text) {
    int day = 0, month = 0, year = 0;
    char end = 0;
    if (text.size() != 10 ||
        std::sscanf(text.c_str(), "%2d.%2d.%4d%c", &day, &month, &year, &end) != 3 ||
        text[2] != '.' || text[5] != '.') {
        return std::nullopt;
    }
    DateTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    // The printer keeps two digits of a year and reads 30 to 99 as 1930 to 1999.
    if (year < 2000 || year > 2029 || !t.isValid()) return std::nullopt;
    return t;
}

// The answer first, then the request goes: when RAPPER.TXT disappears the
// answer is complete. Deleted whatever the printer said.
void WriteAnswer(Context& ctx, const std::string& line) {
    SkipOnFailure([&] { ReplaceResponseFile(ctx, kPeriodicReportAnswer, line + "\r\n"); });
    DeleteIfPresent(ctx, kPeriodicReportRequest);
}

}  // namespace

std::optional<PeriodicReportRequest> ParsePeriodicReportRequest(const std::string& line,
                                                                std::string& reason) {
    // Splits into at most three tab-separated fields; missing ones stay empty and anything after a
    // third tab is ignored. For example, "01.01.2024\t31.01.2024" leaves the kind empty, which
    // means a summary.
    std::string fields[3];
    std::size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        const std::size_t tab = line.find('\t', at);
        fields[k] = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
        if (tab == std::string::npos) {
            at = line.size();
            break;
        }
        at = tab + 1;
    }
    PeriodicReportRequest request;
    // The checks run in a fixed order (start, end, order, kind), and only the first failure's
    // reason is reported.
    const std::optional<DateTime> from = ReadDate(fields[0]);
    const std::optional<DateTime> to = ReadDate(fields[1]);
    if (!from) {
        reason = "Data de inceput nu este valida (zz.ll.aaaa)";
        return std::nullopt;
    }
    if (!to) {
        reason = "Data de sfarsit nu este valida (zz.ll.aaaa)";
        return std::nullopt;
    }
    if (*to < *from) {
        reason = "Data de sfarsit este inaintea datei de inceput";
        return std::nullopt;
    }
    if (fields[2] != "" && fields[2] != "D" && fields[2] != "S") {
        reason = "Tipul raportului trebuie sa fie D (detaliat) sau S (sumar)";
        return std::nullopt;
    }
    request.from = *from;
    request.to = *to;
    // Only "D" asks for a detailed report; an empty kind and "S" both give a summary.
    request.detailed = fields[2] == "D";
    return request;
}

void HandlePeriodicReport(Context& ctx) {
    const std::optional<std::string> found = FindRequestFile(ctx, kPeriodicReportRequest);
    if (!found) return;
    // A missing stamp or a file over 256 bytes leaves the line empty. The line then fails on its
    // start date and gets an error answer like any malformed request.
    const std::optional<FileStamp> stamp = ctx.services.files.stamp(*found);
    std::string line;
    // One short line; a larger file is not such a request.
    if (stamp && stamp->size <= 256) {
        const std::string bytes = ctx.services.files.readAll(*found);
        // Only the text before the first CR or LF is read.
        line = bytes.substr(0, bytes.find_first_of("\r\n"));
    }
    std::string reason;
    const std::optional<PeriodicReportRequest> request = ParsePeriodicReportRequest(line, reason);
    if (!request) {
        const std::string text = std::string("Fisierul ") + kPeriodicReportRequest + ": " + reason +
                                 ". Raportul nu s-a tiparit.";
        ScrieErrInFis(ctx, text);
        WriteAnswer(ctx, "1\t" + text);
        return;
    }
    // The same payload the periodic report screen sends: six packed dates
    // (the year's last two digits) and the kind.
    std::string payload;
    // Three bytes per date (day, month, the year's last two digits, so 2024 sends 24), then the
    // kind character: seven bytes in all.
    for (const DateTime& t : {request->from, request->to}) {
        payload += static_cast<char>(ToPackedBcd(t.day));
        payload += static_cast<char>(ToPackedBcd(t.month));
        payload += static_cast<char>(ToPackedBcd(t.year % 100));
    }
    payload += request->detailed ? kDetailed : kSummary;

    CommandState& state = ctx.command;
    KordalExports& kordal = ctx.services.kordal;
    const int32_t port = ctx.settings.ComPort;
    std::string response;
    bool printed = false;
    try {
        // The long timeout is set before the command because a report takes longer to print than
        // other commands.
        kordal.TimeOut60(port);
        state.ParametriComanda = payload;
        state.CodComanda = command_code::kPeriodicReport;
        ResetBuffers(state);
        state.RezultatComanda = kordal.RaportPeriodic(
            port, reinterpret_cast<const unsigned char*>(state.ParametriComanda.data()),
            state.BufRaspuns.data(), state.BufStare.data());
        // Only an accepted reply that JudgeAcceptedReply also approves counts as printed; an
        // exchange failure and a refusal each fill the response text instead.
        if (state.RezultatComanda == library_result::kOk) {
            int32_t printerIndex = 0;
            printed = JudgeAcceptedReply(ctx, printerIndex, response);
        } else if (IsExchangeFailure(state.RezultatComanda)) {
            ReportExchangeFailure(ctx, response, state.RezultatComanda);
        } else {
            response = "Imprimanta a refuzat cererea de raport";
        }
    } catch (const RuntimeError& failure) {
        // A thrown failure becomes the answer's reason rather than leaving the request file in
        // place.
        response = failure.description();
    }
    // A report that failed on the way must not leave every later command
    // waiting a minute for a printer that does not answer.
    SkipOnFailure([&] { kordal.TimeOut6(port); });
    // The request is answered "0" before the log line is written, so a failing log cannot turn a
    // printed report into an error.
    if (printed) {
        WriteAnswer(ctx, "0");
        SkipOnFailure([&] { ScrieLog(ctx, "Raport periodic din " + std::string(kPeriodicReportRequest) + " tiparit.", 0); });
        return;
    }
    // Every path that did not print ends here: the text goes through ScrieErrInFis and into the
    // answer after "1\t".
    const std::string text = "Raportul periodic nu s-a tiparit: " + TrimBlanks(response);
    ScrieErrInFis(ctx, text);
    WriteAnswer(ctx, "1\t" + text);
}

}  // namespace veltar
