#pragma once

#include "engine/driver/DriverRestoreLists.h"

#include <QVariantList>

#include <functional>

// What the driver does with the restore search's call-backs: found files are collected and
// written in batches of 1,900, the search moves from folder to folder, and a search that fails for
// good on the account (password, cancelled account, maintenance, encryption verification), or
// finds nothing at all, ends the restore.
class DriverRestoreSearchEvents {
public:
    static constexpr qsizetype kBatch = 2 * DriverListFiles::kBatchSize;

    struct Hooks {
        std::function<bool()> cancelled;
        // A line for the daemon's session log, one for the run's session log (and, when asked, its
        // summary file).
        std::function<void(const QString &daemonLine, const QString &sessionLine, bool summaryToo)> sessionLines;
        // The restore ends with nothing restored: the report to send, the trace after it, and
        // whether the process files are deleted.
        std::function<void(const QString &report, const QString &reportTrace, bool deleteProcessFiles)> endEmpty;
        std::function<void()> underMaintenance;
        // "IncorrectEncryptionKey" to the console user's client of the account.
        std::function<void(const QString &account)> incorrectEncryptionKey;
        std::function<void(const QString &)> statusText;
        std::function<void(const QString &)> trace;
    };

    DriverRestoreSearchEvents(DriverRestoreLists &lists, bool storageAccount, Hooks hooks);

    void didStart();
    void didReceiveData(const QVariantList &items);
    void didFinishSuccessfully();
    void didFailWithError(const QString &error);
    void didCancel();

private:
    void writeBatch();
    void trace(const QString &line) const;

    DriverRestoreLists &mLists;
    const bool mStorageAccount;
    Hooks mHooks;
};
