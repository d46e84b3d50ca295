#include "engine/operations/QuarvelOperationProcessesFilesCreator.h"

#include "engine/foundation/ProfileFiles.h"
#include "engine/operations/QuarvelOperationFileExcludeController.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreatorProtocol.h"
#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelEngineText.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/account/ZPUtility.h"

#include <QDateTime>
#include <QFileInfo>

const QString QuarvelOperationProcessesFilesCreator::kLinkSeparator = QuarvelEngineText::linkSeparator();

QuarvelOperationProcessesFilesCreator::QuarvelOperationProcessesFilesCreator()
    : mExcludeController(std::make_unique<QuarvelOperationFileExcludeController>())
{
}

QuarvelOperationProcessesFilesCreator::~QuarvelOperationProcessesFilesCreator() = default;

QString QuarvelOperationProcessesFilesCreator::userName() const
{
    std::lock_guard lock(mFieldLock);
    return mUserName;
}

void QuarvelOperationProcessesFilesCreator::setUserName(const QString &name)
{
    std::lock_guard lock(mFieldLock);
    mUserName = name;
}

QString QuarvelOperationProcessesFilesCreator::profileName() const
{
    std::lock_guard lock(mFieldLock);
    return mProfileName;
}

void QuarvelOperationProcessesFilesCreator::setProfileName(const QString &name)
{
    std::lock_guard lock(mFieldLock);
    mProfileName = name;
}

QStringList QuarvelOperationProcessesFilesCreator::missingFileBackupsetContent() const
{
    std::lock_guard lock(mFieldLock);
    return mMissingFileBackupsetContent;
}

QStringList QuarvelOperationProcessesFilesCreator::missingFolderBackupsetContent() const
{
    std::lock_guard lock(mFieldLock);
    return mMissingFolderBackupsetContent;
}

QVariantList QuarvelOperationProcessesFilesCreator::missingSyncFileBackupsetContentDetails() const
{
    std::lock_guard lock(mFieldLock);
    return mMissingSyncFileBackupsetContentDetails;
}

void QuarvelOperationProcessesFilesCreator::setMissingFileBackupsetContent(const QStringList &paths)
{
    std::lock_guard lock(mFieldLock);
    mMissingFileBackupsetContent = paths;
}

void QuarvelOperationProcessesFilesCreator::setMissingFolderBackupsetContent(const QStringList &paths)
{
    std::lock_guard lock(mFieldLock);
    mMissingFolderBackupsetContent = paths;
}

void QuarvelOperationProcessesFilesCreator::setMissingSyncFileBackupsetContentDetails(
    const QVariantList &details)
{
    std::lock_guard lock(mFieldLock);
    mMissingSyncFileBackupsetContentDetails = details;
}

void QuarvelOperationProcessesFilesCreator::writeTraceWithString(const QString &text,
                                                                 bool shouldWriteImmediately) const
{
    const QString name = mOperationData ? mOperationData->operationNameForTrace() : QString();
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(QStringLiteral("[%1] %2 ").arg(name, text),
                                                                  shouldWriteImmediately);
}

QVariantMap QuarvelOperationProcessesFilesCreator::cumulativeStatistics() const
{
    return {
        {QStringLiteral("totalFilesConsidered"), QVariant::fromValue(mTotalFilesConsidered.load())},
        {QStringLiteral("totalFileSizeConsidered"), QVariant::fromValue(mTotalFileSizeConsidered.load())}};
}

QString QuarvelOperationProcessesFilesCreator::listPath(const QString &folder, const QString &name,
                                                        quint64 index) const
{
    // The operation folder is handed over with its trailing "/"; the engines read "<folder>File_n".
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QStringLiteral("%1/%2_%3").arg(base, name).arg(index);
}

bool QuarvelOperationProcessesFilesCreator::writeListFile(const QString &path, const QStringList &lines,
                                                          const QString &failureFormat)
{
    // Read by the transfer engine, which runs as the profile's user.
    const Result<bool> written =
        QuarvelOperationFileAccess::writeRunFile(path, lines.join(QLatin1Char('\n')).toUtf8(), profileName());
    if (written)
        return true;
    const QString &error = written.error();
    writeTraceWithString(failureFormat.arg(path, error), true);
    // A transfer engine started on a list that is not there ends "without an error" and is retried
    // for hours: the run ends here instead, once, with the reason the system gave.
    failForUnwritableRunFile(unwritableRunFileReason(path, error));
    return false;
}

void QuarvelOperationProcessesFilesCreator::failForUnwritableRunFile(const QString &reason)
{
    mShouldStopProcessFilesCreation = true;
    if (!mListWriteFailed.exchange(true)) {
        if (QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate)
            delegate->didFailToWriteRunFile(reason);
    }
}

QString QuarvelOperationProcessesFilesCreator::unwritableRunFileReason(const QString &path, const QString &error)
{
    return QuarvelOperationFileAccess::unwritableRunFileReason(QStringLiteral("The list of files for the transfer"),
                                                               path, error);
}

void QuarvelOperationProcessesFilesCreator::writeFileForEngineWithFileList(const QStringList &lines,
                                                                           quint64 index, const QString &name)
{
    writeListAndReport(lines, index, name, {});
}

