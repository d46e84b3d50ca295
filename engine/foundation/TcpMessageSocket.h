#pragma once

#include "foundation/LocalMessageSocket.h"

#include <QPointer>
#include <QTcpSocket>

// A local message socket over a QTcpSocket owned by the message server. Writes from other
// threads are handed to the socket's own thread, in order; once the socket is gone they are
// dropped.
class TcpMessageSocket : public LocalMessageSocket {
public:
    explicit TcpMessageSocket(QTcpSocket *socket);

    void writeData(const QByteArray &data, long tag) override;
    quint16 localPort() const override;
    QTcpSocket *socket() const;

private:
    QPointer<QTcpSocket> mSocket;
    quint16 mLocalPort = 0;
};
