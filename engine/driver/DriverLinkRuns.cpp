#include "engine/driver/DriverLinkRuns.h"

#include "engine/driver/DriverDedupUploads.h"
#include "engine/driver/DriverState.h"

DriverLinkRuns::DriverLinkRuns(DriverState &state, Hooks hooks, DriverLinkResponses &responses,
                               DriverLinkRunErrors &errors)
    : mState(state), mHooks(std::move(hooks)), mResponses(responses), mErrors(errors)
{
}

QStringList DriverLinkRuns::arguments(const QString &portArgument, const QString &input, const QString &output,
                                      const QString &error, const QString &destination,
                                      const QString &passwordFileArgument, const QString &privateKeyArgument)
{
    return {QStringLiteral("--encode"),
            portArgument,
            QStringLiteral("--dedup-check"),
            QStringLiteral("--files-from=%1").arg(input),
            QStringLiteral("--o=%1").arg(output),
            QStringLiteral("--e=%1").arg(error),
            destination,
            passwordFileArgument,
            privateKeyArgument};
}

QString DriverLinkEngine::run(const QString &input, const QString &output, const QString &error) const
{
    return runEngine(DriverLinkRuns::arguments(portArgument(), input, output, error, destination(),
                                               passwordFileArgument(), privateKeyArgument()));
}

void DriverLinkRuns::createLinksForChecksums(const QStringList &checksums)
{
    if (checksums.isEmpty())
        return;
    if (mHooks.cancelled()) {
        if (mHooks.stopForCancel)
            mHooks.stopForCancel();
        return;
    }
    // Held for the whole gathering: the link slices of two answers never interleave.
    std::lock_guard lock(mState.lock());
    const QVariantList files = mHooks.filesForChecksums(checksums);
    mState.listOfExistingFiles += files;
    mState.allLinkCreationFileDetails += files;
    while (mState.allLinkCreationFileDetails.size() >= kSlice && !mHooks.cancelled()) {
        mState.isLinkCreationInProgress = true;
        const QVariantList slice = mState.allLinkCreationFileDetails.mid(0, kSlice);
        mState.allLinkCreationFileDetails.remove(0, kSlice);
        performLinkCreation(slice);
    }
    if (mHooks.cancelled() && mHooks.stopForCancel)
        mHooks.stopForCancel();
}

void DriverLinkRuns::performLinkCreation(QVariantList records)
{
    {
        std::lock_guard lock(mState.lock());
        mState.isLinkCreationInProgress = true;
    }
    while (!records.isEmpty()) {
        if (mHooks.cancelled())
            return;
        const QVariantList slice = records.mid(0, kSlice);
        records.remove(0, std::min(kSlice, records.size()));
        QStringList lines;
        for (const QVariant &record : slice)
            lines << DriverDedupUploads::engineLine(record.toMap());
        QString work;
        quint64 number = 0;
        {
            std::lock_guard lock(mState.lock());
            work = mState.checkSumVornTempPath;
            number = mState.cluFileCount;
        }
        const QString input = QStringLiteral("%1dedupLink-%2.txt").arg(work).arg(number);
        if (!mHooks.engine.writeInput(input, lines.join(QLatin1Char('\n')))) {
            failSlice(slice);
            continue;
        }
        runLink(input, slice);
    }
    if (mHooks.cancelled()) {
        if (mHooks.stopForCancel)
            mHooks.stopForCancel();
        return;
    }
    std::lock_guard lock(mState.lock());
    mState.isLinkCreationInProgress = false;
}

bool DriverLinkRuns::runLink(const QString &input, const QVariantList &slice)
{
    QString work;
    quint64 number = 0;
    {
        std::lock_guard lock(mState.lock());
        work = mState.checkSumVornTempPath;
        number = mState.cluFileCount++;
    }
    const QString output = QStringLiteral("%1dedupLink_OutData-%2.txt").arg(work).arg(number);
    const QString error = QStringLiteral("%1dedupLink_ErrorData-%2.txt").arg(work).arg(number);
    if (mHooks.cancelled())
        return false;
    const QString runError = mHooks.engine.run(input, output, error);
    if (!runError.trimmed().isEmpty()) {
        // Nothing of the slice is known to be linked: it is not reported as backed up.
        failSlice(slice);
        return false;
    }
    mResponses.linkResponse(output, mHooks.engine.userName ? mHooks.engine.userName() : QString());
    mErrors.parseErrorFile(error);
    return true;
}

void DriverLinkRuns::failSlice(const QVariantList &slice)
{
    for (const QVariant &entry : slice) {
        const QVariantMap record = entry.toMap();
        const QString path = record.value(QStringLiteral("FILE_PATH")).toString();
        {
            std::lock_guard lock(mState.lock());
            for (QVariantList *list : {&mState.listOfExistingFiles, &mState.listOfNonExistingFiles})
                list->removeOne(entry);
            if (path.isEmpty() || mState.mFailedBackupFiles.contains(path))
                continue;
            mState.mFailedBackupFiles.append(path);
            ++mState.mFailureCount;
        }
        if (mHooks.markNotConsidered)
            mHooks.markNotConsidered(path);
    }
}
