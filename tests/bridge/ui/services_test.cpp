// QtWindowServices on its own: what a box looks like and what it answers,
// the polling timer, the balanced busy pointer, the wait that keeps events
// going, the end of the program, and which activations count.
#include <QAbstractButton>
#include <QTest>

#include <algorithm>
#include <QPushButton>
#include <QWidget>

#include "qt_window_services.h"
#include "ui_test.h"

namespace veltar::testing {
namespace {

// One box scenario: the text and title handed to messageBox, the icon and buttons asked for, the
// button the scripted operator presses, the box expected on screen, and the answer messageBox must
// return.
struct BoxCase {
    const char* name;
    std::string text;  // code page 1250
    std::string title;
    Icon icon;
    Buttons buttons;
    QMessageBox::StandardButton clicked;  // what the operator does
    SeenBox seen;
    Answer answer;
};

// Gives GoogleTest the case name to print, so a failing case is reported by name rather than as
// the raw bytes of the struct.
void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.name; }

class BoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxTest, ShowsTheTextAndReturnsTheAnswer) {
    const BoxCase& c = GetParam();
    QtWindowServices ui;
    std::vector<SeenBox> seen;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    Qt::TextFormat format = Qt::AutoText;
    // The answerer stands in for the operator. It records the box, its default button and its text
    // format, then presses c.clicked; NoButton means the box was closed without any button.
    ui.setBoxAnswerer([&](QMessageBox& box) {
        seen.push_back(Seen(box));
        defaultButton = box.standardButton(box.defaultButton());
        format = box.textFormat();
        return c.clicked;
    });
    EXPECT_EQ(ui.messageBox(c.text, c.title, c.icon, c.buttons), c.answer);
    EXPECT_EQ(seen, std::vector<SeenBox>{c.seen});
    // Texts from files and from the printer are never taken for markup.
    EXPECT_EQ(format, Qt::PlainText);
    // Only YesNo boxes default to Yes; Ok and OkCancel boxes both default to Ok, so Enter on an
    // OkCancel box confirms.
    EXPECT_EQ(defaultButton, c.buttons == Buttons::YesNo ? QMessageBox::Yes : QMessageBox::Ok);
}

// Flag sets in the type SeenBox::buttons holds. kOk wraps the single enum value so it compares
// equal to standardButtons().
const auto kOk = QMessageBox::StandardButtons(QMessageBox::Ok);
const auto kOkCancel = QMessageBox::Ok | QMessageBox::Cancel;
const auto kYesNo = QMessageBox::Yes | QMessageBox::No;

// An empty title is expected as "VELTAR2000". Code page 1250 text is expected as UTF-8. Both
// "\r\n" and a lone "\r" become "\n". A close without a button maps to the negative answer: No for
// YesNo, Cancel for OkCancel.
INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxTest,
    ::testing::Values(
        BoxCase{"NoTitleGivesTheProgramsTitle", "Gata", "", Icon::None, Buttons::Ok,
                QMessageBox::Ok, {"Gata", "VELTAR2000", QMessageBox::NoIcon, kOk}, Answer::Ok},
        BoxCase{"ErrorIconAndCodePage1250",
                "Eroare la imprimant\xE3: \xBAtergere", "Tratare Erori POS", Icon::Error,
                Buttons::Ok, QMessageBox::Ok,
                {"Eroare la imprimant\xC4\x83: \xC5\x9Ftergere", "Tratare Erori POS",
                 QMessageBox::Critical, kOk},
                Answer::Ok},
        BoxCase{"LineEndsOfEveryKind", "S E\r\n\r\nP U\rX\nY", "Rutina Verificare",
                Icon::Information, Buttons::Ok, QMessageBox::Ok,
                {"S E\n\nP U\nX\nY", "Rutina Verificare", QMessageBox::Information, kOk},
                Answer::Ok},
        BoxCase{"MarkupStaysText", "<b>19</b> & 9", "", Icon::Warning, Buttons::OkCancel,
                QMessageBox::Cancel, {"<b>19</b> & 9", "VELTAR2000", QMessageBox::Warning,
                kOkCancel},
                Answer::Cancel},
        BoxCase{"Yes", "Doriti sa iesiti din program? ", "VELTAR 2000", Icon::None,
                Buttons::YesNo, QMessageBox::Yes,
                {"Doriti sa iesiti din program? ", "VELTAR 2000", QMessageBox::NoIcon, kYesNo},
                Answer::Yes},
        BoxCase{"No", "?", "VELTAR 2000", Icon::Warning, Buttons::YesNo, QMessageBox::No,
                {"?", "VELTAR 2000", QMessageBox::Warning, kYesNo}, Answer::No},
        // Closed by the window manager without a button: never taken as consent.
        BoxCase{"QuestionClosedWithoutAnswer", "?", "T", Icon::None, Buttons::YesNo,
                QMessageBox::NoButton, {"?", "T", QMessageBox::NoIcon, kYesNo}, Answer::No},
        BoxCase{"OkCancelClosedWithoutAnswer", "?", "T", Icon::None, Buttons::OkCancel,
                QMessageBox::NoButton, {"?", "T", QMessageBox::NoIcon, kOkCancel},
                Answer::Cancel}),
    [](const auto& info) { return std::string(info.param.name); });

