#pragma once

#include <QString>

// The empty file "localBackup" in the account's application folder ("UserFolder" of the profile's
// home and the account): left by a local backup of the older paths so that the local-backup report
// sends the drive's used space once, which removes it. Written as the profile's user.
class LegacyLocalBackupMarker {
public:
    LegacyLocalBackupMarker() = delete;
    // Empty for an unknown profile, an account that is no single folder name or a missing key.
    static QString path(const QString &profile, const QString &account);
    static bool write(const QString &profile, const QString &account);
};
