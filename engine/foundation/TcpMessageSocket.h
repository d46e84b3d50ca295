#pragma once

#include "engine/foundation/LocalMessageSocket.h"

#include <QPointer>
#include <QTcpSocket>

#include <atomic>
#include <memory>

// A local message socket over a QTcpSocket owned by the message server. Writes from other
// threads are handed to the socket's own thread, in order; once the socket is gone they are
// dropped.
class TcpMessageSocket : public LocalMessageSocket {
public:
    explicit TcpMessageSocket(QTcpSocket *socket);

    void writeData(const QByteArray &data, long tag) override;
    quint16 localPort() const override;
    QTcpSocket *socket() const;

    // A peer that does not read would make the engine keep every answer: once more than `bytes`
    // wait to be written to it, the connection is dropped (with a trace line) and nothing more is
    // written. 0, the default, sets no bound.
    void setOutputLimit(qint64 bytes);
    // Whether the connection was dropped for passing its output limit.
    bool hasOverflowed() const;

private:
    struct Output {
        qint64 limit = 0;
        std::atomic<bool> overflowed{false};
    };
    static void write(QTcpSocket *socket, Output &output, const QByteArray &data);

    QPointer<QTcpSocket> mSocket;
    quint16 mLocalPort = 0;
    // Shared with writes still queued to the socket's thread, which may outlive this object.
    std::shared_ptr<Output> mOutput = std::make_shared<Output>();
};
