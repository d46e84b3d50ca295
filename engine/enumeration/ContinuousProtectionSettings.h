#pragma once

#include <QString>
#include <QVariantMap>

// The continuous-protection settings of an account ("CDPFilePath"): {"Enabled", "Frequency",
// "Username"}. Read in one place for the backup controller, the checksum merges and the shell.
struct ContinuousProtectionSettings {
    qint64 enabled = 0;   // 0 off; a missing file reads as off
    qint64 frequency = 0; // 1 real time (30 s), else minutes
    QString userName;     // the account the settings were written for

    static QString pathFor(const QString &user, const QString &profile);
    static ContinuousProtectionSettings read(const QString &user, const QString &profile);
    // The raw dictionary, for traces.
    static QVariantMap readDictionary(const QString &user, const QString &profile);
};
