// What the bridge's harnesses share: a Context over the test doubles, and
// the cutting of one fuzz input into the several files or replies a parser
// reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "context.h"
#include "fake_kordal.h"
#include "fixed_clock.h"
#include "memory_files.h"
#include "scripted_window_services.h"

namespace veltar::fuzz {

// Splits the input at the byte that separates its parts. The last part keeps
// any further separators, so `count` parts always come back (empty ones
// included).
inline constexpr char kPartSeparator = '\xFF';

inline std::vector<std::string> Parts(const uint8_t* data, std::size_t size, std::size_t count) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (parts.size() + 1 < count) {
        const std::size_t cut = input.find(kPartSeparator, at);
        if (cut == std::string_view::npos) break;
        parts.emplace_back(input.substr(at, cut - at));
        at = cut + 1;
    }
    parts.emplace_back(at <= input.size() ? input.substr(at) : std::string_view());
    parts.resize(count);
    return parts;
}

// A printer's reply carries at most 245 data bytes (the length byte counts
// sequence, status and command too); the input's excess is dropped.
inline std::string ReplyData(std::string data) {
    constexpr std::size_t kMaxReplyData = 245;
    if (data.size() > kMaxReplyData) data.resize(kMaxReplyData);
    return data;
}

// The four doubles and a Context wired to them, fresh for every input.
template <typename Kordal>
struct BridgeWith {
    testing::ScriptedWindowServices ui;
    testing::FixedClock clock;
    testing::MemoryFiles files;
    Kordal kordal;
    Context ctx{Services{ui, clock, files, kordal}};

    BridgeWith() {
        // What the start-up and the main window's load leave behind.
        ctx.command.MesajeRezultat[10] = "Lipsa comunicatie cu imprimanta. Verificati imprimanta! ";
        ctx.command.MesajeRezultat[1] = "Eroare CRC: CRC prost! ";
        ctx.command.MesajeRezultat[4] = "Eroare comanda la imprimanta! ";
        ctx.command.MesajeRezultat[3] = "Eroare secventa data! ";
        ctx.command.MesajeRezultat[5] = "Eroare terminator comanda! ";
        ctx.settings.ComPort = 1;
        ctx.command.PorturiImprimanta = {1, 1, 1};
    }
    BridgeWith(const BridgeWith&) = delete;
    BridgeWith& operator=(const BridgeWith&) = delete;
};
using Bridge = BridgeWith<testing::FakeKordal>;

// A plainly wrong result the sanitizers cannot see: reported like a crash,
// so libFuzzer keeps the input.
[[noreturn]] inline void Wrong(const std::string& what) {
    std::fprintf(stderr, "==fuzz== wrong result: %s\n", what.c_str());
    std::abort();
}

inline void Expect(bool holds, const std::string& what) {
    if (!holds) Wrong(what);
}

}  // namespace veltar::fuzz
