#include "engine/foundation/TcpMessageSocket.h"

#include "common/logging/ZPBackupProgressLogger.h"

#include <QThread>

TcpMessageSocket::TcpMessageSocket(QTcpSocket *socket)
    : mSocket(socket), mLocalPort(socket ? socket->localPort() : 0)
{
}

void TcpMessageSocket::writeData(const QByteArray &data, long)
{
    QTcpSocket *socket = mSocket.data();
    if (!socket || mOutput->overflowed)
        return;
    if (socket->thread() == QThread::currentThread()) {
        write(socket, *mOutput, data);
        return;
    }
    QMetaObject::invokeMethod(
        socket,
        [target = QPointer<QTcpSocket>(socket), output = mOutput, data] {
            if (target)
                write(target, *output, data);
        },
        Qt::QueuedConnection);
}

void TcpMessageSocket::write(QTcpSocket *socket, Output &output, const QByteArray &data)
{
    if (output.overflowed)
        return;
    const qint64 waiting = socket->bytesToWrite();
    if (output.limit <= 0 || waiting + data.size() <= output.limit) {
        socket->write(data);
        return;
    }
    output.overflowed = true;
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("Dropping socket with port %1: its peer left %2 bytes unread (at most %3)")
            .arg(socket->localPort())
            .arg(waiting + data.size())
            .arg(output.limit),
        false);
    // Later, not here: the writer may be walking a list of sockets that the drop changes.
    QMetaObject::invokeMethod(
        socket,
        [target = QPointer<QTcpSocket>(socket)] {
            if (target)
                target->abort();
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

void TcpMessageSocket::setOutputLimit(qint64 bytes)
{
    mOutput->limit = bytes;
}

bool TcpMessageSocket::hasOverflowed() const
{
    return mOutput->overflowed;
}
