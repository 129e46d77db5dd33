/*
 * Builds the Qt side of the bridge and runs it. The constructor takes each service from the seams
 * or makes the real one, then builds the context on them. It then creates the windows and dialogs
 * and registers each one with the window services. start runs the shared start-up; unless another
 * copy runs, it sets up the directory watch and stop signals, then shows what the start asked for.
 * exec then runs the event loop. The destructor drops the watch and unregisters every window
 * before the members go.
 */
#include "program.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

#include <iostream>

#include "core/headless_window_services.h"

#include "core/stop_signal.h"
#include "exchange/tick.h"

#include "about_window.h"
#include "cash_drawer_dialog.h"
#include "comenzi_window.h"
#include "fiscal_elements_dialog.h"
#include "periodic_report_dialog.h"
#include "pictures.h"
#include "core/service_notify.h"
#include "printer_utilities_dialog.h"
#include "qt_request_pickup.h"
#include "service_menu_window.h"
#include "shell/main_window.h"
#include "splash_window.h"

namespace veltar {

// The initialiser list relies on member order. systemClock_, directoryFiles_ and ui_ are declared
// before ctx_, so each exists before the Services that refer to it. directoryFiles_ stays null
// when a files seam is given.
Program::Program(const std::string& directory, ProgramSeams seams)
    : directory_(directory),
      directoryFiles_(seams.files != nullptr ? nullptr
                                             : std::make_unique<DirectoryFiles>(directory)),
      ctx_(Services{ui_, seams.clock != nullptr ? *seams.clock : systemClock_,
                    seams.files != nullptr ? *seams.files : *directoryFiles_,
                    seams.kordal != nullptr ? *seams.kordal : ProcessLibrary()}) {
    // The main window usually lives hidden behind the tray icon: the last
    // window going away is no reason to end.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(ProgramIcon());
    QApplication::setApplicationName(QString::fromLatin1(kProgramTitle));

    ui_.attach(ctx_);
    // Only with the process's own library. A caller bringing its own library gets neither the port
    // guard's log nor a service manager, and so no watchdog beat.
    if (seams.kordal == nullptr) {
        portLog_ = std::make_unique<PortChangeLog>(ctx_);
        serviceManager_ = ServiceManager::FromEnvironment();
    }
    if (serviceManager_ != nullptr) {
        ctx_.status.serviceManager = serviceManager_.get();
        // Only when the manager reports an interval. Its count is taken as the timer's
        // milliseconds.
        if (const auto every = serviceManager_->watchdogInterval()) {
            // From the event loop: a loop that stops turning stops the beat.
            watchdogBeat_ = std::make_unique<QTimer>();
            watchdogBeat_->setInterval(static_cast<int>(every->count()));
            QObject::connect(watchdogBeat_.get(), &QTimer::timeout,
                             [manager = serviceManager_.get()] { manager->watchdog(); });
            watchdogBeat_->start();
        }
    }
    // Read after main's setlocale, so it follows the locale the program was started in, and before
    // any window is built.
    ctx_.regional = RegionalFormat::fromCurrentLocale();
    comenzi_ = std::make_unique<ComenziWindow>(ctx_, ui_);
    splash_ = std::make_unique<SplashWindow>(ctx_);
    about_ = std::make_unique<AboutWindow>(ctx_);
    serviceMenu_ = std::make_unique<ServiceMenuWindow>(ctx_, ui_);
    // Registering installs ui_'s event filter on the widget, which keeps track of the active form.
    ui_.registerWindow(Window::Main, comenzi_.get());
    ui_.registerWindow(Window::Splash, splash_.get());
    ui_.registerWindow(Window::About, about_.get());
    ui_.registerWindow(Window::ServiceMenu, serviceMenu_.get());
    fiscalElements_ = std::make_unique<FiscalElementsDialog>(ctx_);
    printerUtilities_ = std::make_unique<PrinterUtilitiesDialog>(ctx_);
    periodicReport_ = std::make_unique<PeriodicReportDialog>(ctx_);
    cashDrawer_ = std::make_unique<CashDrawerDialog>(ctx_);
    ui_.registerWindow(Window::FiscalElements, fiscalElements_.get());
    ui_.registerWindow(Window::PrinterUtilities, printerUtilities_.get());
    ui_.registerWindow(Window::PeriodicReport, periodicReport_.get());
    ui_.registerWindow(Window::CashDrawer, cashDrawer_.get());
}

Program::~Program() {
    // The watch goes first, while the windows are still registered. Then each window is
    // unregistered, which removes ui_'s filter, before the unique_ptrs destroy the widgets.
    pickup_.reset();
    for (Window w : {Window::Main, Window::Splash, Window::About, Window::ServiceMenu,
                     Window::FiscalElements, Window::PrinterUtilities, Window::PeriodicReport,
                     Window::CashDrawer}) {
        ui_.registerWindow(w, nullptr);
    }
}

StartOutcome Program::start(bool anotherInstanceRuns) {
    const StartOutcome outcome = Main(ctx_, anotherInstanceRuns);
    if (outcome != StartOutcome::AlreadyRunning) {
        // Watching before the load: a request that comes during the load's
        // own first tick is looked at again right after it.
        pickup_ = std::make_unique<QtRequestPickup>(ctx_, directory_);
        // Only when the settings' TipInterfata is 0 is a directory that cannot be watched logged
        // at start.
        if (ctx_.settings.TipInterfata == 0) pickup_->reportIfUnwatched();
        const int stop = InstallStopSignals();
        // A negative descriptor leaves the program without a notifier for stop signals.
        if (stop >= 0) {
            stopSignals_ = std::make_unique<QSocketNotifier>(stop, QSocketNotifier::Read);
            QObject::connect(stopSignals_.get(), &QSocketNotifier::activated, [this, stop] {
                DrainStopSignals(stop);
                StopProgram(ctx_);
            });
        }
    }
    switch (outcome) {
        case StartOutcome::AlreadyRunning:
            break;
        case StartOutcome::Splash:
            ui_.showWindow(Window::Splash);
            break;
        case StartOutcome::MainWindowHidden:
            // From the event loop, so that the start returns first, as the
            // splash's own timer does in normal operation.
            QTimer::singleShot(0, comenzi_.get(), [this] { ComenziLoad(ctx_); });
            break;
    }
    return outcome;
}

bool Program::answerUnseenBoxes() {
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) return false;
    unseenBoxes_ = std::make_unique<UnseenBoxes>(std::cerr);
    unseenBoxes_->attach(ctx_);
    ui_.setBoxAnswerer([this](QMessageBox& box) -> QMessageBox::StandardButton {
        unseenBoxes_->tell(FromDisplayText(box.windowTitle()), FromDisplayText(box.text()));
        // A Yes/No box answers Yes and every other box answers Ok. ToAnswer then turns Ok on an
        // Ok/Cancel box into Answer::Ok.
        return box.button(QMessageBox::Yes) != nullptr ? QMessageBox::Yes : QMessageBox::Ok;
    });
    return true;
}

int Program::exec() {
    // A quit asked during start has already queued its exit. Returning 0 here skips the loop
    // altogether.
    if (ui_.quitRequested()) return 0;
    return QApplication::exec();
}

}  // namespace veltar
