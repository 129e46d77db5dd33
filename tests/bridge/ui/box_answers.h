// The operator of the window tests: the answers a test queues, given to the
// boxes in the order they open.
#pragma once

#include <QMessageBox>

#include <deque>

namespace veltar::testing {

// The answer to `box`: the next queued one, else Yes where the box offers
// it, else OK.
inline QMessageBox::StandardButton NextAnswer(std::deque<QMessageBox::StandardButton>& answers,
                                              const QMessageBox& box) {
    if (!answers.empty()) {
        const QMessageBox::StandardButton answer = answers.front();
        answers.pop_front();
        return answer;
    }
    return box.standardButtons().testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
}

}  // namespace veltar::testing
