// The service screens through the real library against the virtual printer,
// judged by what the printer keeps and prints.
#include <gtest/gtest.h>

#include "bridge_on_printer.h"
#include "service/cash_drawer.h"
#include "service/fiscal_elements.h"
#include "service/periodic_report.h"
#include "service/printer_utilities.h"
#include "core/settings.h"

namespace veltar::testing {
namespace {

// Fixture for these tests: the screens run through the real library against the simulated printer.
// Boxes() returns the texts of the message boxes shown so far, in the order they appeared, so a
// test can check a whole sequence at once.
class ServiceOnPrinter : public BridgeOnPrinter {
protected:
    std::vector<std::string> Boxes() { return bridge().ui.boxTexts(); }
};

TEST_F(ServiceOnPrinter, IdentityIsReadWrittenAndFixedByFiscalization) {
    // The printer starts unfiscalized because identity writes are accepted only before
    // fiscalization. The second half of the test depends on that difference.
    printer().modify([](fpsim::PrinterState& st) { st.fiscalized = false; });
    CfgElemFisc screen(ctx());
    screen.Load();
    FiscalElementsForm& form = screen.form();

    // Each Citeste…Click reads one identity field from the printer into the form. Nothing is read
    // until it is clicked.
    screen.CitesteDenFClick();
    screen.CitesteAdrFClick();
    screen.CitesteCodFClick();
    screen.CitesteSerieFClick();
    EXPECT_EQ(form.DenFirma, "MAGAZIN TEST SRL");
    EXPECT_EQ(form.AdresaFirma, "STR. LUNGA 1");
    EXPECT_EQ(form.CodFisc, "RO123");
    EXPECT_EQ(form.Seriefiscala, "AB");

    form.DenFirma = "  NOUA FIRMA SRL ";
    form.CodFisc = "RO987654321";
    screen.ScrieDenFClick();
    screen.ScrieCodFClick();
    screen.FiscalizareButClick();  // the question answered OK
    // Exactly one box is expected, the fiscalization question. That shows neither identity write
    // raised an error.
    EXPECT_EQ(Boxes().size(), 1u) << ::testing::PrintToString(Boxes());
    const fpsim::PrinterState st = printer().state();
    EXPECT_EQ(st.identity.companyName, "NOUA FIRMA SRL");
    EXPECT_EQ(st.identity.fiscalCode, "RO987654321");
    EXPECT_TRUE(st.fiscalized);

    // Now the identity is fixed: the printer refuses, and the screen says why.
    bridge().ui.boxes.clear();
    // The write is made after fiscalization, so the printer refuses it.
    form.AdresaFirma = "ALTA ADRESA";
    screen.ScrieAdrFClick();
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           "Executarea comenzii nu e permisa in regimul fiscal curent!"});
    EXPECT_EQ(printer().state().identity.companyAddress, "STR. LUNGA 1");
    // Opened again, the screen locks the identity writes.
    screen.Load();
    // On Load the screen reads the fiscalized state and disables the identity writes and the
    // fiscalization button.
    EXPECT_FALSE(form.enabled.ScrieAdrF);
    EXPECT_FALSE(form.enabled.FiscalizareBut);
}

