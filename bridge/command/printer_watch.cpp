#include "command/printer_watch.h"

#include "command/codes.h"

namespace veltar {

void NotePrinterReply(Context& ctx) noexcept {
    StatusState& status = ctx.status;
    const CommandState& command = ctx.command;
    DateTime now;
    try {
        now = ctx.services.clock.now();
    } catch (...) {
        return;
    }
    status.lastLook = now;
    switch (command.RezultatComanda) {
        case library_result::kOk: {
            status.silentSince.reset();
            if (command.BufStare.size() >= 8) {
                std::array<uint8_t, 8> bytes{};
                for (std::size_t i = 0; i < bytes.size(); ++i) {
                    bytes[i] = static_cast<uint8_t>(command.BufStare[i]);
                }
                status.bytes = bytes;
            }
            return;
        }
        case library_result::kChecksum:
        case library_result::kSequence:
        case library_result::kCommandEcho:
        case library_result::kEndByte:
            // Something came back, only not intact: the printer is there.
            status.silentSince.reset();
            return;
        default:
            // No reply, or the port or library could not be used at all.
            if (!status.silentSince) status.silentSince = now;
            return;
    }
}

}  // namespace veltar
