#include "foundation/TcpMessageSocket.h"

#include <QThread>

TcpMessageSocket::TcpMessageSocket(QTcpSocket *socket)
    : mSocket(socket), mLocalPort(socket ? socket->localPort() : 0)
{
}

void TcpMessageSocket::writeData(const QByteArray &data, long)
{
    QTcpSocket *socket = mSocket.data();
    if (!socket)
        return;
    if (socket->thread() == QThread::currentThread()) {
        socket->write(data);
        return;
    }
    QMetaObject::invokeMethod(
        socket,
        [target = QPointer<QTcpSocket>(socket), data] {
            if (target)
                target->write(data);
        },
        Qt::QueuedConnection);
}

quint16 TcpMessageSocket::localPort() const
{
    return mLocalPort;
}

QTcpSocket *TcpMessageSocket::socket() const
{
    return mSocket.data();
}
