// A till in one process that never waits: the bridge's logic calls the
// library's own code linked in (instead of loading libkordal.so), and the
// library's serial port hands each frame straight to a virtual printer
// engine. A reply the printer does not send is a time-out at once, so a sale
// that meets a dozen silent frames costs milliseconds, not minutes, and a
// matrix of thousands of fault combinations runs in a test.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "fpsim/printer.h"
#include "core/kordal_binding.h"

namespace veltar::testing {

// Thrown out of a library call to stand for the program being killed:
// nothing of the bridge catches it, as nothing survives a kill.
struct ProgramKilled {};

// The library linked into the test, its port 1 wired to `printer`. Only one
// may exist at a time (the library keeps one port table per process).
class LinkedPrinterLibrary : public KordalExports {
public:
    explicit LinkedPrinterLibrary(fpsim::Printer& printer);
    ~LinkedPrinterLibrary() override;
    LinkedPrinterLibrary(const LinkedPrinterLibrary&) = delete;
    LinkedPrinterLibrary& operator=(const LinkedPrinterLibrary&) = delete;

    // Kills "the program" around request frame `frame` (counted as the
    // printer counts them): `afterReply` right after the call that carried it
    // returns, before the bridge has seen its outcome; otherwise just before
    // the next frame leaves, when the bridge has done all it does in between.
    // 0: no kill.
    void killAt(std::uint64_t frame, bool afterReply);

    int32_t InitializeazaSeriala() override;
    int32_t InitializeazaSerialaNr(int32_t port) override;
    int32_t InchidePort(int32_t port) override;
    int32_t TimeOut6(int32_t port) override;
    int32_t TimeOut60(int32_t port) override;
    int32_t TrimiteTelegrama(int32_t port, const char* payload, int32_t command, char* data,
                             char* status) override;
    int32_t TrimiteTelegramaL(int32_t port, const unsigned char* block, int32_t command,
                              unsigned char* data, char* status) override;
    int32_t VanzareAfisareMarfa(int32_t port, const char* name, int32_t kind,
                                const char* quantity, const char* price, const char* display,
                                char* data, char* status) override;
    int32_t CalculTotal(int32_t port, const char* text, const char* payment, char* data,
                        char* status) override;
    int32_t ScrieCoteTVA(int32_t port, int32_t a_whole, int32_t a_hundredths, int32_t b_whole,
                         int32_t b_hundredths, int32_t c_whole, int32_t c_hundredths,
                         int32_t d_whole, int32_t d_hundredths, char* data,
                         char* status) override;
    int32_t ScrieDataOra(int32_t port, const unsigned char* date_time, char* data,
                         char* status) override;
    int32_t RaportPeriodic(int32_t port, const unsigned char* report, char* data,
                           char* status) override;
    int32_t InOutSume(int32_t port, const char* amount, char* data, char* status) override;

private:
    int32_t exchange(const std::function<int32_t()>& call);

    fpsim::Printer& printer_;
    std::uint64_t killFrame_ = 0;
    bool killAfterReply_ = false;
    struct Wiring;
    std::unique_ptr<Wiring> wiring_;
};

}  // namespace veltar::testing
