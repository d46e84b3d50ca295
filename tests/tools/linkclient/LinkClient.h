#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpSocket>
#include <QVariantMap>

#include <functional>
#include <optional>

// A client of the engine's local link, as the windowed application speaks it: frames of an 8-byte
// little-endian length and a JSON object {"type", "data"}.
class LinkClient {
public:
    bool connectToEngine(quint16 port, int timeoutMs = 5000);
    bool send(const QString &type, const QVariantMap &data);
    // Reads frames until `done` accepts one or the time is up; `seen` gets every frame first.
    bool waitFor(const std::function<bool(const QVariantMap &)> &done, int timeoutMs,
                 const std::function<void(const QVariantMap &)> &seen = {});
    QString errorString() const { return mSocket.errorString(); }

    // The engine's "operationProgress" comes wrapped in {"type", "data"} or with its keys at the top.
    static QVariantMap progressOf(const QVariantMap &frame);
    // An operation's completion (progress type 6): its "operationData"; nothing for other frames.
    static std::optional<QVariantMap> completionOf(const QVariantMap &frame);

private:
    bool takeFrame(QVariantMap *frame);

    QTcpSocket mSocket;
    QByteArray mPending;
};
