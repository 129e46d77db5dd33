// The library's exports as a test double declares them: every double of
// KordalExports (the scripted fake, the library linked in over a loopback
// port) puts this one list in its class, so a change of the interface is made
// here once and every double follows it.
#pragma once

#include <cstdint>

#define KORDAL_EXPORTS_OVERRIDES                                                                \
    int32_t InitializeazaSeriala() override;                                                  \
    int32_t InitializeazaSerialaNr(int32_t port) override;                                    \
    int32_t InchidePort(int32_t port) override;                                               \
    int32_t TimeOut6(int32_t port) override;                                                  \
    int32_t TimeOut60(int32_t port) override;                                                 \
    int32_t TrimiteTelegrama(int32_t port, const char* payload, int32_t command, char* data,  \
                             char* status) override;                                          \
    int32_t TrimiteTelegramaL(int32_t port, const unsigned char* block, int32_t command,      \
                              unsigned char* data, char* status) override;                    \
    int32_t VanzareAfisareMarfa(int32_t port, const char* name, int32_t kind,                 \
                                const char* quantity, const char* price, const char* display, \
                                char* data, char* status) override;                           \
    int32_t CalculTotal(int32_t port, const char* text, const char* payment, char* data,      \
                        char* status) override;                                               \
    int32_t ScrieCoteTVA(int32_t port, int32_t a_whole, int32_t a_hundredths, int32_t b_whole, \
                         int32_t b_hundredths, int32_t c_whole, int32_t c_hundredths,         \
                         int32_t d_whole, int32_t d_hundredths, char* data,                   \
                         char* status) override;                                              \
    int32_t ScrieDataOra(int32_t port, const unsigned char* date_time, char* data,            \
                         char* status) override;                                              \
    int32_t RaportPeriodic(int32_t port, const unsigned char* report, char* data,             \
                           char* status) override;                                            \
    int32_t InOutSume(int32_t port, const char* amount, char* data, char* status) override