TEST_F(ServiceOnPrinter, RatesAreReadAndWrittenRoundedToHundredthsOnlyAfterTheDayEnd) {
    CfgElemFisc screen(ctx());
    screen.Load();
    FiscalElementsForm& form = screen.form();
    screen.CitesteCoteClick();
    // Rates read from the printer are shown as strings with two decimals.
    EXPECT_EQ(form.TVA, (std::array<std::string, 4>{"21.00", "11.00", "0.00", "0.00"}));

    // A receipt today: the rates wait for the day-end report.
    printer().modify([](fpsim::PrinterState& st) { st.dayReceipts = 1; });
    // The rates are written in mixed forms: three decimals, one decimal, an integer and zero. Each
    // form must be normalised before it is sent.
    form.TVA = {"19.999", "9.5", "5", "0"};
    screen.ScrieCoteClick();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Cotele TVA nu se pot scrie decat dupa executarea "
                                                "raportului Z (Inchiderea de zi)"});
    // A rate is held as an integer part and hundredths, so {21, 0} means 21.00. It is still
    // unchanged because a receipt was counted today.
    EXPECT_EQ(printer().state().vatRates[0], (fpsim::VatRate{21, 0}));

    // The printer takes no hundredths byte of 100: 19.999 must arrive as 20 and 0.
    printer().modify([](fpsim::PrinterState& st) { st.dayReceipts = 0; });
    // The boxes are cleared so the next check sees only the boxes from this write.
    bridge().ui.boxes.clear();
    screen.ScrieCoteClick();
    // No box at all means the printer accepted the write.
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    const auto rates = printer().state().vatRates;
    // Worked example: 19.999 rounds to 20.00, and the carry moves into the integer part. That
    // gives {20, 0}, not {19, 100}.
    EXPECT_EQ(rates[0], (fpsim::VatRate{20, 0}));
    // 9.5 becomes 50 hundredths, not 5.
    EXPECT_EQ(rates[1], (fpsim::VatRate{9, 50}));
    EXPECT_EQ(rates[2], (fpsim::VatRate{5, 0}));
    EXPECT_EQ(rates[3], (fpsim::VatRate{0, 0}));
}

TEST_F(ServiceOnPrinter, LeuSwitchIsMadeOnceAndReportedWithItsDate) {
    // A FactorLeu of 1 marks the money as still in the old leu before the switch.
    ctx().money = MoneyState{0, 0, Amount::fromInt(1)};  // the checks found the old leu
    CfgElemFisc screen(ctx());
    screen.Load();
    screen.cmdVerifLeuGreuClick();
    screen.cmdLeuGreuClick();  // the question answered Yes
    // The Z number is kept because the later verification box must quote it.
    const uint32_t z = printer().state().lastZNumber;
    EXPECT_TRUE(printer().state().redenominated);
    EXPECT_FALSE(screen.form().enabled.cmdLeuGreu);
    // After the switch the factor is 10000.
    EXPECT_EQ(ctx().money.FactorLeu, Amount::fromInt(10000));

    // A second verification reports the date and Z number of the switch. A second attempt still
    // asks the question, then refuses because the switch is already done.
    screen.cmdVerifLeuGreuClick();
    screen.cmdLeuGreuClick();
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{
                  "Nu s-a facut trecerea la Leu Greu!",
                  "ATENTIE! Acest Proces este ireversibil!\r\nSunteti siguri ca doriti sa treceti "
                  "la Leu Greu?",
                  "S-a realizat trecerea la Leu Greu",
                  "S-a facut trecerea la Leu Greu pe data de: 02.03.2026 09:00:00 si nr z: " +
                      std::to_string(z) + "!",
                  "ATENTIE! Acest Proces este ireversibil!\r\nSunteti siguri ca doriti sa treceti "
                  "la Leu Greu?",
                  "Imprimanta este setata deja pe leu greu!"}));
}

