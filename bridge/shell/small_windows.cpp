/*
 * Handlers for the splash, the about box and the service menu. Each handler except AboutLoad and
 * SplashClosed runs its body inside RunHandler with a location code that is logged alone. The
 * timer, a key press and a frame click all reach LoadMainWindowOnce, the timer directly and the
 * others through SplashClosed, so the main window gets loaded however the splash goes away. The
 * service menu's buttons either send the technical report or open another window and close the
 * menu.
 */
#include "shell/small_windows.h"

#include "command/codes.h"
#include "command/exchange.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "core/handler.h"

namespace veltar {

using handlers::FailureLog;
using handlers::FailureRoute;
using handlers::RunHandler;

namespace {

constexpr const char* kPlatformText = "Platform Linux";
constexpr const char* kSplashLine1 = "Puntea dintre aplicatia de vanzari si imprimanta fiscala";
constexpr const char* kSplashLine2 = "Copyright (c) 2026 Echipa VELTAR2000";
constexpr const char* kDisclaimer =
    "Atentie: acest program este protejat de legea dreptului de autor. Copierea sau "
    "distribuirea lui, in intregime sau in parte, fara acordul autorilor se pedepseste "
    "conform legii.";

// The splash's and the service menu's handlers log their location code alone.
FailureRoute CodeAlone(const char* code, bool showBox = true) {
    // showBox defaults to true; only the splash load passes false.
    return FailureRoute{code, FailureLog::CodeAlone, showBox};
}

// Built from startup.h's constants, so 1, 2 and 1002 give "Version 1.2.1002".
std::string VersionText() {
    return "Version " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) +
           "." + std::to_string(kVersionRevision);
}

// Guarded by the flag, so a second path here (the timer after a key already closed the splash)
// skips ComenziLoad once the flag is set.
void LoadMainWindowOnce(Context& ctx) {
    if (!ctx.windows.mainWindowLoaded) ComenziLoad(ctx);
}

}  // namespace

SplashTexts SplashLoad(Context& ctx) {
    SplashTexts texts;
    // Nothing is shown for a failure here: the splash is on its way up.
    RunHandler(ctx, CodeAlone("16.002", false), [&] {
        texts.productName = kProgramTitle;
        texts.version = VersionText();
        texts.platform = kPlatformText;
        texts.line1 = kSplashLine1;
        texts.line2 = kSplashLine2;
    });
    return texts;
}

void SplashTimer(Context& ctx) {
    RunHandler(ctx, CodeAlone("16.004"), [&] {
        LoadMainWindowOnce(ctx);
        ctx.services.ui.closeWindow(Window::Splash);
    });
}

void SplashKeyPress(Context& ctx) {
    RunHandler(ctx, CodeAlone("16.001"), [&] {
        // The splash is closed before SplashClosed, so it is already gone while the main window
        // loads.
        ctx.services.ui.closeWindow(Window::Splash);
        SplashClosed(ctx);
    });
}

void SplashFrameClick(Context& ctx) {
    RunHandler(ctx, CodeAlone("16.003"), [&] {
        ctx.services.ui.closeWindow(Window::Splash);
        SplashClosed(ctx);
    });
}

void SplashClosed(Context& ctx) { LoadMainWindowOnce(ctx); }

AboutTexts AboutLoad(Context&) {
    AboutTexts texts;
    texts.caption = std::string("About ") + kProgramTitle;
    texts.title = kProgramTitle;
    texts.version = VersionText();
    texts.disclaimer = kDisclaimer;
    return texts;
}

void RapTehButClick(Context& ctx) {
    RunHandler(ctx, CodeAlone("14.005"), [&] {
        // The command buffers are reset first, so the report does not start from an earlier
        // command's leftovers.
        ResetBuffers(ctx.command);
        // TrimiteComandaImp shows whatever goes wrong itself.
        TrimiteComandaImp(ctx, {}, command_code::kTechnicalReport);
    });
}

void ServiceFiscalClick(Context& ctx) {
    RunHandler(ctx, CodeAlone("14.006"), [&] {
        ctx.services.ui.showWindow(Window::FiscalElements);
        ctx.services.ui.closeWindow(Window::ServiceMenu);
    });
}

void UtilitarButClick(Context& ctx) {
    RunHandler(ctx, CodeAlone("14.007"), [&] {
        ctx.services.ui.showWindow(Window::PrinterUtilities);
        ctx.services.ui.closeWindow(Window::ServiceMenu);
    });
}

void ServiceExitClick(Context& ctx) {
    RunHandler(ctx, CodeAlone("14.003"), [&] {
        // Set before the main window is shown, so its next activation runs the trading pre-checks
        // again.
        ctx.VerificareLaActivare = true;
        ctx.services.ui.closeWindow(Window::ServiceMenu);
        ctx.services.ui.showWindow(Window::Main);
    });
}

}  // namespace veltar
