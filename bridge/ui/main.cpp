// veltar2000: the point-of-sale bridge. It runs without arguments; --help and
// --version only print.
#include <QApplication>

#include <clocale>
#include <iostream>

#include "display_probe.h"
#include "headless_program.h"
#include "program.h"
#include "core/failure.h"
#include "core/platform.h"
#include "core/safe_file.h"
#include "shell/command_line.h"
#include "thread_exit.h"

int main(int argc, char** argv) {
    // Before anything looks at a directory: help never starts a bridge.
    if (const auto status = veltar::HandleCommandLine(argc, argv, std::cout, std::cerr)) {
        return *status;
    }
    // The bridge directory holds the requests, the answers, the settings and
    // the log; the library is loaded only from the program's own directory.
    std::string directory;
    try {
        directory = veltar::BridgeDirectory(veltar::ProgramDirectory());
    } catch (const veltar::RuntimeError& failure) {
        std::cerr << "veltar2000: the bridge directory is unknown: " << failure.what() << "\n";
        return 1;
    }
    // A technician's "sudo veltar2000" must not turn a member's files into
    // root's reads and writes.
    if (const std::string refusal = veltar::safe_file::RootRefusal("veltar2000", directory, "veltar2000");
        !refusal.empty()) {
        std::cerr << refusal << "\n";
        return 1;
    }
    // The sales file's numbers are read with the separators of the locale the
    // program was started in (Qt would switch to it as well).
    std::setlocale(LC_ALL, "");
    // One copy per bridge directory, whether it has windows or not.
    const bool anotherInstanceRuns = veltar::AnotherInstanceRuns(directory);

    if (!veltar::DisplayAvailable(veltar::SystemDisplayEnvironment())) {
        return veltar::RunWithoutDisplay(directory, anotherInstanceRuns, std::cerr);
    }
    // Qt reads options of its own from the command line; the bridge runs
    // with none, so Qt is given only the program's name.
    int qtArgc = argc > 0 ? 1 : 0;
    int status = 0;
    {
        QApplication app(qtArgc, argv);
        veltar::Program program(directory);
        program.answerUnseenBoxes();
        if (program.start(anotherInstanceRuns) != veltar::StartOutcome::AlreadyRunning) {
            status = program.exec();
        }
    }
    veltar::WaitForOtherThreadsToLeave();
    return status;
}
