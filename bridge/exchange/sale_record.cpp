/*
 * Turns the record of the sale in progress into text of key=value lines and back, and loads, saves
 * and removes it through ctx.services.files. FormatSaleRecord writes the keys that ParseSaleRecord
 * reads back; the phase and verdict names on both sides must stay the same strings. LoadSaleRecord
 * reports an unreadable record as no record, after logging it. RemoveSaleRecord swallows
 * RuntimeError failures, and when removal fails it overwrites the file with a default record.
 */
#include "exchange/sale_record.h"

#include <charconv>
#include <cstdio>
#include <map>

#include "core/failure.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/receipt_rules.h"

namespace veltar {

namespace {

// These names are the file's spelling of the phase and must match the comparisons in
// ParseSaleRecord; a value outside the enum falls through to "opening".
const char* PhaseName(SalePhase phase) {
    switch (phase) {
        case SalePhase::Opening: return "opening";
        case SalePhase::Open: return "open";
        case SalePhase::Paying: return "paying";
        case SalePhase::Closing: return "closing";
    }
    return "opening";
}

const char* VerdictName(SaleVerdict verdict) {
    switch (verdict) {
        case SaleVerdict::Unknown: return "unknown";
        case SaleVerdict::Closed: return "closed";
        case SaleVerdict::Cancelled: return "cancelled";
    }
    return "unknown";
}

// Succeeds only when the whole text is the number: "12x" stops at 'x' and fails, empty text fails,
// and a value out of range for int32_t fails with result_out_of_range. A leading '-' is accepted,
// but a '+' or a blank is not.
bool ReadInt(const std::string& text, int32_t& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

bool ReadInt64(const std::string& text, int64_t& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

}  // namespace

std::string RequestFingerprint(const std::string& bytes) { return Fnv1aHex(bytes); }

// Each line ends in CR LF. Amounts go out as their raw integer, so totalBeforePending keeps its
// full precision.
std::string FormatSaleRecord(const SaleRecord& r) {
    std::string text;
    auto line = [&](const char* key, const std::string& value) {
        text += key;
        text += '=';
        text += value;
        text += "\r\n";
    };
    line("request", r.request);
    line("phase", PhaseName(r.phase));
    line("receipt", std::to_string(r.receipt));
    line("dayReceipts", std::to_string(r.dayReceipts));
    line("zNumber", std::to_string(r.zNumber));
    line("adjustmentsDone", std::to_string(r.adjustmentsDone));
    line("adjustmentPending", std::to_string(r.adjustmentPending));
    line("totalBeforePending", std::to_string(r.totalBeforePending.raw));
    line("settled", VerdictName(r.settled));
    line("printedAt", r.printedAt);
    line("buyerTaxCode", r.buyerTaxCode);
    // Only a refused receipt carries the key, so older readers and records
    // stay as they were.
    if (!r.refused.empty()) line("refused", r.refused);
    return text;
}

// A line is split at its first '=', so a value may itself hold '='. A repeated key keeps its last
// value, and unknown keys are ignored. Any line without '=' rejects the whole record.
std::optional<SaleRecord> ParseSaleRecord(const std::string& text) {
    std::map<std::string, std::string> values;
    for (const std::string& l : SplitLines(text)) {
        const std::size_t eq = l.find('=');
        if (eq == std::string::npos) return std::nullopt;
        values[l.substr(0, eq)] = l.substr(eq + 1);
    }
    SaleRecord r;
    auto has = [&](const char* key) { return values.count(key) != 0; };
    // These nine keys must all be present. printedAt, buyerTaxCode and refused may be missing and
    // then read as empty.
    for (const char* key : {"request", "phase", "receipt", "dayReceipts", "zNumber",
                            "adjustmentsDone", "adjustmentPending", "totalBeforePending",
                            "settled"}) {
        if (!has(key)) return std::nullopt;
    }
    r.request = values["request"];
    if (has("refused")) r.refused = values["refused"];
    const std::string& phase = values["phase"];
    if (phase == "opening") r.phase = SalePhase::Opening;
    else if (phase == "open") r.phase = SalePhase::Open;
    else if (phase == "paying") r.phase = SalePhase::Paying;
    else if (phase == "closing") r.phase = SalePhase::Closing;
    else return std::nullopt;
    const std::string& settled = values["settled"];
    if (settled == "unknown") r.settled = SaleVerdict::Unknown;
    else if (settled == "closed") r.settled = SaleVerdict::Closed;
    else if (settled == "cancelled") r.settled = SaleVerdict::Cancelled;
    else return std::nullopt;
    // Every number must read in full, or the whole record is rejected rather than partly filled.
    if (!ReadInt(values["receipt"], r.receipt) || !ReadInt(values["dayReceipts"], r.dayReceipts) ||
        !ReadInt(values["zNumber"], r.zNumber) ||
        !ReadInt(values["adjustmentsDone"], r.adjustmentsDone) ||
        !ReadInt(values["adjustmentPending"], r.adjustmentPending) ||
        !ReadInt64(values["totalBeforePending"], r.totalBeforePending.raw)) {
        return std::nullopt;
    }
    // Records written before the receipt's identity was kept lack these.
    r.printedAt = values["printedAt"];
    r.buyerTaxCode = values["buyerTaxCode"];
    return r;
}

std::optional<SaleRecord> LoadSaleRecord(Context& ctx) {
    ProgramFiles& files = ctx.services.files;
    // With no file there is nothing to read and nothing to log. Only a file that exists but does
    // not parse is logged, with kTypeMismatch.
    if (!files.stamp(kSaleRecordFile)) return std::nullopt;
    std::optional<SaleRecord> record = ParseSaleRecord(files.readAll(kSaleRecordFile));
    if (!record) {
        ScrieLog(ctx, std::string("Inregistrarea vanzarii in curs (") + kSaleRecordFile +
                          ") nu poate fi citita; se ignora.",
                 error_number::kTypeMismatch);
    }
    return record;
}

void SaveSaleRecord(Context& ctx, const SaleRecord& record) {
    ctx.services.files.replace(kSaleRecordFile, FormatSaleRecord(record));
}

void RemoveSaleRecord(Context& ctx) {
    // The stamp check makes a missing record a quiet success rather than a failed remove.
    try {
        if (ctx.services.files.stamp(kSaleRecordFile)) ctx.services.files.remove(kSaleRecordFile);
    } catch (const RuntimeError& failure) {
        // A record left behind must not match the next request, which may
        // well hold the same bytes (the same article sold again).
        try {
            // The default record has an empty request and phase Opening, and it replaces whatever
            // the stale record held.
            SaleRecord done;
            ctx.services.files.replace(kSaleRecordFile, FormatSaleRecord(done));
        } catch (const RuntimeError&) {
        }
        // Logging gets its own try, so a log that is out of reach does not turn a handled failure
        // into a throw.
        try {
            ScrieLog(ctx, std::string("Nu s-a putut sterge ") + kSaleRecordFile + ": " +
                              failure.description(),
                     failure.number());
        } catch (const RuntimeError&) {
        }
    }
}

}  // namespace veltar