// With no answerer set, messageBox runs the real modal box, so the test must press a button from
// inside that box's own event loop.
TEST(QtWindowServicesTest, AModalBoxIsAnsweredByItsButtons) {
    // No answerer: the real modal box, answered the way an operator does.
    QtWindowServices ui;
    // The zero-delay shot runs once the box's nested loop starts. From there a 20 ms poll waits
    // until the box is the active modal widget, because it may not be active at the first tick.
    QTimer::singleShot(0, [] {
        QTimer* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                poll->stop();
                // deleteLater rather than delete, because the timer is still inside its own
                // timeout signal.
                poll->deleteLater();
                box->button(QMessageBox::No)->click();
            }
        });
        poll->start(20);
    });
    EXPECT_EQ(ui.messageBox("?", "", Icon::None, Buttons::YesNo), Answer::No);
}

// The texts of a box's buttons as the operator reads them (the "&" only
// underlines the next letter), sorted.
std::vector<std::string> ButtonTexts(const QMessageBox& box) {
    std::vector<std::string> texts;
    for (const QAbstractButton* button : box.buttons()) {
        texts.push_back(button->text().remove(QLatin1Char('&')).toStdString());
    }
    // Sorting makes the comparison independent of the order in which the box lays out its buttons.
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The answerer only captures the button texts; its NoButton return and messageBox's answer are not
// checked here.
TEST(QtWindowServicesTest, EveryKindOfBoxSpeaksRomanian) {
    const struct {
        Buttons buttons;
        std::vector<std::string> texts;  // sorted
    } cases[] = {
        {Buttons::Ok, {"OK"}},
        {Buttons::OkCancel, {"Anulare", "OK"}},
        {Buttons::YesNo, {"Da", "Nu"}},
    };
    for (const auto& c : cases) {
        QtWindowServices ui;
        std::vector<std::string> seen;
        ui.setBoxAnswerer([&](QMessageBox& box) {
            seen = ButtonTexts(box);
            return QMessageBox::NoButton;
        });
        ui.messageBox("?", "", Icon::None, c.buttons);
        EXPECT_EQ(seen, c.texts);
    }
}

// The buttons keep their Yes and No roles under the Romanian texts. Escape reaches No through the
// role, and Alt+D reaches "Da" through its mnemonic.
TEST(QtWindowServicesTest, ARenamedButtonKeepsItsRoleForTheKeyboard) {
    // The real modal box: Esc still answers No, and Alt with the underlined
    // letter answers as with Qt's own texts.
    QtWindowServices ui;
    std::vector<std::string> seen;
    QTimer::singleShot(0, [&seen] {
        QTimer* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, &seen] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                poll->stop();
                poll->deleteLater();
                seen = ButtonTexts(*box);
                QTest::keyClick(box, Qt::Key_Escape);
            }
        });
        poll->start(20);
    });
    EXPECT_EQ(ui.messageBox("Doriti sa iesiti din program? ", "", Icon::None, Buttons::YesNo),
              Answer::No);
    // seen is filled inside the poll callback, which has finished by the time messageBox returns,
    // so it can be read here.
    EXPECT_EQ(seen, (std::vector<std::string>{"Da", "Nu"}));
    // Alt and the underlined letter of "Da" answers Yes.
    QTimer::singleShot(0, [] {
        QTimer* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                poll->stop();
                poll->deleteLater();
                QTest::keyClick(box, Qt::Key_D, Qt::AltModifier);
            }
        });
        poll->start(20);
    });
    EXPECT_EQ(ui.messageBox("?", "", Icon::None, Buttons::YesNo), Answer::Yes);
}

