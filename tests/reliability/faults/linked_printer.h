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
#include "kordal_overrides.h"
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

    KORDAL_EXPORTS_OVERRIDES;

private:
    int32_t exchange(const std::function<int32_t()>& call);

    fpsim::Printer& printer_;
    std::uint64_t killFrame_ = 0;
    bool killAfterReply_ = false;
    struct Wiring;
    std::unique_ptr<Wiring> wiring_;
};

}  // namespace veltar::testing
