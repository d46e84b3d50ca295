#include "engine/driver/DriverSyncCheck.h"

#include "engine/driver/DriverState.h"

namespace {
void call(const std::function<void(const QString &)> &hook, const QString &line)
{
    if (hook)
        hook(line);
}
} // namespace

DriverSyncCheck::DriverSyncCheck(DriverState &state, Hooks hooks) : mState(state), mHooks(std::move(hooks))
{
}

QStringList DriverSyncCheck::arguments(const QString &fileIndex, const QString &deviceId, const QString &proxyArgument,
                                       const QString &output, const QString &error,
                                       const QString &passwordFileArgument, const QString &privateKeyArgument,
                                       const QString &portArgument, const QString &destination)
{
    QStringList arguments{QStringLiteral("--encode"),
                          QStringLiteral("--xml-output"),
                          QStringLiteral("--search"),
                          QStringLiteral("--app-index64"),
                          QStringLiteral("--file-index64=%1").arg(fileIndex),
                          QStringLiteral("--device-id=%1").arg(deviceId)};
    if (!proxyArgument.isEmpty())
        arguments << proxyArgument;
    arguments << QStringLiteral("--o=%1").arg(output) << QStringLiteral("--e=%1").arg(error) << passwordFileArgument
              << privateKeyArgument << portArgument << destination;
    return arguments;
}

bool DriverSyncCheck::perform()
{
    for (;;) {
        QString deviceId, work;
        quint64 number = 0;
        {
            std::lock_guard lock(mState.lock());
            // The port is fixed first: the later engine runs of the flow use it too.
            if (mHooks.portArgument)
                mState.portNumber = mHooks.portArgument();
            deviceId = mState.userDeviceId;
            work = mState.checkSumVornTempPath;
            mState.cluFileCount = 0;
            number = mState.cluFileCount++;
        }
        if (deviceId.isEmpty())
            return true;
        const QString output = QStringLiteral("%1indexCheck_OutData-%2.txt").arg(work).arg(number);
        const QString error = QStringLiteral("%1indexCheck_ErrorData-%2.txt").arg(work).arg(number);
        QString port;
        {
            std::lock_guard lock(mState.lock());
            port = mState.portNumber;
        }
        const QStringList args =
            arguments(mHooks.fileIndex ? mHooks.fileIndex() : QString(), deviceId,
                      mHooks.proxyArgument ? mHooks.proxyArgument() : QString(), output, error,
                      mHooks.passwordFileArgument(), mHooks.privateKeyArgument(), port, mHooks.destination());
        call(mHooks.dedupTrace, QStringLiteral("performSyncCheckWithIndexCommand for Schedule backup"));
        const RunResult run = mHooks.runEngine(args);
        bool failedByErrorFile = false;
        if (!run.taskError.isEmpty()) {
            call(mHooks.scheduleTrace,
                 QStringLiteral("Task Error occurred during app index(sync check) command = %1\n").arg(run.taskError));
        } else if (run.errorFileRead && run.errorFileText.isEmpty()) {
            if (mHooks.parseIndexResponse)
                mHooks.parseIndexResponse(output);
            return true;
        } else {
            failedByErrorFile = true;
            call(mHooks.scheduleTrace,
                 QStringLiteral("Error occurred during app index(sync check) command = %1\n").arg(run.errorFileText));
            if (mHooks.criticalErrorHandling && mHooks.criticalErrorHandling(run.errorFileText.trimmed()))
                return false;
        }
        qint64 taken = 0;
        {
            std::lock_guard lock(mState.lock());
            taken = mState.mSyncCheckRetryCount++;
        }
        if (taken < 2) {
            if (mHooks.waitBeforeRetry && !mHooks.waitBeforeRetry(kRetryWait))
                return false;
            continue;
        }
        // Nothing is known of the server: every file is uploaded again.
        const bool reset = mHooks.resetAllFiles && mHooks.resetAllFiles();
        // The two give-up lines differ in one word, as the logs have always had them.
        const QString line = failedByErrorFile
                                 ? QStringLiteral("Resetting backup status of all files to 1 as retry count for sync "
                                                  "check command execeeded 3 (insertedSuccesfully = %1)\n")
                                 : QStringLiteral("Resetting backup status of all files to 1 as retry count for sync "
                                                  "check command exceeded 3 (insertedSuccesfully = %1)\n");
        call(mHooks.interactiveTrace, line.arg(int(reset)));
        return true;
    }
}
