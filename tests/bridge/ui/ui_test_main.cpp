// GoogleTest over a QApplication. Listing the tests (which CTest does at
// build time, without the offscreen platform) needs no window system, so the
// application is made only when tests run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "thread_exit.h"

namespace {

// Once the program ends (QCoreApplication::exit), Qt keeps every later event
// loop, a box's or a wait's, from running until the main loop runs anew; a
// test that ends the program would otherwise spoil the next ones.
class FreshEventLoops : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
};

// The offscreen platform says at every window that it cannot do what a
// window manager does (raise, size hints); that is all it says.
void QuietOffscreen(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtFatalMsg) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> app;
    if (!GTEST_FLAG_GET(list_tests)) {
        qInstallMessageHandler(QuietOffscreen);
        app = std::make_unique<QApplication>(argc, argv);
        ::testing::UnitTest::GetInstance()->listeners().Append(new FreshEventLoops);
    }
    const int status = RUN_ALL_TESTS();
    app.reset();
    veltar::WaitForOtherThreadsToLeave();
    return status;
}
