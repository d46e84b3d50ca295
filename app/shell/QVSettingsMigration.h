#pragma once

#include <QString>
#include <QVariantMap>

// Brings setting files that older versions left into the per-account form of this version, at
// start-up and before any view reads them. Every step skips a missing file.
class QVSettingsMigration {
public:
    QVSettingsMigration() = delete;

    // The account named by the last sign-in details ("QuarvelUsername", else "Username"); null
    // when there is no such file.
    static QString lastSignedInAccount();
    // Older versions allowed verify intervals that no longer exist: "VerifySelection" becomes
    // "1" when it is 0 or less, or 3 or more in hours; the frequency is always "Days".
    static void checkOverInstalationForVerifySelection(const QString &account);
    // The application settings into one entry per account, then the notification details;
    // `userDefaults` are the application's own preferences.
    static void bringIntoAccountForm(const QString &account, const QVariantMap &userDefaults);
};
