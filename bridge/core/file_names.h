// The names of the files the bridge shares with the sales application, in
// one place: the requests it picks up, the answers it writes, and the files
// both sides read or keep. Every layer names them from here.
#pragma once

namespace veltar {

// Request files, in the order the polling tick tests them.
namespace request_file {
inline constexpr const char* kDisplayText = "FTEXT.TXT";
inline constexpr const char* kInterimReport = "RAPX.TXT";
inline constexpr const char* kDrawer = "SERTAR.TXT";
inline constexpr const char* kCash = "SUME.TXT";
inline constexpr const char* kFunction = "FCT.TXT";
inline constexpr const char* kDayEndReport = "RAPZ.TXT";
inline constexpr const char* kSale = "VANZARI.TXT";
inline constexpr const char* kNonFiscal = "NEFISCAL.TXT";
// Extra receipt lines of a sale, under either name (the first preferred).
inline constexpr const char* kDescription = "DESCRIERE.TXT";
inline constexpr const char* kDescriptionShort = "DESCRIER.TXT";
}  // namespace request_file

// Answers to the sales application. Each is replaced as a whole, never
// deleted and written again, so it is never seen missing or half-written.
namespace response_file {
inline constexpr const char* kReceiptNumber = "BON.TXT";
inline constexpr const char* kDayEndReport = "RSPRAPZ.TXT";
inline constexpr const char* kCash = "RSPSUME.TXT";
inline constexpr const char* kFunction = "FCTRSP.TXT";
}  // namespace response_file

// The VAT rates the sales application gives the printer.
inline constexpr const char* kVatRatesFile = "TVA.TXT";
// The receipt header and footer lines, read when the main window loads and
// written by the printer utilities screen.
inline constexpr const char* kHeaderFooterFile = "GENERALE.TXT";
// The bridge's live status for the sales application.
inline constexpr const char* kStatusFile = "STARE.TXT";
// The last error, as the sales application reads it.
inline constexpr const char* kErrorFile = "ERR.TXT";
// Where the day-end reports' records are archived.
inline constexpr const char* kArchiveDirectory = "Rap";

}  // namespace veltar
