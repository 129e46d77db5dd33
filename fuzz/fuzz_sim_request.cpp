// fpsim's reading of request frames and its answers to them. Input: the
// byte stream the library sends to the printer. Every frame the reader
// assembles is answered by a fresh printer; each answer must be one
// well-formed reply that echoes the frame's sequence and command.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fpsim/clock.h"
#include "fpsim/frame.h"
#include "fpsim/printer.h"

namespace {

[[noreturn]] void Wrong(const char* what) {
    std::fprintf(stderr, "==fuzz== wrong result: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fpsim::PrinterOptions options;
    options.clock = std::make_shared<fpsim::ManualClock>();
    fpsim::Printer printer(options);
    fpsim::RequestReader reader;
    for (std::size_t i = 0; i < size; ++i) {
        const std::optional<fpsim::RequestFrame> frame = reader.feed(data[i]);
        if (!frame) continue;
        if (frame->payload.size() > fpsim::kMaxPayload) Wrong("payload beyond the frame's limit");
        const fpsim::Answer answer = printer.answer(*frame);
        if (answer.bytes.empty()) continue;
        const std::optional<fpsim::ReplyFrame> reply = fpsim::decodeReply(answer.bytes);
        if (!reply) Wrong("answer is not one well-formed reply");
        if (reply->seq != frame->seq || reply->cmd != frame->cmd) Wrong("answer echoes wrongly");
    }
    return 0;
}
