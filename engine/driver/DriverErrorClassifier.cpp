#include "engine/driver/DriverErrorClassifier.h"

#include "engine/driver/DriverErrorTexts.h"
#include "engine/driver/DriverState.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>
#include <QStringList>

using DriverErrorTexts::hasAny;
using DriverErrorTexts::trimmedOfLineBreaks;

DriverErrorClassifier::DriverErrorClassifier(DriverState &state, Hooks hooks) : mState(state), mHooks(std::move(hooks))
{
}

QString DriverErrorClassifier::engineErrorLine(int engine, const QString &text)
{
    return (engine == 1 ? QStringLiteral("Engine one encountered an error  - (%1)")
                        : QStringLiteral("Engine two encountered an error  - (%1)"))
        .arg(text);
}

void DriverErrorClassifier::trace(const QString &line) const
{
    if (mHooks.trace)
        mHooks.trace(line);
}

DriverErrorClassifier::Outcome DriverErrorClassifier::getError(const QString &text, int engine, int status,
                                                               AccountType accountType)
{
    trace(QStringLiteral("Start of getError:  "));
    const DriverErrorTexts::ErrorTextReading reading = DriverErrorTexts::readErrorText(mState, text);
    if (reading.keyRefused) {
        if (mHooks.encryptionKeyRefused)
            mHooks.encryptionKeyRefused();
        return Outcome::EncryptionKey;
    }
    const bool vorn = reading.vorn;
    const QString &working = reading.working;
    const QString &trimmed = reading.trimmed;
    const bool cancelling = reading.cancelling;
    if (trimmed.isEmpty() || cancelling) {
        trace(QStringLiteral("End of getError In QuarvelforMacController"));
        return Outcome::Ignored;
    }

    Outcome outcome = Outcome::Final;
    if (vorn) {
        if (mHooks.handleCancelAccount && mHooks.handleCancelAccount(trimmed))
            return Outcome::AccountRefused;
        outcome = classifyVorn(examinedText(trimmed), trimmed, status);
        if (outcome == Outcome::RunEnded)
            return outcome;
    } else {
        outcome = classifyRsync(trimmed, status);
    }

    if (outcome == Outcome::Retry) {
        std::lock_guard lock(mState.lock());
        // Once the quota ran out no engine is run again in this run.
        if (mState.mVornQuotaExceeded)
            outcome = Outcome::Final;
    }
    if (outcome == Outcome::Retry) {
        {
            std::lock_guard lock(mState.lock());
            if (engine == 1) {
                mState.mEngineOneRetryFlag = true;
                mState.mEngineOneRetryInProgress = true;
            } else {
                mState.mEngineTwoRetryFlag = true;
                mState.mEngineTwoRetryInProgress = true;
            }
        }
        trace((engine == 1 ? QStringLiteral("Engine one encountered an error  - (%1) ")
                           : QStringLiteral("Engine two encountered an error  - (%1) "))
                  .arg(working));
    } else {
        recordFinal(working, accountType);
    }

    bool restore = false;
    {
        std::lock_guard lock(mState.lock());
        restore = mState.isRestore;
    }
    if (restore)
        logRestoreErrors(working, vorn);
    if (working.contains(QLatin1String("failed verification -- update"))) {
        std::lock_guard lock(mState.lock());
        (engine == 1 ? mState.mEngineOneErrorStr : mState.mEngineTwoErrorStr) += working + QLatin1Char('\n');
    }
    trace(engineErrorLine(engine, working));
    trace(QStringLiteral("End of getError In QuarvelforMacController"));
    return outcome;
}

QString DriverErrorClassifier::examinedText(const QString &trimmed) const
{
    // The engine's summary line ends the per-file lines; only those decide.
    const QString summary = QStringLiteral("qvorn error: some files could not be transferred");
    if (!trimmed.contains(QLatin1String("some files could not be transferred")))
        return trimmed;
    if (trimmed.contains(summary))
        return trimmed.section(summary, 0, 0);
    const QString configured = ZPLocalizedString(summary);
    return trimmed.section(configured.isEmpty() ? summary : configured, 0, 0);
}

