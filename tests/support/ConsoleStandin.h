#pragma once

#include "tests/support/LoopbackService.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <utility>

// The console side of a running stand-in service: its web-socket port, the journals of what the
// computers sent, and the "console" command that drives a computer as a console page would.
class ConsoleStandin {
public:
    explicit ConsoleStandin(const LoopbackService &service) : mStore(service.storeDir()) {}
    // The console side of a service started over this store by other means.
    explicit ConsoleStandin(QString storeDir) : mStore(std::move(storeDir)) {}

    quint16 port() const;
    // "<store>/console/<name>" read as one JSON object a line (connections.jsonl, pushed.jsonl,
    // store-requests.jsonl).
    QList<QVariantMap> journal(const QString &name) const;

    // Runs "standin-service console --store <store> <arguments>" to its end; its status, and the
    // pushes it printed.
    int run(const QStringList &arguments, QList<QVariantMap> *pushed = nullptr, int timeoutMs = 120000) const;
    // The same, started and left running (for a page that waits while the test acts).
    std::unique_ptr<QProcess> start(const QStringList &arguments) const;
    static QList<QVariantMap> pushedLines(const QByteArray &output);

    // Processes events until the condition holds or the limit passes; whether it held.
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = 30000);

private:
    QString mStore;
};
