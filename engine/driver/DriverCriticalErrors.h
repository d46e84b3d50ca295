#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The account errors that end a driver job of the dedup flows at once (a cancelled, expired or
// blocked account, a password mismatch, a device the account no longer knows, a failed
// encryption check, maintenance, a protocol mismatch): the reason reported and the messages the
// signed-in applications get.
class DriverCriticalErrors {
public:
    struct Outcome {
        QString reason;
        // One of "IncorrectEncryptionKey", "InvalidDeviceId", "DeviceIsDeleted" per phrase present.
        QStringList clientMessages;
        bool passwordMismatch = false;
        bool underMaintenance = false;
        // A continuous-protection run keeps its day log for these.
        bool keepsContinuousLog = false;
    };

    // Nothing when the text holds no critical phrase (phrases are matched with case).
    static std::optional<Outcome> classify(const QString &errorText, const QString &account, bool continuousRun);
    // The desktop message of a password mismatch.
    static QString passwordMismatchMessage(bool restore, bool localBackup);
};
