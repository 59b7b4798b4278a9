/*
 * Polls cond while pumping the Qt event loop in slices of at most 20 ms, pausing 2 ms between
 * passes.
 */
#include "support/EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace radirivo::test {

bool waitForEvents(const std::function<bool()> &cond, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return cond();
}

} // namespace radirivo::test