void QuarvelOperationProcessesFilesCreator::writeListAndReport(const QStringList &lines, quint64 index,
                                                               const QString &name,
                                                               const QVariantMap &listFigures)
{
    mTotalFilesWriteIntoInputFile += quint64(lines.size());
    writeTraceWithString(
        QStringLiteral("%1_%2 number of inputFile %3").arg(name).arg(index).arg(lines.size()));
    if (!writeListFile(listPath(pathForOperationFolder(), name, index), lines))
        return;
    QVariantMap figures = cumulativeStatistics();
    figures.insert(listFigures);
    if (QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate)
        delegate->didCreateFileWithIndex(qint64(index), figures, name);
}

void QuarvelOperationProcessesFilesCreator::initializeExcludeController()
{
    mExcludeController->setUserName(userName());
    mExcludeController->setProfileName(profileName());
    mExcludeController->initializeExcludeDictionary();
}

void QuarvelOperationProcessesFilesCreator::checkForMissingBackupsetContent()
{
    QStringList files;
    QStringList folders;
    QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate;
    const auto exists = [](const QString &path) {
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    };
    const auto excluded = [&](const QString &path) {
        if (!mExcludeController->isPathExcluded(path))
            return false;
        if (delegate)
            delegate->updateOperationExtraDataWithKey(QStringLiteral("EDExcludeDuringEnumeration"));
        return true;
    };
    const qint32 type = mOperationData ? mOperationData->operationType() : -1;
    const qint32 detailed = mOperationData ? mOperationData->operationDetailedType() : -1;
    if (type == QuarvelOperationDataModel::OnlineBackup && detailed != 1) {
        const QVariantMap sizes = ProfileFiles::readDictionary(
            QuarvelEngineRunnerServices::profilePath(QStringLiteral("DedupBackupsetSize"), profileName(),
                                                     {userName()}),
            profileName());
        for (auto it = sizes.constBegin(); it != sizes.constEnd(); ++it) {
            if (exists(it.key()) || excluded(it.key()))
                continue;
            if (it.value().toMap().value(QStringLiteral("IsFile")).toString() == QLatin1String("0"))
                folders.append(it.key());
            else
                files.append(it.key());
        }
    } else if (type == QuarvelOperationDataModel::LocalBackup || detailed == 1) {
        for (const QString &path : operationSet()) {
            if (exists(path) || excluded(path))
                continue;
            if (QFileInfo(path).suffix().isEmpty())
                folders.append(path);
            else
                files.append(path);
        }
    }
    {
        std::lock_guard lock(mFieldLock);
        mMissingFileBackupsetContent = files;
        mMissingFolderBackupsetContent = folders;
    }
    if (folders.isEmpty())
        return;
    writeTraceWithString(
        QStringLiteral("Backupset content missing before starting creating engine files, folder "
                       "missing content %1, missing file contents %2")
            .arg(folders.join(QStringLiteral(", ")), files.join(QStringLiteral(", "))));
    if (delegate)
        delegate->updateOperationExtraDataWithKey(QStringLiteral("EDMissingBackupsetContent"));
}

QString QuarvelOperationProcessesFilesCreator::convertDateFormatToUnix(const QString &dateText)
{
    QDateTime date = QDateTime::fromString(dateText, QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    if (!date.isValid())
        return QStringLiteral("0");
    date.setTimeSpec(Qt::LocalTime);
    return QString::number(date.toSecsSinceEpoch());
}

bool QuarvelOperationProcessesFilesCreator::listsCannotCarry(const QString &path)
{
    return path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')) ||
           path.contains(kLinkSeparator) || path.contains(QChar::ReplacementCharacter);
}

QString QuarvelOperationProcessesFilesCreator::dedupLine(const QString &path, const QString &checksum,
                                                         const QString &modificationDate, quint64 size,
                                                         const QString &fileSeekId,
                                                         const QString &folderSeekId,
                                                         const QString &fullPathSeekId)
{
    return QStringLiteral("%1:%2$%3$%4$%5$%6$%7")
        .arg(path, checksum, ZPUtility::appendZeroesToString(convertDateFormatToUnix(modificationDate)),
             ZPUtility::appendZeroesToString(QString::number(size)), fileSeekId,
             folderSeekId.isEmpty() ? QStringLiteral("NA") : folderSeekId, fullPathSeekId);
}

QString QuarvelOperationProcessesFilesCreator::linkLine(const QString &dedupLineOfFile,
                                                        const QString &targetPath,
                                                        const QString &targetVersion,
                                                        const QString &repositoryNumber)
{
    const bool hasRepository = !repositoryNumber.isEmpty();
    return QStringLiteral("%1%2%3$%4$%5$%6")
        .arg(dedupLineOfFile, kLinkSeparator,
             targetPath.contains(QLatin1Char(':')) ? QStringLiteral("NA") : targetPath,
             targetVersion.isEmpty() ? QStringLiteral("1") : targetVersion,
             hasRepository ? repositoryNumber : QStringLiteral("NA"),
             hasRepository ? QStringLiteral("1") : QStringLiteral("0"));
}

QString QuarvelOperationProcessesFilesCreator::noOpenListTrace(const bool open[4], const quint64 totals[4])
{
    return QStringLiteral("SHOULD NOT HAPPEN EVER shouldConsiderSet1 %1 shouldConsiderSet2 %2 shouldConsiderSet3 "
                          "%3 shouldConsiderSet4 %4 | filesList1TotalSize %5 filesList2TotalSize %6 "
                          "filesList3TotalSize %7 filesList4TotalSize %8")
        .arg(int(open[0]))
        .arg(int(open[1]))
        .arg(int(open[2]))
        .arg(int(open[3]))
        .arg(totals[0])
        .arg(totals[1])
        .arg(totals[2])
        .arg(totals[3]);
}
