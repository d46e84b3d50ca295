#include "engine/lists/QuarvelDBFetchDefaultDedupFlows.h"

#include "engine/foundation/UserDS.h"
#include "engine/lists/QuarvelDBFetchBackupManager.h"
#include "engine/operations/QuarvelFactoryHook.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <thread>

// The factory hook of the flows lives with the default object it falls back to, so the flows'
// interface needs none of the classes the default object works on.
namespace {
QuarvelFactoryHook<QuarvelDBFetchDedupFlows::Factory> &factory()
{
    static QuarvelFactoryHook<QuarvelDBFetchDedupFlows::Factory> hook;
    return hook;
}
} // namespace

void QuarvelDBFetchDedupFlows::setFactory(Factory make)
{
    factory().set(std::move(make));
}

std::shared_ptr<QuarvelDBFetchDedupFlows> QuarvelDBFetchDedupFlows::make()
{
    if (const Factory make = factory().get()) {
        if (auto flows = make())
            return flows;
    }
    return std::make_shared<QuarvelDBFetchDefaultDedupFlows>();
}

bool QuarvelDBFetchDefaultDedupFlows::prepareBackup(QuarvelDBFetchBackupManager &manager)
{
    const QString user = manager.userObject()->userName();
    const QString profile = manager.profile();
    const auto data = manager.operationData();
    const auto busy = [&] {
        const qint32 state = data->operationCurrentState();
        return (state == QuarvelOperationDataModel::Running || state == QuarvelOperationDataModel::Paused) &&
               UserDS::userDsObject()->isChecksumInsertionInProgressForUser(user, profile,
                                                                            QStringLiteral("Online")) == 1;
    };
    if (!busy())
        return true;
    manager.writeTraceWithString(
        QStringLiteral("Waiting for checksum to complete during process check sum data"));
    while (busy())
        std::this_thread::sleep_for(manager.timings().checksumPoll);
    return true;
}

QVariantList QuarvelDBFetchDefaultDedupFlows::backupRecordsForPage(QuarvelDBFetchBackupProcessFileCreator &,
                                                                   const QVariantMap &uniqueRecords, quint64,
                                                                   quint64,
                                                                   const QVariantMap &duplicateRecords, bool)
{
    // Without links every copy of a checksum is uploaded on its own.
    QVariantList records;
    for (const QVariant &record : uniqueRecords)
        records.append(record);
    for (const QVariant &copies : duplicateRecords)
        records.append(copies.toList());
    return records;
}
