#pragma once

#include "common/platform/Result.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

// The bytes between the monitor and the sync helper, written here without the client's own
// classes: the 8-byte little-endian length of a JSON array [payload, "code", sender, receiver],
// then the array, at most 1 MiB; the receiver acknowledges each message with one byte 0x06.
// Ports are Unix sockets named "SyncMD<id><user>" (monitor) and "SyncDM<id><user>" (helper).
class SyncHelperWire {
public:
    static constexpr qint64 kMaxLength = 1 << 20;
    static constexpr char kAcknowledgement = 0x06;

    struct Names {
        QString folder;
        QString machineId;
        QString user;
        QString helper() const { return QStringLiteral("SyncDM") + machineId + user; }
        QString monitor() const { return QStringLiteral("SyncMD") + machineId + user; }
        QString path(const QString &name) const { return folder + QLatin1Char('/') + name; }
    };

    static QByteArray encode(const QVariant &payload, int code, const QString &sender,
                             const QString &receiver);
    // The next whole message taken off the front of `buffer`; nullopt while incomplete. A frame
    // over the cap or not a four-element array sets `broken`.
    static std::optional<QVariantList> take(QByteArray &buffer, bool *broken);
    // Sends one message from the helper to the monitor and waits for the acknowledgement.
    static bool sendToMonitor(const Names &names, const QVariant &payload, int code, int timeoutMs = 3000);
    // The folder both sides use, as the product picks and checks it (UserRuntimeFolder):
    // $XDG_RUNTIME_DIR when it is this user's private folder, else /tmp/quarvel-<uid> when that is.
    static Result<QString> defaultFolder();
};