DriverErrorClassifier::Outcome DriverErrorClassifier::classifyVorn(const QString &examined, const QString &trimmed,
                                                                   int status)
{
    if (examined.contains(QLatin1String("Permission denied")) && examined.contains(QLatin1String("qvorn")) &&
        (hasAny(examined, {"failed to stat", "failed:"}) ||
         examined.contains(QLatin1String("file name too long"), Qt::CaseInsensitive) ||
         trimmed.contains(QLatin1String("failed: Directory not empty"))))
        return Outcome::Final;
    if (DriverErrorTexts::markAccountEnding(mState, examined)) {
        if (mHooks.cleanUpSection)
            mHooks.cleanUpSection();
        return Outcome::RunEnded;
    }
    if (hasAny(examined, {"@ERROR: protocol version mismatch", "error in file write"}))
        return Outcome::Final;
    if (examined.contains(QLatin1String("ERROR:")) && examined.contains(QLatin1String("out of memory"))) {
        trace(QStringLiteral("ERROR: out of memory from server"));
        return Outcome::Final;
    }
    if (examined.contains(QLatin1String("error in file IO"), Qt::CaseInsensitive))
        return Outcome::Final;
    if (status == 0 && !hasAny(examined, {"qvorn error:", "Operation timed out",
                                          "nodename nor servname provided, or not known", "failed to connect",
                                          "Connection refused"}))
        return Outcome::Final;
    if (hasAny(examined, {"failed: No such file or directory", "SFERROR", "IOERROR", "mkstemp",
                          "received SIGINT, SIGTERM, or SIGHUP"}))
        return Outcome::Final;
    std::lock_guard lock(mState.lock());
    if (hasAny(examined, {"unauthorized user", "nodename nor servname provided, or not known",
                          "hostname nor servname provided, or not known"}))
        mState.specialErrorOnAccountMove = true;
    const bool retry = !examined.isEmpty() && !mState.mAccountUnderMaintananceErrFlag &&
                       !examined.contains(QLatin1String("failed verification -- update"));
    return retry ? Outcome::Retry : Outcome::Final;
}

DriverErrorClassifier::Outcome DriverErrorClassifier::classifyRsync(const QString &trimmed, int status)
{
    if (status == 0 && !trimmed.contains(QLatin1String("rsync error:")))
        return Outcome::Final;
    if (hasAny(trimmed, {"failed: No such file or directory", "SFERROR", "IOERROR",
                         "some files could not be transferred", "mkstemp", "received SIGINT, SIGTERM, or SIGHUP",
                         "failed: Directory not empty"}) ||
        trimmed.contains(QLatin1String("file name too long"), Qt::CaseInsensitive))
        return Outcome::Final;
    return Outcome::Retry;
}

void DriverErrorClassifier::recordFinal(const QString &working, AccountType accountType)
{
    if (accountType != AccountType::DedupDBFetch)
        return;
    for (const QString &line : working.split(QLatin1Char('\n'))) {
        const std::optional<QString> path = DriverErrorTexts::PathInBack(line);
        if (!path || !DriverErrorTexts::countFailedFile(mState, *path))
            continue;
        if (mHooks.markNotConsidered)
            mHooks.markNotConsidered(*path);
    }
}

void DriverErrorClassifier::logRestoreErrors(const QString &working, bool vorn)
{
    for (const QString &line : working.split(QLatin1Char('\n'))) {
        if (line.isEmpty() || hasAny(line, {"some files could not be transferred", "error: error in"}))
            continue;
        bool destinationMissing = false;
        {
            std::lock_guard lock(mState.lock());
            if (line.contains(QLatin1String("No such file or directory")) && line.contains(QLatin1String("mkdir")))
                mState.mDestinationNotFound = true;
            destinationMissing = mState.mDestinationNotFound;
        }
        const QString reason = DriverErrorTexts::getErrorDescription(line);
        std::optional<QString> path;
        if (vorn)
            path = DriverErrorTexts::PathInBack(line);
        else if (hasAny(line, {"link_stat", "mkdir"}))
            path = DriverErrorTexts::PathInBack(line, QStringLiteral("\""));
        const QString message = path && !path->isEmpty() ? *path + reason : reason;
        if (mHooks.sessionLog)
            mHooks.sessionLog(QStringLiteral("Error: %1").arg(message));
        if (destinationMissing) {
            if (mHooks.stopRestoreSearch)
                mHooks.stopRestoreSearch();
            if (mHooks.cleanUpSection)
                mHooks.cleanUpSection();
        }
    }
}

