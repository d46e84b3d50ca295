#include "engine/driver/DriverErrorReport.h"

#include "common/account/ZPUtility.h"
#include "engine/driver/DriverEndServices.h"
#include "engine/driver/DriverErrorTexts.h"
#include "engine/driver/DriverState.h"

#include <QFile>
#include <QSet>

using DriverErrorTexts::hasAny;

namespace {

QString readWhole(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    // An unreadable file counts as empty.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The characters of the phrase, trimmed off both ends as a set.
QString trimCharacters(const QString &text, const QString &phrase)
{
    const QSet<QChar> set(phrase.cbegin(), phrase.cend());
    qsizetype from = 0, to = text.size();
    while (from < to && set.contains(text.at(from)))
        ++from;
    while (to > from && set.contains(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

} // namespace

DriverErrorReport::DriverErrorReport(DriverState &state, DriverEndServices &services, Hooks hooks)
    : mState(state), mServices(services), mHooks(std::move(hooks))
{
}

QString DriverErrorReport::time() const
{
    return (mHooks.sessionLogTime ? mHooks.sessionLogTime() : ZPUtility::getSessionLogTime()).toUpper();
}

std::optional<QString> DriverErrorReport::updateVerificationFailed(const QString &line)
{
    const QString phrase = QStringLiteral("failed verification -- update retained (will try again).");
    if (!line.contains(phrase))
        return std::nullopt;
    // Characters, not phrases: a name that ends in letters of either phrase loses them.
    return trimCharacters(trimCharacters(line, phrase), QStringLiteral("WARNING:"));
}

bool DriverErrorReport::containsFileInBackupList(DriverState &state, const QString &path)
{
    std::lock_guard lock(state.lock());
    return state.mEngineOneBackupFileList.contains(path) || state.mEngineTwoBackupFileList.contains(path);
}

bool DriverErrorReport::containsFileInSyncList(DriverState &state, const QString &path)
{
    std::lock_guard lock(state.lock());
    return state.mTotalSyncFileList.contains(path);
}

void DriverErrorReport::writePermissionDeniedFoldersToLog()
{
    QStringList folders;
    {
        std::lock_guard lock(mState.lock());
        folders.swap(mState.mPermissionDeniedFoldersArr);
    }
    for (const QString &folder : folders) {
        const QString line = QStringLiteral("Error: %1 Reason: Permission denied").arg(folder);
        mServices.daemonSessionLine(line);
        mServices.sessionLine(line);
        mServices.daemonTrace(line);
    }
}

void DriverErrorReport::parseError()
{
    bool localOrRestore = false;
    {
        std::lock_guard lock(mState.lock());
        localOrRestore = mState.mIsLocalBackup || mState.isRestore;
    }
    if (!localOrRestore) {
        parseErrorForOnlineBackup();
        return;
    }
    report(false);
}

void DriverErrorReport::parseErrorForOnlineBackup()
{
    report(true);
}

QString DriverErrorReport::collect(bool online)
{
    QString text;
    QString one, two;
    bool wifi = false;
    QStringList wifiErrors;
    {
        std::lock_guard lock(mState.lock());
        one = mState.mEngineOneErrorStr;
        if (online)
            mState.mEngineOneErrorStr.clear();
        two = mState.mEngineTwoErrorStr;
        mState.mEngineTwoErrorStr.clear();
        // Files of either device road that never reached the device are failed files of the run.
        wifi = mState.mIsLocalBackup && (mState.isQuarvelWifiDevice || mState.mIsWifiDevice);
        wifiErrors.swap(mState.wifiWebdavFilesError);
        mState.skippingRegularFilesError.clear();
    }
    text += one.isEmpty() ? readWhole(mHooks.engineOneErrorFile) : one;
    if (two.isEmpty())
        text += readWhole(mHooks.engineTwoErrorFile);
    else
        text += QLatin1Char('\n') + two;
    if (wifi && !wifiErrors.isEmpty())
        text += QLatin1Char('\n') + wifiErrors.join(QLatin1Char('\n'));
    return text;
}

void DriverErrorReport::report(bool online)
{
    const QString text = collect(online);
    if (!text.isEmpty()) {
        const QString complete = QStringLiteral("ParseError :Complete error string %1").arg(text);
        if (online)
            mServices.daemonTrace(complete);
        else
            mServices.trace(complete);
        bool vorn = false;
        {
            std::lock_guard lock(mState.lock());
            vorn = mState.mIsVornUser;
        }
        const int accountType = mServices.accountType();
        for (const QString &line : text.split(QLatin1Char('\n')))
            handleLine(line, online, vorn, accountType);

        std::unique_lock lock(mState.lock());
        if (mState.shouldDecreaseCount) {
            const auto counts = [this](const QString &format) {
                return format.arg(mState.mTempCount).arg(mState.mFailureCount).arg(mState.mTotalFileCount);
            };
            const QString before =
                counts(QStringLiteral("Before parseError mTempCount:%1 mFailureCount:%2 mTotalFileCount:%3"));
            if (!online)
                mState.mFailureCount -= qint32(mState.mTempCount);
            mState.mTotalFileCount -= qint32(mState.mTempCount);
            mState.mTempCount = 0;
            const QString after =
                counts(QStringLiteral("After parseError mTempCount:%1 mFailureCount:%2 mTotalFileCount:%3"));
            lock.unlock();
            if (!online) {
                mServices.daemonTrace(before);
                mServices.daemonTrace(after);
            }
        }
    }
    writePermissionDeniedFoldersToLog();
}

void DriverErrorReport::handleLine(const QString &line, bool online, bool vorn, int accountType)
{
    if (line.contains(QLatin1String("failed verification -- update"))) {
        if (const std::optional<QString> name = updateVerificationFailed(line)) {
            {
                std::lock_guard lock(mState.lock());
                ++mState.mVerificationFailedCount;
            }
            const QString message = QStringLiteral("Error:%1 Reason: failed verification -- update retained").arg(*name);
            mServices.daemonSessionLine(message);
            mServices.sessionLine(message);
        }
    }
    if (!hasAny(line, {"SFERROR", "[skipped-over limit]", "IOERROR", "mkstemp", "failed: No such file or directory",
                       "error in file write", "Directory not empty", "skipping non-regular",
                       "Error in transfer to device"}) &&
        !line.contains(QLatin1String("file name too long"), Qt::CaseInsensitive))
        return;
    if (line.contains(QLatin1String("rsync: link_stat")) && line.contains(QLatin1String("qvorn: link_stat")))
        return;
    const bool counted = !online || (!line.contains(QLatin1String("file name too long"), Qt::CaseInsensitive) &&
                                     !hasAny(line, {"No such file or directory", "Path not Found"}));
    if (counted) {
        std::lock_guard lock(mState.lock());
        ++mState.mFailureCount;
    }
    if (vorn)
        handleVornLine(line, online, accountType);
    else
        handleRsyncLine(line, online);
}

void DriverErrorReport::handleRsyncLine(const QString &line, bool online)
{
    if (line.size() < 10)
        return;
    const QStringList parts = line.mid(9).split(QStringLiteral("\","));
    if (parts.size() < 2 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
        return;
    const QString now = time();
    const QString error = QStringLiteral("Error: [%1] %2 %3").arg(now, parts.at(0), parts.at(1));
    if (online && mHooks.operationMessage)
        mHooks.operationMessage(error);
    mServices.daemonSessionLine(error);
    mServices.sessionLine(QStringLiteral("Info: [%1] %2 %3").arg(now, parts.at(0), parts.at(1)));
    mServices.daemonTrace(error);
}

void DriverErrorReport::handleVornLine(const QString &line, bool online, int accountType)
{
    const bool writeFailed = line.startsWith(QLatin1String("error in file write"));
    const bool tooLong = line.contains(QLatin1String("file name too long"), Qt::CaseInsensitive);
    const bool notEmpty = line.contains(QLatin1String("Directory not empty"));
    const bool transfer = line.contains(QLatin1String("Error in transfer to device :"));
    const bool ioError = line.startsWith(QLatin1String("IOERROR"));
    if (!writeFailed && !tooLong && !notEmpty && !transfer && !ioError)
        return;

    QStringList parts = line.split(QStringLiteral(", :"));
    if (parts.size() == 1) {
        if (tooLong || notEmpty)
            parts = {ZPUtility::getVornOutFileName(line),
                     tooLong ? QStringLiteral("file name too long") : QStringLiteral("Directory not empty")};
        else if (transfer)
            parts = {QString(line).remove(QStringLiteral("Error in transfer to device : ")),
                     QStringLiteral("Error in transfer to device")};
        else if (writeFailed)
            parts = line.split(QStringLiteral("for"));
        else
            parts = line.split(QStringLiteral(", "));
    }
    QString path;
    if (tooLong || notEmpty) {
        path = parts.at(0);
    } else if (parts.size() < 2) {
        return;
    } else if (transfer) {
        path = parts.at(0);
    } else {
        path = DriverErrorTexts::PathInBack(writeFailed ? parts.at(1) : parts.at(0)).value_or(QString());
    }

    if (writeFailed) {
        if (path.isEmpty() || parts.at(0).isEmpty())
            return;
        const std::optional<quint64> size = mHooks.fileSize ? mHooks.fileSize(path) : std::nullopt;
        const QString message =
            QStringLiteral("[Error] File: %1, %2 File size: %3 Description: The destination drive format is of FAT32, "
                           "so it can backup files only up to 4 GB in size.")
                .arg(path, DriverErrorTexts::getErrorDescription(parts.at(0)),
                     ZPUtility::formatedFileSizeAsString(size.value_or(0)));
        mServices.daemonSessionLine(message);
        mServices.sessionLine(message);
        if (online)
            mServices.daemonTrace(message);
        return;
    }
    if (!path.isEmpty() && parts.size() >= 2 && !parts.at(1).isEmpty()) {
        const QString reason = DriverErrorTexts::getErrorDescription(parts.at(1));
        const QString message = QStringLiteral("Error Info: [%1] %2 %3").arg(time(), path, reason);
        mServices.daemonSessionLine(message);
        if (reason == QLatin1String(" Reason: No such file or directory") ||
            reason == QLatin1String(" Reason: Path not Found")) {
            if (mHooks.errorLogLine)
                mHooks.errorLogLine(message);
            countSkipped(path, online, accountType);
        } else {
            mServices.sessionLine(message);
            if (online && mHooks.operationMessage)
                mHooks.operationMessage(message);
            if (tooLong)
                countSkipped(path, online, accountType);
        }
        if (online)
            mServices.daemonTrace(message);
    }
    if (!path.isEmpty())
        markFailed(path, accountType);
}

void DriverErrorReport::countSkipped(const QString &path, bool online, int accountType)
{
    if (accountType < 0 || accountType > 2)
        return;
    std::lock_guard lock(mState.lock());
    if (online) {
        // An online backup counts each skipped path once.
        if (mState.mfilesToBeSkippedForEngineTwo.contains(path))
            return;
        mState.mfilesToBeSkippedForEngineTwo.append(path);
    }
    ++mState.mTempCount;
}

void DriverErrorReport::markFailed(const QString &path, int accountType)
{
    if (accountType != 1)
        return;
    if (DriverErrorTexts::countFailedFile(mState, path) && mHooks.markNotConsidered)
        mHooks.markNotConsidered(path);
}
