#include "engine/enumeration/QVSizeCalculator.h"
#include "common/platform/RegularFile.h"

#include "engine/foundation/ProfileUserRights.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/DirectoryEntries.h"
#include "engine/operations/QuarvelOperationFileExcludeController.h"
#include "common/platform/SafeFile.h"

#include <QFile>

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, false);
}

constexpr qint64 kFat32Limit = 4294967296LL;
constexpr int kRestEvery = 501;

} // namespace

std::mutex QVSizeCalculator::sTimingsLock;
QVSizeCalculator::Timings QVSizeCalculator::sTimings;

QVSizeCalculator::Timings QVSizeCalculator::timings()
{
    std::lock_guard lock(sTimingsLock);
    return sTimings;
}

QVSizeCalculator::QVSizeCalculator(QVSizeCalculatorDelegate *delegate)
    : mDelegate(delegate), mExcludeController(std::make_unique<QuarvelOperationFileExcludeController>())
{
}

QVSizeCalculator::~QVSizeCalculator()
{
    mStop = true;
    wakeRest();
    waitForPass();
}

void QVSizeCalculator::setShouldOnlineBackupsetChanged(bool value)
{
    mOnlineSetChanged = value;
    wakeRest();
}

void QVSizeCalculator::setShouldLocalBackupsetChanged(bool value)
{
    mLocalSetChanged = value;
    wakeRest();
}

void QVSizeCalculator::wakeRest()
{
    // Taking the lock orders the change before a resting walk's next look at it.
    { std::lock_guard lock(mRestLock); }
    mRestWake.notify_all();
}

void QVSizeCalculator::rest(std::chrono::milliseconds duration)
{
    std::unique_lock lock(mRestLock);
    mRestWake.wait_for(lock, duration, [this] { return pendingChange(); });
}

void QVSizeCalculator::setFlagFilePath(const QString &path)
{
    std::lock_guard lock(mLock);
    mFlagFilePath = path;
}

void QVSizeCalculator::initializeExcludeControllerWithUserName(const QString &user, const QString &profile)
{
    auto rules = std::make_unique<QuarvelOperationFileExcludeController>();
    rules->setUserName(user);
    rules->setProfileName(profile);
    rules->initializeExcludeDictionary();
    std::lock_guard lock(mLock);
    mExcludeController = std::move(rules);
    mProfile = profile;
}

bool QVSizeCalculator::isCalculatingSize() const
{
    std::lock_guard lock(mLock);
    return !mFilePaths.isEmpty();
}

void QVSizeCalculator::waitForPass()
{
    std::thread pass;
    {
        std::lock_guard lock(mLock);
        pass = std::move(mThread);
    }
    if (pass.joinable())
        pass.join();
}

void QVSizeCalculator::calculateSizeForFilePaths(const QStringList &paths)
{
    trace(QStringLiteral("Backupset Size calculation statrted for filepaths :%1").arg(paths.join(QLatin1Char(','))));
    if (mState != 0)
        return;
    waitForPass(); // the last pass has ended; its thread is joined here
    mStop = false;
    std::lock_guard lock(mLock);
    mThread = std::thread([this, paths] { runPass(paths); });
}

void QVSizeCalculator::setShouldStopSizeCalculation(bool stop)
{
    int running = 1;
    if (stop && mState.compare_exchange_strong(running, 2) && mDelegate)
        mDelegate->Cancel();
    mStop = stop;
    wakeRest();
}

bool QVSizeCalculator::passShouldEnd()
{
    if (mState != 1 || pendingChange())
        return true;
    if (!mIsBackground)
        return false;
    QString flag;
    {
        std::lock_guard lock(mLock);
        flag = mFlagFilePath;
    }
    QFile file(flag);
    const bool empty = flag.isEmpty() || SafeFile::isSymbolicLink(flag) || !file.open(QIODevice::ReadOnly) ||
                       file.readAll().trimmed().isEmpty();
    if (empty)
        setShouldStopSizeCalculation(true);
    return empty;
}