bool DriverErrorClassifier::checkCutoff(const QVariantMap &details, const QTime &now)
{
    std::unique_lock lock(mState.lock());
    if (mState.isRestore) {
        mState.mEnableCutoffFlag = false;
    } else {
        const bool local = mState.mIsLocalBackup;
        mState.mEnableCutoffFlag =
            details.value(local ? QStringLiteral("LocalEnableCutoffTimeKey") : QStringLiteral("EnableCutoffTimeKey"))
                .toBool();
        if (mState.mEnableCutoffFlag)
            mState.cutOffTime =
                details.value(local ? QStringLiteral("LocalCutoffTimeKey") : QStringLiteral("CutoffTimeKey"))
                    .toDateTime();
    }
    // A run already stopping at its cut-off is not stopped again by the lines its engines still write.
    if (!mState.mEnableCutoffFlag || !mState.mIsBackupRunning || !mState.cutOffTime.isValid() ||
        mState.mIsCutoffBackup)
        return false;
    // A time of the user's day, compared with the local clock (the file holds it in UTC).
    const QTime cut = mState.cutOffTime.toLocalTime().time();
    if (cut.hour() != now.hour() || cut.minute() != now.minute() || cut.second() > now.second() + 30)
        return false;
    mState.mIsCutoffBackup = true;
    lock.unlock();
    trace(QStringLiteral("<<<< In Update Progress  >>>"));
    if (mHooks.stopBackupDueToCutoff)
        mHooks.stopBackupDueToCutoff();
    return true;
}

DriverErrorClassifier::Outcome DriverErrorClassifier::parseErrorFileforEngine(const QString &errorFile, int engine,
                                                                              int status, AccountType accountType)
{
    QFile file(errorFile);
    if (!file.open(QIODevice::ReadOnly))
        return Outcome::Ignored;
    QString working = QString::fromUtf8(file.readAll());
    if (working.isEmpty())
        return Outcome::Ignored;
    const QString trimmed = trimmedOfLineBreaks(working);
    bool vorn = false;
    QString executable;
    {
        std::lock_guard lock(mState.lock());
        vorn = mState.mIsVornUser;
        executable = mState.mZephaneExecutorPath;
    }
    if (vorn) {
        if (working.contains(QLatin1String("encryption verification failed"))) {
            {
                std::lock_guard lock(mState.lock());
                mState.mISEncFailedCount = 1;
                mState.isEncryptionVerificationFailed = true;
            }
            if (mHooks.encryptionKeyRefused)
                mHooks.encryptionKeyRefused();
            return Outcome::EncryptionKey;
        }
        if (hasAny(working, {"some files could not be transferred due to quota over limit", "[skipped-over limit]"})) {
            std::lock_guard lock(mState.lock());
            mState.mVornQuotaExceeded = true;
        }
    }
    if (!executable.isEmpty())
        working.replace(vorn ? QStringLiteral("qvorn") : QStringLiteral("rsync"), executable, Qt::CaseInsensitive);
    bool cancelling = false, restore = false;
    {
        std::lock_guard lock(mState.lock());
        cancelling = mState.mIsBackupCancel;
        restore = mState.isRestore;
    }
    if (trimmed.isEmpty() || cancelling)
        return Outcome::Ignored;

    Outcome outcome = Outcome::Final;
    if (vorn) {
        if (mHooks.handleCancelAccount && mHooks.handleCancelAccount(trimmed))
            return Outcome::AccountRefused;
        const QString examined = examinedText(trimmed);
        outcome = classifyVornFile(examined, status, restore);
    } else {
        outcome = classifyRsyncFile(trimmed, status);
    }
    if (outcome == Outcome::Retry && !restore) {
        std::lock_guard lock(mState.lock());
        // Once the quota ran out no engine is run again in this run.
        if (mState.mVornQuotaExceeded)
            outcome = Outcome::Final;
    }
    if (outcome == Outcome::Retry) {
        {
            std::lock_guard lock(mState.lock());
            (engine == 1 ? mState.mEngineOneRetryFlag : mState.mEngineTwoRetryFlag) = true;
            (engine == 1 ? mState.mEngineOneRetryInProgress : mState.mEngineTwoRetryInProgress) = true;
        }
        trace((engine == 1
                   ? QStringLiteral("Engine one encountered an error slashNFilteredErrorString - (%1) ")
                   : QStringLiteral("Engine two encountered an error slashNFilteredErrorString - (%1) "))
                  .arg(trimmed));
    } else {
        recordFinal(working, accountType);
    }
    {
        std::lock_guard lock(mState.lock());
        (engine == 1 ? mState.mEngineOneErrorStr : mState.mEngineTwoErrorStr) += working + QLatin1Char('\n');
    }
    trace(engineErrorLine(engine, working));
    return outcome;
}

