#pragma once

#include "standins/qvornutil/QvornArguments.h"
#include "standins/qvornutil/QvornControl.h"
#include "standins/qvornutil/QvornLineWriter.h"

#include <QString>
#include <QStringList>

// The run of an rsync-type account: the remote place is a module of an rsync daemon
// ("user@host::zephane..."), so the transfer is Debian's rsync client, started with the options
// mapped from the engine's own. Its per-file lines become the engine's report lines and its errors
// the engine's error lines; the exit status is rsync's. The cancel file stops rsync, a paused
// throttle stops it for as long as the pause lasts. A dry run ("-n") lists the place instead, one
// search line per entry. A size run ("-j"/"-J") is rsync's own dry run of the list: it writes the
// entries that would go whole, those that would go in part and their byte count into the
// engine's three size files beside the list, and reports no transfer.
class QvornRsyncFront {
public:
    QvornRsyncFront(const QvornArguments &arguments, QvornLineWriter &out, QvornLineWriter &err,
                    QvornLineWriter *errLog);

    static bool isRsyncRun(const QvornArguments &arguments);
    // rsync on PATH, else Debian's place for it; empty when neither is there.
    static QString rsyncProgram();
    // rsync's arguments for this run.
    QStringList rsyncArguments() const;
    int run();

    // rsync writes bytes it will not print as "\#ooo"; this undoes that.
    static QString decodeEscapes(const QByteArray &text);

private:
    void outputLine(const QString &line);
    // A line of the dry run's listing as a search line (perm, size, mod_time, fname).
    void listingLine(const QString &line);
    void rsyncErrorLine(const QString &line);
    void errorLine(const QString &line);
    QString localPathOf(const QString &name) const;
    void writeSizeFiles();

    QvornArguments mArgs;
    QvornLineWriter &mOut;
    QvornLineWriter &mErr;
    QvornLineWriter *mErrLog;
    QvornControl mControl;
    bool mBackup = false;
    qint64 mRunBytes = 0;
    qint64 mCumulativeSize = 0;
    // The size run's findings.
    QStringList mWholeEntries;
    QStringList mPartEntries;
    qint64 mSizeRunBytes = 0;
};
