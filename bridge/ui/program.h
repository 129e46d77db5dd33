// The program veltar2000 on Qt: the services of the platform, the context,
// the four windows bound to their handlers, the start-up and the event loop.
#pragma once

#include <memory>
#include <string>

#include <QSocketNotifier>

#include "process_library.h"
#include "qt_window_services.h"
#include "core/context.h"
#include "core/platform.h"
#include "shell/startup.h"

class QTimer;

namespace veltar {

class AboutWindow;
class UnseenBoxes;
class ServiceManager;
class CashDrawerDialog;
class ComenziWindow;
class FiscalElementsDialog;
class PeriodicReportDialog;
class PrinterUtilitiesDialog;
class QtRequestPickup;
class ServiceMenuWindow;
class SplashWindow;

// Services a caller brings instead of the real ones; each left null is made
// by the program: the system clock, the bridge directory's files, and the
// process's library.
struct ProgramSeams {
    Clock* clock = nullptr;
    ProgramFiles* files = nullptr;
    KordalExports* kordal = nullptr;
};

class Program {
public:
    // A QApplication must exist. `directory` is the bridge's own directory.
    explicit Program(const std::string& directory, ProgramSeams seams = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The start-up, then what it asks for: nothing when another copy runs,
    // the splash, or the main window's load from the event loop.
    StartOutcome start(bool anotherInstanceRuns);
    // The event loop until the program ends; at once when it already asked
    // to end during the start.
    int exec();

    // On a platform nobody looks at (offscreen, minimal) a box would wait for
    // an operator who can never answer it: each is written to standard error
    // and the log and answered as without a display (OK, Yes for a question).
    // Returns whether the platform is such a one.
    bool answerUnseenBoxes();

    Context& context() { return ctx_; }
    QtWindowServices& windowServices() { return ui_; }
    ComenziWindow& mainWindow() { return *comenzi_; }
    SplashWindow& splash() { return *splash_; }
    AboutWindow& about() { return *about_; }
    ServiceMenuWindow& serviceMenu() { return *serviceMenu_; }
    // The watch of the bridge directory, once the start has made it.
    QtRequestPickup* requestPickup() { return pickup_.get(); }

private:
    std::string directory_;
    SystemClock systemClock_;
    std::unique_ptr<DirectoryFiles> directoryFiles_;
    QtWindowServices ui_;
    Context ctx_;
    // The port guard's lines go to this context's log (the process's own
    // library only).
    std::unique_ptr<PortChangeLog> portLog_;
    // Boxes on a platform nobody looks at (answerUnseenBoxes).
    std::unique_ptr<UnseenBoxes> unseenBoxes_;
    // Destroyed before the context and the services they refer to.
    std::unique_ptr<ComenziWindow> comenzi_;
    std::unique_ptr<SplashWindow> splash_;
    std::unique_ptr<AboutWindow> about_;
    std::unique_ptr<ServiceMenuWindow> serviceMenu_;
    std::unique_ptr<FiscalElementsDialog> fiscalElements_;
    std::unique_ptr<PrinterUtilitiesDialog> printerUtilities_;
    std::unique_ptr<PeriodicReportDialog> periodicReport_;
    std::unique_ptr<CashDrawerDialog> cashDrawer_;
    std::unique_ptr<QtRequestPickup> pickup_;
    // systemd's notification socket and the watchdog's beat, when run by it.
    std::unique_ptr<ServiceManager> serviceManager_;
    std::unique_ptr<QTimer> watchdogBeat_;
    // SIGTERM and SIGINT, heard on the event loop.
    std::unique_ptr<QSocketNotifier> stopSignals_;
};

}  // namespace veltar
