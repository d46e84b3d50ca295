#include "tests/support/ConsoleStandin.h"
#include "tests/support/EventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

quint16 ConsoleStandin::port() const
{
    QFile file(mStore + QStringLiteral("/service.json"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return quint16(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("consolePort")).toInt());
}

QList<QVariantMap> ConsoleStandin::journal(const QString &name) const
{
    QFile file(mStore + QStringLiteral("/console/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return pushedLines(file.readAll());
}

QList<QVariantMap> ConsoleStandin::pushedLines(const QByteArray &output)
{
    QList<QVariantMap> lines;
    for (const QByteArray &line : output.split('\n'))
        if (!line.trimmed().isEmpty())
            lines.append(QJsonDocument::fromJson(line).object().toVariantMap());
    return lines;
}

std::unique_ptr<QProcess> ConsoleStandin::start(const QStringList &arguments) const
{
    auto process = std::make_unique<QProcess>();
    process->start(LoopbackService::standinBinary(QStringLiteral("standin-service")),
                   QStringList{QStringLiteral("console"), QStringLiteral("--store"), mStore} + arguments);
    process->waitForStarted(10000);
    return process;
}

int ConsoleStandin::run(const QStringList &arguments, QList<QVariantMap> *pushed, int timeoutMs) const
{
    const auto process = start(arguments);
    // The engine's sockets may live on this thread's event loop, so keep it turning.
    waitFor([&] { return process->state() == QProcess::NotRunning; }, timeoutMs);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
        return -1;
    }
    if (pushed)
        *pushed = pushedLines(process->readAllStandardOutput());
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

bool ConsoleStandin::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        zptest::serveEvents();
        QThread::msleep(20);
    }
    return true;
}