// The interval is 2000 ms. After 300 ms about 1700 ms remain. Restarting the timer on the second
// setPollingTimer(true) would push remainingTime back toward 2000, above left, and fail the check.
TEST(QtWindowServicesTest, PollingTimerKeepsItsRhythmAndStopsWithTheProgram) {
    QtWindowServices ui;
    const QTimer& timer = ui.pollingTimerForTest();
    EXPECT_EQ(timer.interval(), 2000);
    EXPECT_FALSE(ui.pollingTimer());
    ui.setPollingTimer(true);
    QTest::qWait(300);
    const int left = timer.remainingTime();
    // Switching a running timer on again does not put its next tick off.
    ui.setPollingTimer(true);
    EXPECT_LE(timer.remainingTime(), left);
    ui.setPollingTimer(false);
    EXPECT_FALSE(ui.pollingTimer());

    // quit stops a running timer, and every later setPollingTimer(true) is refused.
    ui.setPollingTimer(true);
    ui.quit();
    EXPECT_TRUE(ui.quitRequested());
    EXPECT_FALSE(ui.pollingTimer());
    ui.setPollingTimer(true);
    EXPECT_FALSE(ui.pollingTimer()) << "nothing is polled once the program ends";
}

// quit is called before any loop runs. An exit code of 0 shows the queued end reached the loop;
// the 3 s fallback would exit it with 1.
TEST(QtWindowServicesTest, AQuitBeforeTheEventLoopStillEndsIt) {
    QtWindowServices ui;
    ui.quit();
    // The queued end reaches a loop that starts after it was asked for.
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, [&loop] { loop.exit(1); });
    EXPECT_EQ(loop.exec(), 0);
}

