#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// A profile's operation-status file ("lastOperationStatus"): the last backup's status as the
// dashboard last heard it ("LastBackupStatus"), the alert code of the last backup that ended with
// one ("BackupAlerts") and the alerts the applications registered ("AlertsArray", each once). The
// engine is its one writer: it writes as the profile's user under the file's side lock, the
// user's own 0600 file, which the profile's applications read.
class ConsoleOperationStatusFile {
public:
    explicit ConsoleOperationStatusFile(QString profile);

    const QString &path() const { return mPath; }

    bool recordBackupStatus(const QString &status);
    // "BackupAlerts" becomes [code].
    bool writeBackupAlert(int code);
    // Adds the code to "AlertsArray" (raise) or takes it out.
    bool writeAlert(int code, bool raise);
    // Takes "BackupAlerts" out; nothing when there is no file.
    bool removeBackupAlerts();

    // The codes of "AlertsArray" and "BackupAlerts".
    QList<int> alertCodes() const;
    QVariantMap read() const;

private:
    bool update(const std::function<void(QVariantMap &)> &change, bool onlyWhenPresent);

    QString mProfile;
    QString mPath;
};
