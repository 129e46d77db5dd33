// The dynamic binding of libkordal.so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "failure.h"
#include "kordal_binding.h"

namespace veltar {
namespace {

// Loading fails at the call, not when the binding is made. The error names the full path that was
// tried: the directory followed by libkordal.so.
TEST(DynamicKordal, AMissingLibraryIsARunTimeFailureOfTheCall) {
    auto kordal = MakeDynamicKordal("/nonexistent-veltar");
    for (int attempt = 0; attempt < 2; ++attempt) {  // and stays one at the next call
        try {
            kordal->TimeOut6(1);
            ADD_FAILURE() << "no failure";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), error_number::kLibraryMissing);
            EXPECT_NE(e.description().find("/nonexistent-veltar/libkordal.so"), std::string::npos)
                << e.description();
        }
    }
}

// A failed load is not remembered: once the library is copied into the directory, the same binding
// loads it at its next call.
TEST(DynamicKordal, ALibraryInstalledAfterAFailedCallIsFoundAtTheNextCall) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "veltar-kordal-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    auto kordal = MakeDynamicKordal(dir.string());
    EXPECT_THROW(kordal->InitializeazaSerialaNr(3), RuntimeError);
    // PARTIAL_KORDAL_DIR holds a test library that exports only some functions. Its
    // InitializeazaSerialaNr returns ten times the port, so 3 gives 30 and 2 gives 20.
    fs::copy_file(fs::path(PARTIAL_KORDAL_DIR) / "libkordal.so", dir / "libkordal.so");
    EXPECT_EQ(kordal->InitializeazaSerialaNr(3), 30);
    // The binding is released before its directory and the library file in it are removed.
    kordal.reset();
    fs::remove_all(dir);
}

TEST(DynamicKordal, LoadsTheLibraryBesideTheProgramAndCallsItsExports) {
    auto kordal = MakeDynamicKordal(PARTIAL_KORDAL_DIR);
    EXPECT_EQ(kordal->InitializeazaSerialaNr(3), 30);
    char data[251];
    char status[10];
    std::memset(data, ' ', sizeof data);
    std::memset(status, ' ', sizeof status);
    // The test library copies the sent data with a terminating zero and fills the eight status
    // bytes with the command number 14 (0x0e). The last two status bytes keep their spaces.
    EXPECT_EQ(kordal->TrimiteTelegrama(1, "ab", 14, data, status), 0);
    EXPECT_EQ(std::string(data, 4), std::string("ab\0 ", 4));
    EXPECT_EQ(std::string(status, 10), std::string(8, '\x0e') + "  ");
}

// A missing export throws an error that names it, but the library stays loaded for the exports it
// does have.
TEST(DynamicKordal, AMissingExportFailsOnlyItsOwnCall) {
    auto kordal = MakeDynamicKordal(PARTIAL_KORDAL_DIR);
    try {
        kordal->TimeOut60(1);
        ADD_FAILURE() << "no failure";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), error_number::kLibraryMissing);
        EXPECT_NE(e.description().find("TimeOut60"), std::string::npos) << e.description();
    }
    EXPECT_EQ(kordal->InitializeazaSerialaNr(2), 20);
}

#ifdef REAL_KORDAL_DIR
TEST(DynamicKordal, BindsTheRealLibrary) {
    auto kordal = MakeDynamicKordal(REAL_KORDAL_DIR);
    // Port 99 is outside the library's range: answered without touching a device.
    EXPECT_EQ(kordal->InchidePort(99), -2);
    EXPECT_EQ(kordal->InitializeazaSerialaNr(99), -2);
}
#endif

}  // namespace
}  // namespace veltar
