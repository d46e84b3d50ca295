#include "engine/enumeration/ZPSizeCalculationDelegate.h"

#include "common/account/DedupStatusFile.h"
#include "common/account/AccountType.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/ProfileSideFiles.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <utility>

namespace {

constexpr int kFlagWriteTries = 3;

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, false);
}

} // namespace

void ZPSizeCalculationDelegate::setUserName(const QString &user, const QString &profile)
{
    std::lock_guard lock(mLock);
    mUserName = user;
    mProfile = profile;
}

QString ZPSizeCalculationDelegate::userName() const
{
    std::lock_guard lock(mLock);
    return mUserName;
}

void ZPSizeCalculationDelegate::setShouldCalculateSizeForUIDisplay(bool value)
{
    std::lock_guard lock(mLock);
    mShouldCalculateSizeForUIDisplay = value;
}

bool ZPSizeCalculationDelegate::shouldCalculateSizeForUIDisplay() const
{
    std::lock_guard lock(mLock);
    return mShouldCalculateSizeForUIDisplay;
}

QVariantMap ZPSizeCalculationDelegate::backupSetSizeDetails() const
{
    std::lock_guard lock(mLock);
    return mBackupSetSizeDetails;
}

QString ZPSizeCalculationDelegate::pathOf(const QString &key) const
{
    QString user;
    QString profile;
    {
        std::lock_guard lock(mLock);
        user = mUserName;
        profile = mProfile;
    }
    const QString value = ZPLocalizedString(key);
    if (value.startsWith(QLatin1Char('~')))
        return StandardPath::standardize(StringFormat::format(SystemLocations::expandTildeForProfile(value, profile), {user}));
    if (value.startsWith(QLatin1Char('/')))
        return StandardPath::standardize(StringFormat::format(value, {user}));
    return StandardPath::standardize(
        StringFormat::format(value, {SystemLocations::homeDirectoryForProfile(profile), user}));
}

QString ZPSizeCalculationDelegate::flagFilePath() const
{
    return pathOf(mIsLocal ? QStringLiteral("LocalBackupsetSizeFlagPath") : QStringLiteral("BackupsetSizeFlagPath"));
}

QString ZPSizeCalculationDelegate::newFormatSizeFilePath() const
{
    return pathOf(mIsLocal ? QStringLiteral("NewLocalBackupsetSizePath") : QStringLiteral("NewOnlineBackupsetSizePath"));
}

QString ZPSizeCalculationDelegate::textSizeFilePath() const
{
    if (mIsLocal)
        return pathOf(QStringLiteral("LocalBackupsetSizePath"));
    const AccountType type = UserDS::userDsObject()->typeOfUser(userName());
    if ((type == AccountType::DedupDBFetch || type == AccountType::Dedup) && checkDedupStatusFromPlist())
        return QFileInfo(newFormatSizeFilePath()).absolutePath() + QStringLiteral("/NetworkDriveSize.plist");
    return pathOf(QStringLiteral("BackupsetSizePath"));
}

bool ZPSizeCalculationDelegate::checkDedupStatusFromPlist() const
{
    QString profile;
    {
        std::lock_guard lock(mLock);
        profile = mProfile;
    }
    return DedupStatusFile::flowsOn(ProfileFiles::readPropertyList(pathOf(QStringLiteral("UserStatusForDedup")), profile));
}

void ZPSizeCalculationDelegate::sizeCalculationDidStart(bool)
{
    std::lock_guard lock(mLock);
    mBackupSetSizeDetails.clear();
    mResultsSinceReport = 0;
    mMeasuredInPass = false;
}

void ZPSizeCalculationDelegate::didCalculateSize(qint64 size, qint64 count, const QString &item, bool, bool canBackup)
{
    QString profile;
    {
        std::lock_guard lock(mLock);
        if (mUserName.isEmpty())
            return;
        profile = mProfile;
    }
    if (item.isEmpty())
        return;
    const QString fresh = newFormatSizeFilePath();
    const QString text = textSizeFilePath();
    QVariantMap details = ProfileSideFiles::readDictionary(fresh, profile);
    details.insert(item, QVariantMap{{QStringLiteral("fileCount"), count},
                                     {QStringLiteral("fileSize"), size},
                                     {QStringLiteral("fileStatus"), canBackup}});
    if (!ProfileSideFiles::write(fresh, details, profile))
        trace(QStringLiteral("The size file %1 could not be written").arg(fresh));
    if (QFile::exists(text)) {
        QVariantMap sizes = ProfileSideFiles::readDictionary(text, profile);
        sizes.insert(item, QString::number(size));
        if (!ProfileSideFiles::write(text, sizes, profile))
            trace(QStringLiteral("The size file %1 could not be written").arg(text));
    }
    Finished report;
    QString user;
    {
        std::lock_guard lock(mLock);
        mBackupSetSizeDetails.insert(
            item, QVariantMap{{QStringLiteral("size"), size}, {QStringLiteral("count"), count}});
        mMeasuredInPass = true;
        // A long pass shows its sizes on the way, three items at a time.
        if (++mResultsSinceReport == 3) {
            mResultsSinceReport = 0;
            report = mFinished;
            user = mUserName;
        }
    }
    if (report)
        report(mIsLocal, user, profile, false);
}

void ZPSizeCalculationDelegate::setFinished(Finished finished)
{
    std::lock_guard lock(mLock);
    mFinished = std::move(finished);
}

void ZPSizeCalculationDelegate::didFinishSizeCalculation(bool)
{
    QString user;
    QString profile;
    Finished finished;
    bool measured = false;
    {
        std::lock_guard lock(mLock);
        mShouldCalculateSizeForUIDisplay = false;
        user = mUserName;
        profile = mProfile;
        finished = mFinished;
        measured = std::exchange(mMeasuredInPass, false);
        mResultsSinceReport = 0;
    }
    // Stored also when the last report on the way came with the last result.
    if (finished && !user.isEmpty() && measured)
        finished(mIsLocal, user, profile, true);
    const QString flag = flagFilePath();
    QFile file(flag);
    if (user.isEmpty() || SafeFile::isSymbolicLink(flag) || !file.open(QIODevice::ReadOnly))
        return;
    if (QString::fromUtf8(file.readAll()).trimmed() != user + QStringLiteral(".progress"))
        return;
    file.close();
    bool unknown = false;
    for (const QVariant &size : ProfileSideFiles::readDictionary(textSizeFilePath(), profile))
        unknown = unknown || size.toString() == QLatin1String("--");
    // An item still unknown asks the shell for another pass.
    const QByteArray next = unknown ? user.toUtf8() : QByteArray();
    for (int attempt = 0; attempt < kFlagWriteTries; ++attempt) {
        if (SafeFile::replace(flag, next, 0644))
            return;
        QThread::sleep(1);
    }
    trace(QStringLiteral("The size flag file %1 could not be written").arg(flag));
}

void ZPSizeCalculationDelegate::Cancel() {}