TEST_F(ServiceOnPrinter, UtilitiesSetTheClockWithAFourDigitYearThePosNumberAndTheLines) {
    UtilitareImprimanta screen(ctx());
    // Load with no GENERALE.TXT shows the "does not exist" box, which is the first box in the list
    // at the end.
    screen.Load();  // no GENERALE.TXT yet
    PrinterUtilitiesForm& form = screen.form();

    // The fields go seconds, minutes, hours, day, month, year. Worked example: {5,4,3,2,1,2027}
    // reads back as "03:04:05 02\01\27", with the year shortened to two digits.
    form.Ora = {"5", "4", "3", "2", "1", "2027"};
    screen.ScrieDataOraButClick();
    screen.CitesteDataOraClick();
    EXPECT_EQ(form.DataOra, "03:04:05 02\\01\\27");

    form.NumarPOS = "7";
    // The POS number goes both to the printer and to the Mag/NRPOS entry of the settings file.
    screen.ScrieNrPOSBUTClick();
    EXPECT_EQ(printer().state().posNumber, 7);
    EXPECT_EQ(CitesteIni(ctx(), "Mag", "NRPOS"), "7");

    screen.StareButClick();
    EXPECT_EQ(form.StareImp, "000000020");  // fiscalized: S7 20h

    // The blank lines are kept. Each line, empty ones included, is written with a CRLF ending.
    form.lines = {"MAGAZIN DE PROBA", "", "STR. LUNGA 1", "VA MULTUMIM", ""};
    screen.ScrieClick();
    EXPECT_EQ(read("GENERALE.TXT"), "MAGAZIN DE PROBA\r\n\r\nSTR. LUNGA 1\r\nVA MULTUMIM\r\n\r\n");
    // A fresh screen loads from the file and the settings, which proves both were saved.
    UtilitareImprimanta again(ctx());
    again.Load();
    EXPECT_EQ(again.form().lines, form.lines);
    EXPECT_EQ(again.form().NumarPOS, "7");
    // The printer's reports name every condition, being fiscalized included.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "Fisierul GENERALE.TXT nu exista", "Imprimanta fiscalizata!",
                           "Imprimanta fiscalizata!", "Imprimanta fiscalizata!",
                           "Datele au fost salvate"}));
}

TEST_F(ServiceOnPrinter, PeriodicReportPrintsTheYearsTypedWithFourDigits) {
    RapPer screen(ctx());
    screen.Load();
    // The dates are given as day, month, year for the start, then for the end. The journal shows
    // them zero-padded, for example 01.01.2026.
    screen.form().Data = {"1", "1", "2026", "31", "12", "2026"};
    screen.form().Detaliat = true;
    screen.ExecButClick();
    const std::string roll = printer().journal();
    EXPECT_NE(roll.find("RAPORT MF DETALIAT"), std::string::npos);
    EXPECT_NE(roll.find("DE LA 01.01.2026"), std::string::npos) << roll;
    EXPECT_NE(roll.find("PANA LA 31.12.2026"), std::string::npos) << roll;
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());

    screen.ExitButClick();
    // Leaving the screen sends command 36 as its last request. It also sets VerificareLaActivare,
    // so the main window re-runs the checks when it is next activated.
    EXPECT_EQ(printer().requestLog().back(), 36);
    EXPECT_TRUE(ctx().VerificareLaActivare);
}

TEST_F(ServiceOnPrinter, CashGoesInThePrintersUnitAndMoreThanTheDrawerHoldsIsRefused) {
    SumaSertar screen(ctx());
    screen.Load();
    CashDrawerForm& form = screen.form();
    // The printer counts in ten-thousandths: 12.50 arrives as 125000. The form then shows the
    // amount as "12.5", without the trailing zero.
    form.SExist = "+12.50";
    screen.ExecutaButClick();
    fpsim::PrinterState st = printer().state();
    EXPECT_EQ(st.drawer.putIn, 125000);
    EXPECT_EQ(st.drawerOpenings, 1u);
    EXPECT_EQ(form.SExist, "12.5");
    EXPECT_EQ(form.SIntr, "12.5");
    EXPECT_EQ(form.SIes, "0");

    // Taking out 100 when only 12.5 is in the drawer is refused. The drawer total and the opening
    // count stay as they were, and one box reports it.
    form.SExist = "-100";
    screen.ExecutaButClick();
    st = printer().state();
    EXPECT_EQ(st.drawer.inDrawer, 125000);
    EXPECT_EQ(st.drawerOpenings, 1u);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Verificati imprimanta !"});
}

}  // namespace
}  // namespace veltar::testing
