#pragma once

#include "tests/support/LoopbackService.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestBundle.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include <functional>

// Helpers shared by the tests of the HTTP layer.
namespace nettest {

// Runs the calling thread's events until the condition holds or the time is up.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        zptest::serveEvents();
        QThread::msleep(2);
    }
    return true;
}

// The application-interface trace as written so far (its buffer flushed first).
QString appInterfaceTrace(const TestBundle &bundle);
QString daemonTrace(const TestBundle &bundle);

// Writes the proxy settings file of the bundle; the password is stored scrambled.
void writeProxySettings(const TestBundle &bundle, const QVariantMap &settings);
QVariantMap proxySettings(int enable, quint16 port, const QString &user = QString(),
                          const QString &password = QString());

// Installs a client identity made for the test as the built-in one, with the built-in passphrase.
void installIdentity(const TestBundle &bundle, const char *commonName);

} // namespace nettest