DriverErrorClassifier::Outcome DriverErrorClassifier::classifyVornFile(const QString &examined, int status,
                                                                       bool restore)
{
    if (examined.contains(QLatin1String("unauthorized user"))) {
        std::lock_guard lock(mState.lock());
        mState.mIsUnauthorizedUser = true;
        mState.specialErrorOnAccountMove = true;
        return Outcome::Final;
    }
    if (hasAny(examined, {"Operation timed out", "Network is unreachable", "io timeout after", "Network is down"},
               Qt::CaseInsensitive))
        return Outcome::Retry;
    if (hasAny(examined, {"Permission denied"}) && hasAny(examined, {"failed to stat"}) &&
        hasAny(examined, {"qvorn"}))
        return Outcome::Final;
    if (examined.contains(QLatin1String("account is under maintenance"))) {
        std::lock_guard lock(mState.lock());
        mState.mAccountUnderMaintananceErrFlag = true;
        return Outcome::Final;
    }
    if (examined.contains(QLatin1String("@ERROR: protocol version mismatch"))) {
        if (mHooks.cleanUpSection)
            mHooks.cleanUpSection();
        return Outcome::Final;
    }
    if (hasAny(examined, {"file name too long", "error in file IO"}, Qt::CaseInsensitive) ||
        hasAny(examined, {"Directory not empty", "skipping non-regular"}))
        return Outcome::Final;
    // Only these two rows look for a missing restore destination.
    if ((status == 0 && !hasAny(examined, {"qvorn error:", "Operation timed out",
                                           "nodename nor servname provided, or not known", "failed to connect",
                                           "Connection refused"})) ||
        hasAny(examined, {"failed: No such file or directory", "SFERROR", "IOERROR", "mkstemp",
                          "received SIGINT, SIGTERM, or SIGHUP"})) {
        if (restore && examined.contains(QLatin1String("failed: No such file or directory")))
            destinationCheck(examined);
        return Outcome::Final;
    }
    std::lock_guard lock(mState.lock());
    if (hasAny(examined, {"nodename nor servname provided, or not known", "hostname nor servname provided, or not known"}))
        mState.specialErrorOnAccountMove = true;
    const bool retry = !examined.isEmpty() && !mState.mAccountUnderMaintananceErrFlag &&
                       !examined.contains(QLatin1String("failed verification -- update"));
    return retry ? Outcome::Retry : Outcome::Final;
}

