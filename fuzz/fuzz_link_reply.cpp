// The library's reading of the printer's replies, through its exported
// functions over a fake serial port. Input: byte 0 gives the wall clock's
// seconds (the sequence byte of most exports), byte 1 picks the export, the
// rest is what the "printer" sends, read by up to eight exchanges in a row.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kordal.h"
#include "library_state.h"

namespace {

// What the printer sends; each read takes the next bytes.
struct Stream {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
};
Stream stream;

class StreamPort final : public kordal::SerialPort {
public:
    bool write(const std::uint8_t*, std::size_t) override { return true; }
    std::size_t read(std::uint8_t* bytes, std::size_t count) override {
        const std::size_t n = std::min(count, stream.size - stream.at);
        std::memcpy(bytes, stream.data + stream.at, n);
        stream.at += n;
        return n;
    }
    // The bytes of the input stand for what arrives after the discard.
    void discardInput() override {}
    void discardOutput() override {}
    void setTimeoutSeconds(int) override {}
    int close() override { return 0; }
};

class StillClock final : public kordal::Clock {
public:
    int seconds = 0;
    int secondsField() const override { return seconds; }
    void pause(std::chrono::nanoseconds) const override {}
};

// A reply holds at most 245 data bytes; the caller's buffer gets them and a
// zero byte (or a count byte before them). Exactly that much, so ASan sees
// a write beyond it.
constexpr std::size_t kDataBuffer = 246;

bool KnownResult(int32_t result) {
    return result == KORDAL_OK || result == KORDAL_ERR_CHECKSUM || result == KORDAL_ERR_SEQUENCE ||
           result == KORDAL_ERR_COMMAND || result == KORDAL_ERR_END ||
           result == KORDAL_ERR_NO_REPLY;
}

int32_t Call(unsigned which, char* data, char* status) {
    static const unsigned char kBlock[] = {3, 'a', 'b', 'c'};
    static const unsigned char kDateTime[6] = {0x15, 0x30, 0x10, 0x11, 0x12, 0x26};
    static const unsigned char kPeriod[7] = {0, 0x01, 0x01, 0x26, 0x31, 0x12, 0x26};
    switch (which & 7) {
        case 0: return TrimiteTelegrama(1, "", 0x21, data, status);
        case 1:
            return TrimiteTelegramaL(1, kBlock, 0x2C, reinterpret_cast<unsigned char*>(data),
                                     status);
        case 2: return VanzareAfisareMarfa(1, "Paine", 'A', "1.5", "250", "", data, status);
        case 3: return CalculTotal(1, "", "C100", data, status);
        case 4: return CitesteCoteTVA(1, 0, 0, 0, 0, 0, 0, 0, 0, data, status);
        case 5: return ScrieDataOra(1, kDateTime, data, status);
        case 6: return RaportPeriodic(1, kPeriod, data, status);
        default: return InOutSume(1, "+1000", data, status);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t size) {
    if (size < 2) return 0;
    static StillClock clock;
    clock.seconds = input[0] % 60;
    stream = Stream{input + 2, size - 2, 0};

    kordal::LibraryState& state = kordal::libraryState();
    state.reset();
    state.setClock(&clock);
    state.setOpener([](const std::string&, int&) { return std::make_unique<StreamPort>(); });
    if (InitializeazaSerialaNr(1) != 1) std::abort();

    for (int exchange = 0; exchange < 8 && stream.at < stream.size; ++exchange) {
        std::vector<char> data(kDataBuffer, '\x55');
        std::vector<char> status(8, '\x55');
        const int32_t result = Call(input[1] + static_cast<unsigned>(exchange), data.data(),
                                    status.data());
        if (!KnownResult(result)) {
            std::fprintf(stderr, "==fuzz== unknown result %d\n", result);
            std::abort();
        }
    }
    state.reset();
    return 0;
}
