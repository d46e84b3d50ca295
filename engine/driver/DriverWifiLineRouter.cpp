#include "engine/driver/DriverWifiLineRouter.h"

#include "engine/driver/DriverState.h"
#include "engine/driver/DriverWifiSmallFiles.h"
#include "common/utility/FileTransferData.h"
#include "common/utility/ZPSYNCParser.h"

#include <QDir>

DriverWifiLineRouter::DriverWifiLineRouter(DriverState &state, Hooks hooks) : mState(state), mHooks(std::move(hooks))
{
}

QVariantMap DriverWifiLineRouter::details(const QString &line, QString *stagedPath) const
{
    bool restore = false;
    QString staging;
    {
        std::lock_guard lock(mState.lock());
        restore = mState.isRestore;
        staging = mState.tempDestinationPath;
    }
    FileTransferData record;
    if (ZPSYNCParser::ParseLineStr(line, &record, restore ? 7 : 0) != 0)
        return {};
    if (record.fname().isEmpty() || record.fname() == QLatin1String("(null)") || record.per().toInt() != 100)
        return {};
    QVariantMap made{{QStringLiteral("encFilename"), record.enc_name()},
                     {QStringLiteral("mpcName"), record.mpc()},
                     {QStringLiteral("folderID"), record.folder_id()},
                     {QStringLiteral("LDBFilePath"), record.fname()},
                     // The listing of a backup: the backup's own modes.
                     {QStringLiteral("tansferMode"), DriverWifiSmallFiles::modeOf(record.trf_type(), false)},
                     {record.fname(), record.file_ver().isEmpty() ? QStringLiteral("1") : record.file_ver()}};
    if (!record.chk().isEmpty())
        made.insert(QStringLiteral("checkSum"), record.chk());
    // The names come from the engine's output: a staged path is only ever one inside the staging
    // folder, and in one spelling, as the batches name their members by it.
    const QString staged = QDir::cleanPath(QStringLiteral("%1/%2/%3").arg(staging, record.folder_id(), record.enc_name()));
    if (staging.isEmpty() || !staged.startsWith(QDir::cleanPath(staging) + QLatin1Char('/')))
        return {};
    if (stagedPath)
        *stagedPath = staged;
    return made;
}

void DriverWifiLineRouter::route(const QString &line)
{
    QString staged;
    const QVariantMap made = details(line, &staged);
    if (made.isEmpty())
        return;
    bool webDav = false;
    {
        std::lock_guard lock(mState.lock());
        webDav = mState.isQuarvelWifiDevice;
    }
    if (webDav) {
        if (mHooks.webDav)
            mHooks.webDav(staged, line);
        return;
    }
    if (mHooks.listingRecord)
        mHooks.listingRecord(made);
    if (mHooks.archive)
        mHooks.archive(staged, line);
}
