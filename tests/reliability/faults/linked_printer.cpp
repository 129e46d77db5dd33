/*
 * Wires the kordal library, linked into the test, to an in-process fpsim printer. The constructor
 * resets the library's process-wide state, installs a clock that never waits and an opener that
 * returns a loopback port on the printer. Each request frame the library writes is answered at
 * once by the engine, and the reply is queued for the library's reads. The telegram-sending
 * methods run their call through exchange, which throws ProgramKilled before or after a call
 * according to killAt and the printer's request count. The port and time-out methods call straight
 * through. The destructor resets the shared state again, so one instance must be destroyed before
 * the next is built.
 */
#include "linked_printer.h"

#include <deque>

#include "fpsim/frame.h"
#include "kordal.h"
#include "library_state.h"

namespace veltar::testing {

namespace {

// The serial line to an engine in the same process: a whole request frame
// written is answered at once; a read finds the reply, or nothing, which the
// library takes for its time-out.
class LoopbackPort final : public kordal::SerialPort {
public:
    explicit LoopbackPort(fpsim::Printer& printer) : printer_(printer) {}

    // Bytes go to the reader one at a time, so a frame split across several writes is still
    // assembled. When a byte completes a frame, the engine answers it and the reply bytes join the
    // input queue. A fault that produces no reply bytes leaves the queue untouched, so the
    // library's next read finds nothing and takes its time-out. The write reports success whatever
    // the printer does.
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            if (std::optional<fpsim::RequestFrame> frame = reader_.feed(bytes[i])) {
                const fpsim::Answer answer = printer_.answer(*frame);
                input_.insert(input_.end(), answer.bytes.begin(), answer.bytes.end());
            }
        }
        return true;
    }
    // Hands out at most count queued bytes, oldest first. On an empty queue it returns 0 at once
    // instead of blocking; that is how a silent printer costs no time.
    std::size_t read(std::uint8_t* bytes, std::size_t count) override {
        std::size_t n = 0;
        for (; n < count && !input_.empty(); ++n) {
            bytes[n] = input_.front();
            input_.pop_front();
        }
        return n;
    }
    // Dropping queued bytes stands for flushing a real port. A reply that was never read is lost
    // here. Nothing is buffered on the output side, and time-outs are never waited out, so the
    // other three calls have nothing to act on.
    void discardInput() override { input_.clear(); }
    void discardOutput() override {}
    void setTimeoutSeconds(int) override {}
    int close() override { return 0; }

private:
    fpsim::Printer& printer_;
    fpsim::RequestReader reader_;
    std::deque<std::uint8_t> input_;
};

// The library's waits (the pause before reading a reply, Intarziere) take no time.
class StillClock final : public kordal::Clock {
public:
    int secondsField() const override { return 0; }
    void pause(std::chrono::nanoseconds) const override {}
};

}  // namespace

// The clock lives behind a pointer owned by this object, so the address handed to the library
// stays valid until the destructor clears it.
struct LinkedPrinterLibrary::Wiring {
    StillClock clock;
};

// The reset comes first so no port table or setting from an earlier instance carries over. The
// opener captures the printer by reference, so the printer must outlive this object.
LinkedPrinterLibrary::LinkedPrinterLibrary(fpsim::Printer& printer)
    : printer_(printer), wiring_(std::make_unique<Wiring>()) {
    kordal::LibraryState& state = kordal::libraryState();
    state.reset();
    state.setClock(&wiring_->clock);
    // The port name and the int argument are ignored. Every open yields a new loopback, with an
    // empty reader and queue, on the same printer.
    state.setOpener([&printer](const std::string&, int&) {
        return std::make_unique<LoopbackPort>(printer);
    });
}

// The clock pointer is cleared in the body, before wiring_ (which owns the clock) is destroyed
// with the members. The library is never left holding its address.
LinkedPrinterLibrary::~LinkedPrinterLibrary() {
    kordal::LibraryState& state = kordal::libraryState();
    state.reset();
    state.setClock(nullptr);
    state.setOpener(nullptr);
}

