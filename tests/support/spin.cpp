/*
 * Drives the Qt event loop by hand, either until a condition holds or for a fixed number of
 * passes.
 */
#include "support/spin.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

namespace testsupport {

bool spinUntil(const std::function<bool()> &pred, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        // The condition is tested before the clock, so one that already holds succeeds even with a
        // limit of 0.
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
        if (!pred())
            QThread::msleep(1);
    }
    return true;
}

void drainEvents()
{
    // Handlers may queue further events; repeating gives such follow-ups up to five passes.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // deleteLater is only honoured by an explicit send outside a running loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace testsupport
