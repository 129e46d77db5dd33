// What every fixture with a real printer starts from: a directory of its own
// named after the running test, the virtual printer on a pseudo-terminal with
// the till's identity and VAT rates, behind KORDAL_COM1 where the library
// opens port 1, and the real libkordal.so. Header only: it needs fpsim's
// engine and KORDAL_LIBRARY_DIR, which only the suites on a printer have.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fpsim/pty_printer.h"
#include "core/kordal_binding.h"

namespace veltar::testing {

// A new, empty directory in the temporary directory for the running test:
// `prefix` followed by its suite and name ('/' of parameterized names made
// '_'), or by its name alone when `withSuite` is false.
inline std::filesystem::path FreshTestDirectory(const std::string& prefix,
                                                bool withSuite = true) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = withSuite ? std::string(info->test_suite_name()) + "-" + info->name()
                                 : std::string(info->name());
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    // The process id keeps two runs of the same test apart (two checkouts
    // tested side by side on one machine would otherwise share the directory).
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A new printer (identity MAGAZIN TEST SRL, rates 21, 11, 0 and 0) running
// on a pseudo-terminal, at `linkPath` too when one is given, and named by
// KORDAL_COM1.
inline std::unique_ptr<fpsim::PtyPrinter> StartPrinter(fpsim::PrinterOptions options = {},
                                                       std::string linkPath = {}) {
    auto server = std::make_unique<fpsim::PtyPrinter>(std::move(options), std::move(linkPath));
    server->start();
    server->printer().modify([](fpsim::PrinterState& st) {
        st.identity = {"MAGAZIN TEST SRL", "STR. LUNGA 1", "RO123", "AB"};
        st.vatRates = {fpsim::VatRate{21, 0}, {11, 0}, {0, 0}, {0, 0}};
    });
    setenv("KORDAL_COM1", server->devicePath().c_str(), 1);
    return server;
}

// One binding for the whole run, as the program keeps it: the library's own
// state (its open ports) lives until the process ends, so it is never
// unloaded under it.
inline KordalExports& RealLibrary() {
    static KordalExports* const binding = MakeDynamicKordal(KORDAL_LIBRARY_DIR).release();
    return *binding;
}

}  // namespace veltar::testing
