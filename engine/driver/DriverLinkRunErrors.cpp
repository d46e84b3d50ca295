#include "engine/driver/DriverLinkRunErrors.h"

#include "engine/driver/DriverErrorTexts.h"
#include "engine/driver/DriverState.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>

using DriverErrorTexts::hasAny;
using DriverErrorTexts::trimmedOfLineBreaks;

DriverLinkRunErrors::DriverLinkRunErrors(DriverState &state, Hooks hooks) : mState(state), mHooks(std::move(hooks))
{
}

void DriverLinkRunErrors::trace(const QString &line) const
{
    if (mHooks.trace)
        mHooks.trace(line);
}

DriverLinkRunErrors::Outcome DriverLinkRunErrors::parseErrorFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Outcome::Ignored;
    return classify(QString::fromUtf8(file.readAll()));
}

DriverLinkRunErrors::Outcome DriverLinkRunErrors::classify(const QString &text)
{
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
    if (trimmed.isEmpty() || cancelling)
        return Outcome::Ignored;

    Outcome outcome = Outcome::Final;
    if (vorn) {
        if (mHooks.handleCancelAccount && mHooks.handleCancelAccount(trimmed))
            return Outcome::AccountRefused;
        QString examined = trimmed;
        const QString summary = QStringLiteral("qvorn error: some files could not be transferred");
        if (trimmed.contains(QLatin1String("some files could not be transferred"))) {
            const QString configured = ZPLocalizedString(summary);
            examined = trimmed.section(trimmed.contains(summary) || configured.isEmpty() ? summary : configured, 0, 0);
        }
        outcome = classifyVorn(examined);
    } else {
        outcome = classifyRsync(trimmed);
    }

    if (outcome == Outcome::Retry) {
        std::lock_guard lock(mState.lock());
        // A restore keeps its retry; a backup only while the quota holds.
        if (!mState.isRestore && mState.mVornQuotaExceeded)
            outcome = Outcome::Final;
    }
    if (outcome == Outcome::Final)
        recordFinal(working);
    trace(QStringLiteral("CLU link creation returned an error  - (%1)").arg(working));
    trace(QStringLiteral("End of parseErrorFileOfCLUResponse  "));
    return outcome;
}

DriverLinkRunErrors::Outcome DriverLinkRunErrors::classifyVorn(const QString &examined)
{
    // The whole-file table of a finished engine, less what needs an engine: no exit status, no
    // network row, no restore destination check. Maintenance and an unknown user only mark the
    // state here: the page loop sees the mark and ends the run itself.
    if (examined.contains(QLatin1String("unauthorized user"))) {
        std::lock_guard lock(mState.lock());
        mState.mIsUnauthorizedUser = true;
        mState.specialErrorOnAccountMove = true;
        return Outcome::Final;
    }
    if (examined.contains(QLatin1String("Permission denied")) && examined.contains(QLatin1String("failed to stat")) &&
        examined.contains(QLatin1String("qvorn")))
        return Outcome::Final;
    if (examined.contains(QLatin1String("account is under maintenance"))) {
        std::lock_guard lock(mState.lock());
        mState.mAccountUnderMaintananceErrFlag = true;
        return Outcome::Final;
    }
    // A protocol mismatch fails the files; the run itself goes on.
    if (examined.contains(QLatin1String("@ERROR: protocol version mismatch")))
        return Outcome::Final;
    if (examined.contains(QLatin1String("file name too long"), Qt::CaseInsensitive) ||
        examined.contains(QLatin1String("Directory not empty")))
        return Outcome::Final;
    // Without any sign of a connection fault the run will not do better a second time.
    if (!hasAny(examined, {"qvorn error:", "Operation timed out", "nodename nor servname provided, or not known",
                           "failed to connect", "Connection refused"}))
        return Outcome::Final;
    if (hasAny(examined, {"failed: No such file or directory", "SFERROR", "IOERROR", "mkstemp",
                          "received SIGINT, SIGTERM, or SIGHUP"}))
        return Outcome::Final;
    std::lock_guard lock(mState.lock());
    if (hasAny(examined, {"nodename nor servname provided, or not known", "hostname nor servname provided, or not known"}))
        mState.specialErrorOnAccountMove = true;
    const bool retry = !examined.isEmpty() && !mState.mAccountUnderMaintananceErrFlag &&
                       !examined.contains(QLatin1String("failed verification -- update"));
    return retry ? Outcome::Retry : Outcome::Final;
}

DriverLinkRunErrors::Outcome DriverLinkRunErrors::classifyRsync(const QString &trimmed) const
{
    if (!hasAny(trimmed, {"rsync error:", "qvorn error:"}))
        return Outcome::Final;
    if (hasAny(trimmed, {"failed: No such file or directory", "Directory not empty", "SFERROR", "IOERROR",
                         "some files could not be transferred", "mkstemp", "received SIGINT, SIGTERM, or SIGHUP"}) ||
        trimmed.contains(QLatin1String("file name too long"), Qt::CaseInsensitive))
        return Outcome::Final;
    return Outcome::Retry;
}

void DriverLinkRunErrors::recordFinal(const QString &working)
{
    for (const QString &line : working.split(QLatin1Char('\n'))) {
        const std::optional<QString> path = DriverErrorTexts::PathInBack(line);
        if (!path || !DriverErrorTexts::countFailedFile(mState, *path))
            continue;
        if (mHooks.markNotConsidered)
            mHooks.markNotConsidered(*path);
    }
}
