// The request pickup on Qt's event loop: a QSocketNotifier on the directory
// watch's descriptor, and one single-shot timer for the tick the pickup asks
// for later (a file written in place settling, a look again after a tick).
// Which event leads to which tick is decided in RequestPickup, not here.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <string>

#include "exchange/request_pickup.h"
#include "core/context.h"
#include "core/directory_watch.h"

namespace veltar {

class QtRequestPickup : public QObject {
    Q_OBJECT

public:
    // Watches `directory`; the tick it runs is Timer1's own (ComenziTimer).
    QtRequestPickup(Context& ctx, const std::string& directory, QObject* parent = nullptr);
    ~QtRequestPickup() override;

    bool watching() const { return notifier_ != nullptr; }
    // Logs, once, that the timer alone serves the directory.
    void reportIfUnwatched();

private:
    void onReadable();
    // Runs the due tick now, or arms the timer for when it is due.
    void schedule();
    // Only arms the timer (at once when due now).
    void arm();
    void stop(bool ended);

    Context& ctx_;
    DirectoryWatch watch_;
    RequestPickup pickup_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer due_;
    bool reported_ = false;
};

}  // namespace veltar