void QVSizeCalculator::runPass(QStringList paths)
{
    int idle = 0;
    if (!mState.compare_exchange_strong(idle, 1))
        return;
    {
        std::lock_guard lock(mLock);
        mFilePaths = paths;
    }
    if (mDelegate)
        mDelegate->sizeCalculationDidStart(mIsLocalBackup);
    for (qsizetype i = paths.size() - 1; i >= 0; --i) {
        if (passShouldEnd())
            break;
        calculateSize(paths.at(i));
        std::lock_guard lock(mLock);
        mFilePaths.removeAll(paths.at(i));
    }
    {
        std::lock_guard lock(mLock);
        mFilePaths.clear();
    }
    mOnlineSetChanged = false;
    mLocalSetChanged = false;
    mState = 0;
    if (mDelegate)
        mDelegate->didFinishSizeCalculation(mIsLocalBackup);
}

void QVSizeCalculator::calculateSize(const QString &path)
{
    QString profile;
    {
        std::lock_guard lock(mLock);
        profile = mProfile;
    }
    Result result;
    bool exists = false;
    // The user learns nothing through the engine about items the user could not read alone.
    const auto measure = [&] {
        struct stat st {};
        exists = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
        if (exists)
            result = sizeOfFolder(path);
        return true;
    };
    if (profile.isEmpty() || !runWithProfileUserRights(profile, measure)) {
        trace(QStringLiteral("Size of %1 not measured: no user for profile %2").arg(path, profile));
        return;
    }
    if (!exists || result.size < 0)
        return;
    if (result.size == 0 && mLocalSetChanged)
        return;
    if (mDelegate)
        mDelegate->didCalculateSize(result.size, result.count, path, mIsLocalBackup, result.fileStatus);
}

QVSizeCalculator::Result QVSizeCalculator::sizeOfFolder(const QString &path)
{
    Result result;
    bool excluded = false;
    {
        std::lock_guard lock(mLock);
        excluded = mExcludeController && mExcludeController->isPathExcluded(path);
    }
    // A pass stopped or overtaken by a set change before the item leaves it unsized, never "0".
    if (pendingChange())
        return {-1, -1, true};
    if (QuarvelOperationFileExcludeController::isAlias(path) || excluded)
        return {0, 0, true};
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return result;
    if (!S_ISDIR(st.st_mode)) {
        if (S_ISREG(st.st_mode)) {
            // Whether the user may read it: opened as the user, never waiting on what replaced it.
            const RegularFile::Opened opened = RegularFile::open(path);
            result.fileStatus = opened.ok() || (opened.errorNumber != EACCES && opened.errorNumber != EPERM);
            if (opened.ok())
                ::close(opened.fd);
        }
        if (mIsLocalBackup && mIsFat32 && qint64(st.st_size) >= kFat32Limit)
            return {0, 0, result.fileStatus};
        return {qint64(st.st_size), 1, result.fileStatus};
    }
    const int top = DirectoryEntries::openFolder(path);
    if (top < 0) {
        result.fileStatus = errno != EACCES && errno != EPERM;
        return {0, 0, result.fileStatus};
    }
    qint64 total = 0;
    qint64 seen = 0;
    const auto restFor = timings().restEvery501;
    // Depth first through descriptors, never through a link.
    std::vector<std::unique_ptr<DirectoryEntries>> stack;
    stack.push_back(std::make_unique<DirectoryEntries>(top, DirectoryEntries::prefixOf(path)));
    while (!stack.empty()) {
        if (pendingChange())
            return {-1, -1, true};
        DirectoryEntries &folder = *stack.back();
        DirectoryEntries::Entry entry;
        if (!folder.isOpen() || !folder.next(entry)) {
            stack.pop_back();
            continue;
        }
        if (++seen % kRestEvery == 0 && restFor.count() > 0)
            rest(restFor);
        if (entry.isDirectory) {
            const int child = folder.openChild(entry);
            if (child >= 0)
                stack.push_back(std::make_unique<DirectoryEntries>(child, entry.path + QLatin1Char('/')));
            continue;
        }
        struct stat entryStat {};
        if (::lstat(QFile::encodeName(entry.path).constData(), &entryStat) == 0 && S_ISREG(entryStat.st_mode))
            total += qint64(entryStat.st_size);
    }
    return {total, 0, true};
}
