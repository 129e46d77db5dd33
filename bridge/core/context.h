// The bridge's process-wide state, in one object with named parts.
//
// `main` creates one Context and passes it by reference to every procedure;
// tests create a fresh one per case with doubles for the services. Each part
// names who writes it; everybody else only reads it.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <string>
#include <vector>

#include "amount.h"
#include "kordal_binding.h"
#include "services.h"
#include "status_state.h"

namespace veltar {

// Conf.ini, section [Mag]; written only by the start-up (NRPOS also by the
// printer utilities screen).
struct Settings {
    int32_t ComPort = 0;
    Amount Multiplu = Amount::fromInt(1);
    int32_t TipInterfata = 0;
    int32_t TipMesaj = 0;
    std::string Titlu = "VELTAR";
    uint8_t NRPOS = 1;
    // RaportZAutomat: the day-end report runs by itself at this many minutes
    // after midnight; -1 (the key empty, the default) leaves it to the shop.
    int32_t RaportZAutomat = -1;
    // DirectorMetrici: where the bridge also writes veltar2000.prom for
    // node_exporter's textfile collector; empty (the key absent, the
    // default) writes none.
    std::string DirectorMetrici;
};

// How the printer counts money; set when the main window loads and by the
// start-of-trading checks from the printer's leu state.
struct MoneyState {
    int LeuGreu = 1;
    int NrZecimale = 2;
    Amount FactorLeu = Amount::fromInt(10000);
    // The start of trading has read the printer's leu state: the fields above
    // are the printer's, not the defaults (published in STARE.TXT).
    bool readFromPrinter = false;
};

// Shared state of the printer command layer: the buffers of the last exchange
// and what the next one sends.
struct CommandState {
    static constexpr std::size_t kReplySize = 251;
    static constexpr std::size_t kStatusSize = 10;

    std::string BufRaspuns = std::string(kReplySize, ' ');
    std::string BufStare = std::string(kStatusSize, ' ');
    std::string ParametriComanda;
    uint8_t CodComanda = 0;
    int32_t RezultatComanda = 0;
    std::array<std::string, 11> MesajeRezultat{};    // text per library result code
    std::array<int32_t, 3> PorturiImprimanta{};      // entry 0 = ComPort once the port is open
    std::array<uint8_t, 9> OctetiStare{};            // S0..S7 of the last refreshed reply
};

// One sale line as the receipt flow hands it to VanzareMarfa.
struct SaleLine {
    std::string DenumireArticol;
    Amount CantitateArticol;
    uint8_t LinieNegativa = 0;
    Amount PretArticol;
    std::string GrupaTVA;
    uint8_t ProcentActiv = 0;
    Amount ProcentArticol;
};

// The sales file as loaded: one entry per line of its kind, in file order.
// Numbers are kept as texts in the general number format with a point, as the
// loader rounded them.
struct SaleEntry {
    std::string name;
    std::string quantity;
    std::string price;    // unit price, already multiplied by Multiplu
    std::string group;
    std::string percent;  // "0" when the line has none
};
struct AdjustmentEntry {
    std::string kind;   // "," percentage of the subtotal, ":" amount
    std::string value;  // read at execution by the leading-number rule
    std::string group;  // "A".."D", or a blank for "E"
};
struct PaymentEntry {
    std::string mode;    // "C", "A", "E" or "N"
    std::string amount;  // whole units, already multiplied by Multiplu
};

// What the watch of the bridge directory tells the polling tick, and hears
// from it (bridge/exchange/request_pickup.h). Without a watch there is none,
// and the tick works on the polling timer alone.
class RequestArrivals {
public:
    virtual ~RequestArrivals() = default;
    // True when the request file (its name as on disk) came into the
    // directory whole, by a rename, and still has the stamp it came with.
    virtual bool arrivedWhole(const std::string& diskName, const FileStamp& stamp) const = 0;
    // True when the watch saw this request being written in place and will
    // run a tick of its own once it is quiet: the tick leaves it, and every
    // request after it in the order, to that tick instead of waiting inside.
    // Said once for each run of writes, so a file that never stops changing
    // cannot hold the requests after it back for longer than one tick.
    virtual bool leaveForQuietTick(const std::string& diskName) = 0;
    // A tick left requests present for the next one (a day-end report
    // defers the sale and the non-fiscal receipt).
    virtual void requestsDeferred() = 0;
    // Every polling tick that ran ends with this call, however it ended.
    virtual void tickEnded() = 0;
};

// What every receipt's identity answer (BONID.TXT) takes from the printer
// and what does not change while trading runs: read before the first sale
// after each trading start, not before every sale.
struct PrinterIdentityState {
    bool read = false;
    // The last time the printer was asked (epoch seconds of the system's
    // clock): asked at most once an hour, so a printer that does not answer
    // these costs no sale a command more than that.
    bool asked = false;
    int64_t askedAt = 0;
    std::string fiscalSeries;
    std::string fiscalCode;
    // The printer's clock against the system's, so a receipt's time is the
    // printer's without a command of its own; read again after an hour.
    bool clockKnown = false;
    int64_t clockOffsetSeconds = 0;  // printer's clock minus the system's
    int64_t clockReadAt = 0;         // the system's clock then, epoch seconds
};

// State of the exchange-file interface: the polling tick, the sale in
// progress and the trading checks. Written by bridge/exchange only.
struct ExchangeState {
    std::vector<SaleEntry> LiniiVanzare;
    std::vector<AdjustmentEntry> LiniiMajRed;
    std::vector<PaymentEntry> LiniiPlata;

