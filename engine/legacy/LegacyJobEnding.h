#pragma once

#include <QString>

// How a job of the older per-job path ended, from its flags and counters: the one call-back its
// controller gets (success, cancel, failure with a message, over quota, or none after a critical
// error already reported) and whether the console's progress is stopped.
class LegacyJobEnding {
public:
    enum class Kind { None, Success, Cancel, Fail, OverQuota };

    struct Facts {
        bool restore = false;
        bool localRestore = false;
        bool cancelled = false;
        bool spaceError = false;
        bool blocked = false;
        bool quotaExceeded = false;
        bool underMaintenance = false;
        bool incorrectEncryptionKey = false;
        bool unauthorizedUser = false;
        bool incorrectPassword = false;
        qint32 failureCount = 0;
        int errorCode = 0;
        qint64 retryCountEngine1 = 0;
        qint64 retryCountEngine2 = 0;
        // Backups: whether every considered file is accounted for (considered ==
        // already present + found by the dedup flow + transferred).
        bool allFilesAccountedFor = false;
    };

    struct Ending {
        Kind kind = Kind::None;
        QString message;
        bool stopProgressChannel = true;
        // "Restore"/"3" or "Backup"/"1" for the console's stop item.
        QString operationName;
        QString progressType;
    };

    static inline const QString kConnectionFailed =
        QStringLiteral("Connection Failed. Unable to connect to the server. Try later");
    static inline const QString kEncryptionFailed =
        QStringLiteral("[Unable to continue the backup operation. Reason : encryption verification failed]");

    // A restore left with no file to fetch: each manager has its own words for it, the rsync
    // kind's naming the two usual causes.
    static QString noFilesToRestore(bool rsync)
    {
        return rsync ? QStringLiteral(
                           "Unable to get the filelist due to following reasons:\n1. Empty folder(s) "
                           "selected for restore.\n2. Intermittent internet connection.")
                     : QStringLiteral(
                           "[Failed to continue the Restore operation. Reason: There are no files to "
                           "restore]");
    }

    static Ending decide(const Facts &facts);

    // The once-guard of a job: true the first time, false after until a new job or a new first
    // engine start resets it.
    bool enterCleanUp()
    {
        if (mCalled)
            return false;
        mCalled = true;
        return true;
    }
    void reset() { mCalled = false; }

private:
    bool mCalled = false;
};
