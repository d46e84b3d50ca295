#pragma once

#include "engine/legacy/LegacyRestoreSetSearch.h"
#include "engine/legacy/LegacyTransferJob.h"

#include <memory>

// The restore job ("IntRestore", and "LocalIntRestore" from a local drive or a Wi-Fi device) of
// the older per-job path. It shares the transfer job's mechanics and takes its own steps where a
// restore differs from a backup: account folders of the restore set are searched before the
// engines start (a stop during that search ends the job at once), the job never pauses, its
// messages carry "isDedupTrashRestore" and names from "/", every per-file error goes into the log
// as well, its session log and end message count what was restored, a stop while the chosen drive
// was ejected is a failure, and its end pushes nothing to the web console.
class RestoreOperationController : public LegacyTransferJob {
public:
    RestoreOperationController(LegacyJobStart start, std::shared_ptr<LegacyJobDelegate> delegate,
                               Planner planner);
    ~RestoreOperationController() override;

    void stopProcess() override;
    void pauseProcess() override;

protected:
    QString operationName() const override;
    void startTransfer(Plan &plan) override;
    void logSessionHead(const QStringList &content) override;
    void announceStart() override {}
    QVariant stateData() const override;
    void shapeProgress(QVariantMap &shown) const override;
    void logFileError(const QString &text) override;
    LegacyJobSessionFiles::Counts sessionCounts() const override;
    void writeSessionEndLines(const QString &state, const QString &errorText) override;
    QVariantMap endData(const QString &errorText) const override;
    QString failureWord(const QString &message) const override;
    bool cancelIsFailure() const override { return mDiskEjected; }
    void afterEnd(const QString &state, const QString &statusWord) override;
    QString registryType() const override;

private:
    void startRestoreSearch(const Plan &plan);

    std::unique_ptr<LegacyRestoreSetSearch> mSearch;
};