    int32_t NrBon = 0;
    int32_t UltimaLinie = 0;
    Amount SumaBon;
    Amount SumaAchitata;
    Amount RestDePlata;
    int32_t CantitateMaxima = 20000;

    std::array<Amount, 4> CoteTVAFisier{};
    std::array<Amount, 4> CoteTVAImp{};

    // True from the first step of a polling tick to its end: a timer event
    // that comes meanwhile (from a box or a wait of this tick) is dropped.
    bool tickRunning = false;
    // Set once a procedure has closed the port and asked the program to end:
    // nothing more is carried out after that.
    bool programEnded = false;
    // The directory watch's side of the tick, while one is installed.
    RequestArrivals* arrivals = nullptr;

    PrinterIdentityState identity;
    // Requests refused as they stand (upper-case name -> stamp when refused),
    // kept in Veltar.refused: one is taken again only once it changes.
    std::map<std::string, FileStamp> refused;
    bool refusedLoaded = false;
    // A stop was asked for (SIGTERM, SIGINT): the program ends at the next
    // point between two printer commands.
    bool stopRequested = false;
};

// State of the program's windows: written by the start-up and the windows'
// handlers (bridge/shell) only.
struct WindowsState {
    // The main window's load sequence has run (it runs once per program).
    bool mainWindowLoaded = false;
    // The tray icon is shown, so a hidden main window stays reachable.
    bool trayIcon = false;
    // The activation's trading checks are under way: a box of theirs that
    // closes activates the window again, and that must not start them anew
    // inside themselves.
    bool activationChecksRunning = false;
    // A display shows the boxes to somebody; false for a run without one,
    // where every box is only logged and answered at once.
    bool display = true;
};

// What the log writer remembers of the lines it wrote lately, so that a fault
// that lasts is counted instead of written again and again. Written by
// core/log.cpp only.
struct LogRepeat {
    std::string text;
    int32_t number = 0;
    int64_t written = 0;             // times written as it came
    int64_t lastWrittenSeconds = 0;  // when a line of it last reached the file
    int64_t repeats = 0;             // offered since then and not written
    DateTime lastSeen;
};
struct LogState {
    std::vector<LogRepeat> recent;  // at most kLogRecentLines, the newest last
    std::string lastErrorText;      // the last text given to ScrieErrInFis
};

// The services the logic runs on; owned by whoever builds the Context.
struct Services {
    WindowServices& ui;
    Clock& clock;
    ProgramFiles& files;
    KordalExports& kordal;
};

struct Context {
    explicit Context(Services s) : services(s) {}

    Services services;
    RegionalFormat regional;
    Settings settings;
    MoneyState money;
    bool VerificareLaActivare = false;
    // Receipt header lines 1..3 and footer lines 4..5, 40 characters each (entry 0 unused).
    std::array<std::string, 6> LiniiHeaderFooter{};
    CommandState command;
    SaleLine sale;
    ExchangeState exchange;
    WindowsState windows;
    LogState log;
    // What STARE.TXT and the tray icon tell; see status_state.h.
    StatusState status;
    // Publishes STARE.TXT and the tray icon (set by the exchange layer once
    // it has published): called before a box about the printer is shown,
    // so that the status the box reports is out while the box is up.
    void (*publishBeforeBox)(Context&) noexcept = nullptr;
};

// Before a box that reports the printer's state: the state goes out first.
inline void PublishBeforeBox(Context& ctx) {
    if (ctx.publishBeforeBox != nullptr) ctx.publishBeforeBox(ctx);
}

}  // namespace veltar