DriverErrorClassifier::Outcome DriverErrorClassifier::classifyRsyncFile(const QString &trimmed, int status)
{
    if (status == 0 && !hasAny(trimmed, {"rsync error:", "qvorn error:"}))
        return Outcome::Final;
    if (hasAny(trimmed, {"failed: No such file or directory", "Directory not empty", "SFERROR", "IOERROR",
                         "some files could not be transferred", "mkstemp", "received SIGINT, SIGTERM, or SIGHUP",
                         "skipping non-regular"}) ||
        trimmed.contains(QLatin1String("file name too long"), Qt::CaseInsensitive))
        return Outcome::Final;
    return Outcome::Retry;
}

void DriverErrorClassifier::destinationCheck(const QString &examined)
{
    bool missing = false;
    {
        std::lock_guard lock(mState.lock());
        if (examined.contains(QLatin1String("mkdir")))
            mState.mDestinationNotFound = true;
        missing = mState.mDestinationNotFound;
    }
    // Unlike a running engine's errors, the finished file never cleans the run up itself.
    if (missing && mHooks.stopRestoreSearch)
        mHooks.stopRestoreSearch();
}

void DriverErrorClassifier::ErrorLog(const QString &text, int engine)
{
    {
        std::lock_guard lock(mState.lock());
        (engine == 1 ? mState.mEngineOneErrorStr : mState.mEngineTwoErrorStr) += text + QLatin1Char('\n');
    }
    trace(engineErrorLine(engine, text));
}

namespace {

// The quoted path of an engine error: from after the first double quote to the first double quote
// followed by `after`; nothing when either is missing or they are out of order.
QString quotedPathBefore(const QString &text, const QString &after)
{
    const qsizetype open = text.indexOf(QLatin1Char('"'));
    if (open < 0)
        return QString();
    const qsizetype close = text.indexOf(QLatin1Char('"') + after);
    if (close <= open)
        return QString();
    return text.mid(open + 1, close - open - 1);
}

} // namespace

void DriverErrorClassifier::mZPErrorHandling(const QString &text)
{
    trace(QStringLiteral("Start of mZPErrorHandling  "));
    bool restore = false;
    {
        std::lock_guard lock(mState.lock());
        restore = mState.isRestore;
    }
    const auto record = [&](const QString &path, const QString &reason, const QString &line) {
        if (path.isEmpty())
            return;
        {
            std::lock_guard lock(mState.lock());
            (restore ? mState.mUnTransferredRestoreFileList : mState.mUnTransferredBackupFileList)
                .insert(path, reason);
        }
        if (mHooks.daemonSession)
            mHooks.daemonSession(line.arg(path));
    };
    if (text.contains(QLatin1String("No such file or directory")))
        record(quotedPathBefore(text, QStringLiteral(" ")),
               QStringLiteral("Reason: No such file or directory"),
               restore ? QStringLiteral("File not restored: %1, Reason: No such file or directory")
                       : QStringLiteral("File not backedup: %1, Reason: No such file or directory"));
    if (text.contains(QLatin1String("Permission denied"))) {
        QString after = QStringLiteral(": Permission denied");
        if (text.contains(QLatin1String(", continuing: Permission denied")))
            after = QStringLiteral(", continuing: Permission denied");
        else if (text.contains(QLatin1String(" failed: Permission denied")))
            after = QStringLiteral(" failed: Permission denied");
        record(quotedPathBefore(text, after), QStringLiteral("Reason: Permission denied"),
               restore ? QStringLiteral("File not restored: %1, Reason: Permission denied")
                       : QStringLiteral("File not backedup: %1, Reason: Permission denied"));
    }
    if (hasAny(text, {"Connection refused", "Connection reset by peer", "error in rsync protocol data stream"})) {
        bool quiet = false;
        {
            std::lock_guard lock(mState.lock());
            quiet = mState.mIsBackupCancel && mState.mAccountUnderMaintananceErrFlag && mState.mIsCutoffBackup;
        }
        if (!quiet && mHooks.daemonSession)
            mHooks.daemonSession(QStringLiteral("Connection refused"));
    }
    trace(QStringLiteral("Exit of mZPErrorHandling  "));
}
