#include "legacy/LegacyWifiSmallFiles.h"

#include "logging/ZPBackupProgressLogger.h"
#include "operations/QuarvelWifiDeviceUpload.h"
#include "platform/SerialQueue.h"
#include "utility/FileTransferData.h"
#include "utility/ZPSYNCParser.h"
#include "utility/ZPUtilityBase.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <cstdio>

LegacyWifiSmallFiles::LegacyWifiSmallFiles(Settings settings, Hooks hooks)
    : mSettings(std::move(settings)),
      mHooks(std::move(hooks)),
      mUpload(std::make_unique<QuarvelWifiDeviceUpload>(mSettings.user, mSettings.profile, mSettings.stagingFolder)),
      mQueue(std::make_unique<SerialQueue>(QStringLiteral("wifiLessThan3MBConnectionQueue")))
{
}

LegacyWifiSmallFiles::~LegacyWifiSmallFiles()
{
    mStopped = true;
    mQueue.reset();
}

void LegacyWifiSmallFiles::trace(const QString &line) const
{
    if (mHooks.trace)
        mHooks.trace(line);
    else
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(line, true);
}

QVariantMap LegacyWifiSmallFiles::fileDetails(const QString &line, bool restore)
{
    FileTransferData record;
    if (ZPSYNCParser::ParseLineStr(line, &record, restore ? 7 : 0) != 0)
        return {};
    if (record.fname().isEmpty() || record.fname() == QLatin1String("(null)") || record.per().toDouble() != 100)
        return {};
    return {{QStringLiteral("encFilename"), record.enc_name()},
            {QStringLiteral("mpcName"), record.mpc()},
            {QStringLiteral("folderID"), record.folder_id()},
            {QStringLiteral("filename"), record.fname()},
            {QStringLiteral("filesize"), ZPUtilityBase::formatedFileSizeAsString(record.size().toULongLong())},
            {QStringLiteral("Remotefilesize"), record.size()},
            {QStringLiteral("VersionNumber"), record.file_ver().isEmpty() ? QStringLiteral("1") : record.file_ver()}};
}

void LegacyWifiSmallFiles::writeFileDetailsInfileWithOutPutString(const QString &line)
{
    const QVariantMap details = fileDetails(line, mSettings.restore);
    if (!details.isEmpty())
        transferFinishedFile(details, line);
}

void LegacyWifiSmallFiles::transferFinishedFile(const QVariantMap &details, const QString &line)
{
    const QString staged =
        QDir::cleanPath(QStringLiteral("%1/%2/%3")
                            .arg(mSettings.stagingFolder, details.value(QStringLiteral("folderID")).toString(),
                                 details.value(QStringLiteral("encFilename")).toString()));
    // Names from the engine's output stay below the staging folder.
    if (!staged.startsWith(mSettings.stagingFolder + QLatin1Char('/'))) {
        ++mFailed;
        if (mHooks.failed)
            mHooks.failed(QStringLiteral("[Error Info] error in transfer to device : %1 is not a staged file").arg(staged),
                          details.value(QStringLiteral("filename")).toString());
        return;
    }
    if (mSent.contains(staged))
        return;
    mSent.append(staged);
    ++mOutstanding;
    mQueue->async([this, staged, details, line] { transfer(staged, details, line); });
}

void LegacyWifiSmallFiles::transfer(const QString &staged, const QVariantMap &details, const QString &line)
{
    if (mStopped) {
        --mOutstanding;
        return;
    }
    QString error;
    const QString checksum = staged + QStringLiteral("_.chk");
    if (QFileInfo::exists(checksum) && !mUpload->put(checksum, &error))
        trace(QStringLiteral("Wifi small file : checksum file %1 not sent: %2").arg(checksum, error));
    error.clear();
    if (mUpload->put(staged, &error)) {
        ++mSucceeded;
        if (mHooks.transferred && !mStopped)
            mHooks.transferred(details, line);
    } else {
        ++mFailed;
        if (mHooks.failed)
            mHooks.failed(QStringLiteral("[Error Info] error in transfer to device : %1").arg(error),
                          details.value(QStringLiteral("filename")).toString());
    }
    --mOutstanding;
}

void LegacyWifiSmallFiles::whenIdle(std::function<void()> then)
{
    mQueue->async(std::move(then));
}

QStringList LegacyWifiJournals::renameFinished(const QString &folder, const QString &index)
{
    const QRegularExpression batch(index.isEmpty()
                                       ? QStringLiteral("wifi_")
                                       : QStringLiteral("wifi_%1(?!\\d)").arg(QRegularExpression::escape(index)));
    QStringList inProgress;
    QStringList finished;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (!batch.match(name).hasMatch())
            continue;
        if (name.contains(QStringLiteral("progress")))
            inProgress << path;
        else
            finished << path;
    }
    // Deeper entries first: a renamed folder would move the paths below it.
    std::sort(finished.begin(), finished.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &path : finished) {
        const QFileInfo info(path);
        if (info.suffix().isEmpty())
            continue;
        const QString target = info.path() + QLatin1Char('/') + info.completeBaseName();
        (void)std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData());
    }
    return inProgress;
}