// Only one kill is pending at a time: a new call replaces the frame and mode, and 0 turns the kill
// off.
void LinkedPrinterLibrary::killAt(std::uint64_t frame, bool afterReply) {
    killFrame_ = frame;
    killAfterReply_ = afterReply;
}

// The before-next kill is tested on entry: once the printer has counted the kill frame, the next
// wrapped call throws before sending anything. The after-reply kill is tested on return. Example:
// with killAt(5, true), the call whose frame brings the count to 5 returns, and its result is
// thrown away with ProgramKilled. The frame is zeroed before either throw, so each kill fires
// once.
int32_t LinkedPrinterLibrary::exchange(const std::function<int32_t()>& call) {
    if (killFrame_ != 0 && !killAfterReply_ && printer_.requestCount() >= killFrame_) {
        killFrame_ = 0;
        throw ProgramKilled{};
    }
    const int32_t result = call();
    if (killFrame_ != 0 && killAfterReply_ && printer_.requestCount() >= killFrame_) {
        killFrame_ = 0;
        throw ProgramKilled{};
    }
    return result;
}

// These four are not wrapped in exchange, so a kill never fires during them.
int32_t LinkedPrinterLibrary::InitializeazaSeriala() { return ::InitializeazaSeriala(); }
int32_t LinkedPrinterLibrary::InitializeazaSerialaNr(int32_t port) {
    return ::InitializeazaSerialaNr(port);
}
int32_t LinkedPrinterLibrary::InchidePort(int32_t port) { return ::InchidePort(port); }
int32_t LinkedPrinterLibrary::TimeOut6(int32_t port) { return ::TimeOut6(port); }
int32_t LinkedPrinterLibrary::TimeOut60(int32_t port) { return ::TimeOut60(port); }

int32_t LinkedPrinterLibrary::TrimiteTelegrama(int32_t port, const char* payload, int32_t command,
                                               char* data, char* status) {
    // The lambda runs inside exchange before it returns, so capturing the arguments by reference
    // is enough. The result passes through unchanged when no kill fires.
    return exchange([&] { return ::TrimiteTelegrama(port, payload, command, data, status); });
}
int32_t LinkedPrinterLibrary::TrimiteTelegramaL(int32_t port, const unsigned char* block,
                                                int32_t command, unsigned char* data,
                                                char* status) {
    return exchange([&] { return ::TrimiteTelegramaL(port, block, command, data, status); });
}
int32_t LinkedPrinterLibrary::VanzareAfisareMarfa(int32_t port, const char* name, int32_t kind,
                                                  const char* quantity, const char* price,
                                                  const char* display, char* data,
                                                  char* status) {
    return exchange([&] {
        return ::VanzareAfisareMarfa(port, name, kind, quantity, price, display, data, status);
    });
}
int32_t LinkedPrinterLibrary::CalculTotal(int32_t port, const char* text, const char* payment,
                                          char* data, char* status) {
    return exchange([&] { return ::CalculTotal(port, text, payment, data, status); });
}
int32_t LinkedPrinterLibrary::ScrieCoteTVA(int32_t port, int32_t a_whole, int32_t a_hundredths,
                                           int32_t b_whole, int32_t b_hundredths,
                                           int32_t c_whole, int32_t c_hundredths,
                                           int32_t d_whole, int32_t d_hundredths, char* data,
                                           char* status) {
    return exchange([&] {
        return ::ScrieCoteTVA(port, a_whole, a_hundredths, b_whole, b_hundredths, c_whole,
                              c_hundredths, d_whole, d_hundredths, data, status);
    });
}
int32_t LinkedPrinterLibrary::ScrieDataOra(int32_t port, const unsigned char* date_time,
                                           char* data, char* status) {
    return exchange([&] { return ::ScrieDataOra(port, date_time, data, status); });
}
int32_t LinkedPrinterLibrary::RaportPeriodic(int32_t port, const unsigned char* report,
                                             char* data, char* status) {
    return exchange([&] { return ::RaportPeriodic(port, report, data, status); });
}
int32_t LinkedPrinterLibrary::InOutSume(int32_t port, const char* amount, char* data,
                                        char* status) {
    return exchange([&] { return ::InOutSume(port, amount, data, status); });
}

}  // namespace veltar::testing
