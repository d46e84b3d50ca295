#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class DriverPaths;
class DriverState;

// Before an engine of an rsync-type account starts on its list, the list is fitted to the
// account's remaining quota (MiB, `mTotalAvailableQuota`): the engine's size run (a dry run)
// writes which entries it would send and their byte count; when that passes the quota, the list
// keeps the entries that still fit, in order. Business and storage-service accounts skip this.
class DriverQuotaFit {
public:
    // The size run: the engine's program and argument vector, run to its end as the profile's
    // user; never through a shell.
    using SizeRun = std::function<void(const QString &program, const QStringList &arguments)>;

    DriverQuotaFit(DriverState &state, const DriverPaths &paths, SizeRun sizeRun);

    void checkforBackupQuotaLimitForEngine(int engine);
    // The size run's argument vector for engine 1 ("-j") or 2 ("-J").
    QStringList sizeRunArguments(int engine) const;
    // The size run's byte count in MiB; 0 when missing or empty.
    double getBackupsetSize(int engine) const;
    // Rewrites the engine's source list with what fits into `*remaining` and lowers it.
    void updateTransferFilesForEngine(int engine, double *remaining) const;
    // Always NO: every caller behaves as if the account had quota left.
    static bool isQuotaExceededforUser(const QString &) { return false; }

private:
    void calculateBackupDataSizeForEngine(int engine);
    QString profile() const;
    QString engineFile(const char *stem, int engine) const;
    // The list the engine will transfer.
    QString sourceList(int engine) const;

    DriverState &mState;
    const DriverPaths &mPaths;
    SizeRun mSizeRun;
};
