#include "standins/synchelper/SyncHelperWire.h"

#include "common/platform/UserRuntimeFolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QtEndian>

#include <unistd.h>

QByteArray SyncHelperWire::encode(const QVariant &payload, int code, const QString &sender,
                                  const QString &receiver)
{
    const QVariantList message{payload, QString::number(code), sender, receiver};
    const QByteArray json =
        QJsonDocument(QJsonArray::fromVariantList(message)).toJson(QJsonDocument::Compact);
    QByteArray frame(8, '\0');
    qToLittleEndian<quint64>(quint64(json.size()), frame.data());
    return frame + json;
}

std::optional<QVariantList> SyncHelperWire::take(QByteArray &buffer, bool *broken)
{
    *broken = false;
    if (buffer.size() < 8)
        return std::nullopt;
    const quint64 length = qFromLittleEndian<quint64>(buffer.constData());
    if (length > quint64(kMaxLength)) {
        *broken = true;
        return std::nullopt;
    }
    if (quint64(buffer.size() - 8) < length)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(buffer.mid(8, qsizetype(length)));
    buffer.remove(0, 8 + qsizetype(length));
    if (!doc.isArray() || doc.array().size() != 4) {
        *broken = true;
        return std::nullopt;
    }
    return doc.array().toVariantList();
}

bool SyncHelperWire::sendToMonitor(const Names &names, const QVariant &payload, int code, int timeoutMs)
{
    QLocalSocket socket;
    // Whoever controls the folder could answer in the monitor's name.
    if (!UserRuntimeFolder::checked(names.folder))
        return false;
    socket.connectToServer(names.path(names.monitor()));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(encode(payload, code, names.helper(), names.monitor()));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.read(1) == QByteArray(1, kAcknowledgement);
}

Result<QString> SyncHelperWire::defaultFolder()
{
    // The product's own choice and checks: a folder someone else made first at the fallback name
    // is refused, never used to hand them this user's messages or the socket.
    return UserRuntimeFolder::path();
}
