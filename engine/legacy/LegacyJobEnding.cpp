#include "engine/legacy/LegacyJobEnding.h"

LegacyJobEnding::Ending LegacyJobEnding::decide(const Facts &f)
{
    Ending e;
    const bool restoreKind = f.restore || f.localRestore;
    e.operationName = f.restore ? QStringLiteral("Restore") : QStringLiteral("Backup");
    e.progressType = restoreKind ? QStringLiteral("3") : QStringLiteral("1");
    const bool retriesExhausted = f.retryCountEngine1 > 9 || f.retryCountEngine2 >= 10;
    const auto fail = [&e](const QString &message) {
        e.kind = Kind::Fail;
        e.message = message;
    };
    if (f.restore) {
        // These leave the console's progress as it is.
        if (f.underMaintenance || f.spaceError || f.blocked) {
            fail(f.underMaintenance ? QStringLiteral("Account is under maintenance")
                 : f.spaceError     ? QStringLiteral("No space left on device")
                                    : QStringLiteral("Account has been blocked"));
            e.stopProgressChannel = false;
        } else if (f.incorrectEncryptionKey) {
            fail(kEncryptionFailed);
        } else if (f.unauthorizedUser) {
            fail(QStringLiteral("Unexpected error"));
        } else if (retriesExhausted) {
            fail(kConnectionFailed);
        } else if (f.cancelled) {
            e.kind = Kind::Cancel;
        } else if (f.incorrectPassword) {
            e.kind = Kind::None;
        } else if (f.failureCount != 0) {
            fail(QStringLiteral(""));
        } else {
            e.kind = Kind::Success;
        }
        return e;
    }
    if (retriesExhausted && !f.allFilesAccountedFor)
        fail(kConnectionFailed);
    else if (f.cancelled)
        e.kind = Kind::Cancel;
    else if (f.spaceError)
        fail(QStringLiteral("No space left on device"));
    else if (f.blocked)
        fail(QStringLiteral("Account has been blocked"));
    else if (f.quotaExceeded) {
        e.kind = Kind::OverQuota;
        e.message = QStringLiteral("Quota Exceeded");
    } else if (f.underMaintenance)
        fail(QStringLiteral("Account is under maintenance"));
    else if (f.incorrectEncryptionKey)
        fail(kEncryptionFailed);
    else if (f.unauthorizedUser)
        fail(QStringLiteral("Unexpected error"));
    else if (f.failureCount != 0)
        fail(QStringLiteral(""));
    else if (f.errorCode == 0)
        e.kind = Kind::Success;
    return e;
}