// The calls are counted. false with nothing pending does nothing. Two trues followed by one false
// still leave the wait cursor. The second false clears it, and the extra third false changes
// nothing.
TEST(QtWindowServicesTest, BusyPointerCallsAreBalanced) {
    {
        QtWindowServices ui;
        ui.setBusyPointer(false);  // nothing to undo
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        ui.setBusyPointer(true);
        ui.setBusyPointer(true);
        ui.setBusyPointer(false);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        ui.setBusyPointer(false);
        ui.setBusyPointer(false);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // This final true is left pending on purpose, so that destroying the services must restore
        // the cursor.
        ui.setBusyPointer(true);
    }
    // A busy pointer left on is taken back with the services.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The 50 ms shot can only fire if events are processed during the 300 ms wait. The 290 ms lower
// bound allows for timer granularity while showing the wait is not cut short.
TEST(QtWindowServicesTest, WaitKeepsEventsGoing) {
    QtWindowServices ui;
    bool fired = false;
    QTimer::singleShot(50, [&] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    ui.waitProcessingEvents(300);
    EXPECT_TRUE(fired);
    EXPECT_GE(clock.elapsed(), 290);
}

TEST(QtWindowServicesTest, CaptionsAndControlsByName) {
    QtWindowServices ui;
    QWidget window;
    auto* button = new QPushButton(&window);
    button->setObjectName("ServicePOS");
    button->setEnabled(false);
    ui.registerWindow(Window::Main, &window);

    ui.setCaption(Window::Main, "Fereastr\xE3");
    EXPECT_EQ(window.windowTitle().toStdString(), "Fereastr\xC4\x83");
    ui.setControlEnabled(Window::Main, "ServicePOS", true);
    EXPECT_TRUE(button->isEnabled());
    // Unknown controls and windows without a widget are left alone.
    ui.setControlEnabled(Window::Main, "Nimic", false);
    ui.setCaption(Window::CashDrawer, "x");
    ui.showWindow(Window::CashDrawer);
    EXPECT_FALSE(ui.quitRequested());
}

// Two flags are expected. One comes from the answerer while the box is open. The other comes from
// the 20 ms shot, which fires during the 100 ms wait. Outside both, insideNestedEventLoop is
// false.
TEST(QtWindowServicesTest, BoxesAndWaitsCountAsNestedLoopsAndShownWindowsAreKnown) {
    QtWindowServices ui;
    std::vector<bool> inside;
    ui.setBoxAnswerer([&](QMessageBox&) {
        inside.push_back(ui.insideNestedEventLoop());
        return QMessageBox::Ok;
    });
    QTimer::singleShot(20, [&] { inside.push_back(ui.insideNestedEventLoop()); });
    EXPECT_FALSE(ui.insideNestedEventLoop());
    ui.messageBox("x", "", Icon::None, Buttons::Ok);
    ui.waitProcessingEvents(100);
    EXPECT_EQ(inside, (std::vector<bool>{true, true}));
    EXPECT_FALSE(ui.insideNestedEventLoop());

    // windowShown follows showWindow and hideWindow for a registered widget and is false for a
    // window with no widget.
    QWidget cash;
    ui.registerWindow(Window::CashDrawer, &cash);
    EXPECT_FALSE(ui.windowShown(Window::CashDrawer));
    ui.showWindow(Window::CashDrawer);
    EXPECT_TRUE(ui.windowShown(Window::CashDrawer));
    ui.hideWindow(Window::CashDrawer);
    EXPECT_FALSE(ui.windowShown(Window::CashDrawer));
    EXPECT_FALSE(ui.windowShown(Window::PeriodicReport));  // no widget
}

// For each state the tooltip is the code page 1250 text converted to UTF-8, with its newline kept.
// The three 32x32 icon images are compared pairwise, so no two states share an icon.
TEST(QtWindowServicesTest, EachTrayStateHasItsOwnIconAndTheTipKeepsItsFirstLine) {
    QtWindowServices ui;
    std::vector<QImage> pictures;
    for (TrayState state : {TrayState::Trading, TrayState::TradingWithWarning, TrayState::Stopped}) {
        ui.setTrayState(state, "VELTAR 2000 ver. TEXT\nTranzac\xFEii");
        EXPECT_EQ(ui.trayIcon().toolTip().toStdString(),
                  "VELTAR 2000 ver. TEXT\nTranzac\xC5\xA3ii");
        pictures.push_back(ui.trayIcon().icon().pixmap(32, 32).toImage());
        EXPECT_FALSE(pictures.back().isNull());
    }
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);
    EXPECT_NE(pictures[0], pictures[2]);
    // No tray icon shown (offscreen has no tray): no balloon, and the logic logs instead.
    EXPECT_FALSE(ui.showTrayMessage("VELTAR 2000", "Peste 60 minute"));
}

// Closing a secondary window only hides it. Closing the main window both hides it and requests the
// end of the program.
TEST(QtWindowServicesTest, ClosingTheMainWindowEndsTheProgram) {
    QtWindowServices ui;
    QWidget main;
    QWidget about;
    ui.registerWindow(Window::Main, &main);
    ui.registerWindow(Window::About, &about);
    about.show();
    ui.closeWindow(Window::About);
    EXPECT_FALSE(about.isVisible());
    EXPECT_FALSE(ui.quitRequested());
    main.show();
    ui.closeWindow(Window::Main);
    EXPECT_FALSE(main.isVisible());
    EXPECT_TRUE(ui.quitRequested());
}

// box is never registered, so activating it emits nothing. Returning from it to main is not
// counted again, while switching between registered windows is.
TEST(QtWindowServicesTest, ActivationCountsOnlyBetweenWindowsOfTheProgram) {
    QtWindowServices ui;
    QWidget main;
    QWidget menu;
    QWidget box;  // stands for a message box: not a window of the logic
    ui.registerWindow(Window::Main, &main);
    ui.registerWindow(Window::ServiceMenu, &menu);
    std::vector<Window> activated;
    QObject::connect(&ui, &QtWindowServices::formActivated,
                     [&](Window w) { activated.push_back(w); });
    auto activate = [](QWidget& w) {
        w.show();
        w.activateWindow();
        return QTest::qWaitForWindowActive(&w);
    };

    ASSERT_TRUE(activate(main));
    ASSERT_TRUE(activate(box));
    ASSERT_TRUE(activate(main));  // back from the box: the same activation
    EXPECT_EQ(activated, std::vector<Window>{Window::Main});
    ASSERT_TRUE(activate(menu));
    ASSERT_TRUE(activate(main));
    // Hidden, another program's window active meanwhile, then shown again.
    main.hide();
    ASSERT_TRUE(activate(box));
    ASSERT_TRUE(activate(main));
    EXPECT_EQ(activated,
              (std::vector<Window>{Window::Main, Window::ServiceMenu, Window::Main, Window::Main}));
}

}  // namespace
}  // namespace veltar::testing
