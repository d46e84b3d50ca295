#include "engine/driver/DriverQuotaFit.h"

#include "engine/driver/DriverPaths.h"
#include "engine/driver/DriverPorts.h"
#include "engine/driver/DriverState.h"
#include "engine/foundation/ProfileComputerState.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/UserFileIdentity.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

#include <unistd.h>

namespace {

constexpr double kMiB = 1048576.0;

// A file the size run wrote as the profile's user: never read through a link.
QString readSizeFile(const QString &path)
{
    if (SafeFile::isSymbolicLink(path))
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool isListLine(const QString &line)
{
    return !line.isEmpty() && line != QLatin1String(" ");
}

} // namespace

DriverQuotaFit::DriverQuotaFit(DriverState &state, const DriverPaths &paths, SizeRun sizeRun)
    : mState(state), mPaths(paths), mSizeRun(std::move(sizeRun))
{
}

QString DriverQuotaFit::engineFile(const char *stem, int engine) const
{
    return mPaths.pathForKey(QLatin1String(stem) + (engine == 1 ? QLatin1Char('A') : QLatin1Char('B')));
}

QString DriverQuotaFit::sourceList(int engine) const
{
    return mPaths.pathForKey(engine == 1 ? QStringLiteral("SchedulerSourceAFilePath")
                                         : QStringLiteral("SchedulerSourceBFilePath"));
}

void DriverQuotaFit::checkforBackupQuotaLimitForEngine(int engine)
{
    {
        std::lock_guard lock(mState.lock());
        // An account whose quota record has no total is not fitted: nothing is known to be left.
        if (mState.mIsBusinessUser || mState.mIsVornUser || !mState.mQuotaKnown)
            return;
    }
    calculateBackupDataSizeForEngine(engine);
    const double size = getBackupsetSize(engine);
    std::lock_guard lock(mState.lock());
    const double whole = std::round(mState.mTotalAvailableQuota);
    if (whole > size) {
        mState.mTotalAvailableQuota -= size;
    } else if (whole < size) {
        double remaining = mState.mTotalAvailableQuota;
        updateTransferFilesForEngine(engine, &remaining);
        mState.mTotalAvailableQuota = remaining;
        mState.bNoBackup2GBLimit = true;
    } else {
        mState.mTotalAvailableQuota -= size;
        mState.bNoBackup2GBLimit = true;
    }
}

QStringList DriverQuotaFit::sizeRunArguments(int engine) const
{
    std::lock_guard lock(mState.lock());
    const QString port = DriverPorts::configured(mState.mIsUseSSL ? QStringLiteral("DSSLPort") : QStringLiteral("NonSSLPort"));
    QString destination = QStringLiteral("/");
    const QString profile =
        mState.gCurrentSchedule ? mState.gCurrentSchedule->profileName() : mState.currentDaemonOperationProfile;
    const MultipleComputerState state =
        ProfileComputerState::read(profile, mPaths.pathForKey(MultipleComputerState::kMachineWideKey));
    if (state.isEnabled(mState.gQuarvelUserName))
        destination = state.entry(mState.gQuarvelUserName).value(MultipleComputerState::kFolderName).toString();
    const QString target = mState.mIsUseSSL
                               ? QStringLiteral("%1@localhost::zephane/%2").arg(mState.guserName, destination)
                               : QStringLiteral("%1@%2::zephane/%3").arg(mState.guserName, mState.gServerName, destination);
    return {QStringLiteral("-v"),
            QStringLiteral("-t"),
            engine == 1 ? QStringLiteral("-j") : QStringLiteral("-J"),
            QStringLiteral("--compress"),
            QStringLiteral("--inplace"),
            QStringLiteral("--port=%1").arg(port),
            QStringLiteral("--timeout=90"),
            QStringLiteral("--block-size=30720"),
            QStringLiteral("--progress"),
            QStringLiteral("--relative"),
            QStringLiteral("--files-from=%1").arg(sourceList(engine)),
            QStringLiteral("/"),
            target};
}

QString DriverQuotaFit::profile() const
{
    std::lock_guard lock(mState.lock());
    return mState.currentDaemonOperationProfile;
}

void DriverQuotaFit::calculateBackupDataSizeForEngine(int engine)
{
    // The size run writes these files as the profile's user, in place: they stand empty and that
    // user's (never a link), in the root run folder nobody else can change.
    const auto owner = ::geteuid() == 0 ? QuarvelOperationFileAccess::fileOwnerOfProfile(profile())
                                        : std::optional<SafeFile::Owner>();
    for (const char *stem : {"ScheduleBackupRequestList", "ScheduleBackupRequestSize", "ScheduleBackupRequestIncrementList"}) {
        const QString path = engineFile(stem, engine);
        if (path.isEmpty())
            continue;
        ::unlink(QFile::encodeName(path).constData());
        if (owner)
            SafeFile::prepareFor(path, *owner);
        else
            SafeFile::replace(path, QByteArray(), 0644);
    }
    QString program;
    {
        std::lock_guard lock(mState.lock());
        program = mState.mZephaneExecutorPath;
    }
    const QStringList arguments = sizeRunArguments(engine);
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("\"%1\" %2").arg(program, arguments.join(QLatin1Char(' '))), true);
    if (QFileInfo::exists(sourceList(engine)) && mSizeRun)
        mSizeRun(program, arguments);
}

double DriverQuotaFit::getBackupsetSize(int engine) const
{
    const QString text = readSizeFile(engineFile("ScheduleBackupRequestSize", engine)).trimmed();
    if (text.isEmpty() || text == QLatin1String("0"))
        return 0;
    return text.toDouble() / kMiB;
}

void DriverQuotaFit::updateTransferFilesForEngine(int engine, double *remaining) const
{
    QStringList list;
    for (const QString &line : readSizeFile(engineFile("ScheduleBackupRequestIncrementList", engine)).split(QChar(13)))
        if (isListLine(line))
            list.append(line);
    const QString owner = profile();
    for (QString line : readSizeFile(engineFile("ScheduleBackupRequestList", engine)).split(QChar(13))) {
        if (!isListLine(line))
            continue;
        if (!line.startsWith(QLatin1Char('/')))
            line.prepend(QLatin1Char('/'));
        // The list names the user's files: their sizes are read with that user's rights, so a
        // line naming a file the user cannot see tells nothing of it.
        const QString path = StandardPath::standardize(line);
        qint64 bytes = -1;
        UserFileIdentity::runForProfileIfKnown(owner, [&] {
            const QFileInfo info(path);
            if (info.exists())
                bytes = info.size();
            return true;
        });
        if (bytes < 0)
            continue;
        const double wholeMiB = std::floor(double(bytes) / kMiB);
        if (*remaining - wholeMiB >= 0) {
            *remaining -= wholeMiB;
            list.append(line);
        }
    }
    // The engine reads its list as the profile's user.
    (void)QuarvelOperationFileAccess::writeRunFile(sourceList(engine), list.join(QLatin1Char('\n')).toUtf8(),
                                                   owner);
}
