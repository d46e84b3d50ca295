#pragma once

#include "common/account/AccountType.h"
#include "common/platform/Result.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

// What a checksum hand-over sees of the enumeration it serves: whose files they are, where its
// checksum lists go, whether it was stopped, and where to record how far checksum creation has
// come and why it could not finish.
class ChecksumSubject {
public:
    virtual ~ChecksumSubject() = default;
    virtual QString userName() const = 0;
    virtual QString profileName() const = 0;
    virtual void setChecksumCreationStatus(int status) = 0;
    // "Online" or "Local".
    virtual QString backupType() const = 0;
    virtual AccountType accountType() const = 0;
    virtual bool isStopped() const = 0;
    // The account's server root from the device information; empty when there is none.
    virtual QString serverRoot() const = 0;
    // The walk's checksum folder, with a final "/"; empty when none was made.
    virtual QString enumerationTempPath() const = 0;
    // The number of the walk's next input file: from 0 in each checksum folder made afresh.
    virtual quint64 findChecksumFileNumer() = 0;
    // Removes the walk's checksum folder with what is left in it.
    virtual void removeEnumerationTempFilePaths() = 0;
    // The folder of the checksum pass, beside the walk's: made afresh; its path is then
    // checkSumVornTempPath().
    virtual Result<bool> createCheckSumTempFilePaths() = 0;
    virtual QString checkSumVornTempPath() const = 0;
    virtual void removeCheckSumTempFilePaths() = 0;
    // The folder of the continuous-protection runs, with a final "/"; empty without a user.
    virtual QString continuousChecksumFolderPath() const = 0;
    // {"fileName", "bakupsetContents"}: an input file of one of the checksum folders above.
    virtual Result<bool> writeFile(const QVariantMap &details) = 0;
    // The checksum pass's results (an engine output text): their rows are filled and marked to be
    // backed up. The number of rows written, or why the database did not take them.
    virtual Result<qint64> parseCheckSumOutput(const QString &output) = 0;
    // Why the files of this walk got no checksum and cannot be backed up; empty clears it.
    virtual void setChecksumFailure(const QString &reason) = 0;
    // The exclusion rules of the set; continuous-protection rows record the answer.
    virtual bool isPathExcluded(const QString &path) const
    {
        Q_UNUSED(path);
        return false;
    }
    // A walk of folders that continuous protection found moved: its rows wait for a continuous backup.
    virtual bool isCDPInitatedEnumeration() const { return false; }
    // Whether this walk leaves out the server sync check (no complete account mirror at its start).
    virtual bool didSkipSyncCheck() const { return true; }
    // An input file of the walk was written and handed to its run at once.
    virtual void countInputFile() {}
    // The walk's figures for the completion trace.
    struct WalkFigures {
        quint64 inputFiles = 0;  // input files written
        quint64 queuedFiles = 0; // input files handed to runs
        qint64 found = 0;        // files the walk found
        qint64 skipped = 0;      // files whose checksum the previous database copy supplied
        qint64 considered = 0;   // files handed to checksum runs
    };
    virtual WalkFigures walkFigures() const { return {}; }
    // Changed files whose names hold a line feed got rows of their own: the continuous backup and
    // the online list of such names carry them.
    virtual void keepNewLineNamesOfChanges(const QStringList &names) { Q_UNUSED(names); }

    // ---- The checksum pass over rows that have none yet ----
    virtual int checksumCreationStatus() const { return 0; }
    // A walk of the same set runs: its rows are still coming.
    virtual bool isEnumerationProgress() const { return false; }
    // Only rows still to be backed up are taken.
    virtual bool isCalForCDP() const { return false; }
    // The backup that asked for the pass was cancelled: the pass ends and leaves its rows to the next.
    virtual bool isChecksumPassCancelled() const { return false; }
    // Why the pass left rows without a checksum, for the backup waiting on it; empty clears it.
    virtual void setChecksumPassFailure(const QString &reason)
    {
        if (!reason.isEmpty())
            setChecksumFailure(reason);
    }
    // Rows the pass has handled so far; a waiting backup sees from it that the pass moves on.
    virtual void addChecksumPassProgress(qint64 rows) { Q_UNUSED(rows); }
    // Whether the profile's dedup-status file lets the enumeration's flows run.
    virtual bool dedupFlowsOn() const { return true; }
    // The flows were switched off: stop the enumeration and have the application refresh its view.
    virtual void stopForDisabledDedupFlows() {}
};
