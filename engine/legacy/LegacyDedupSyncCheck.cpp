#include "engine/legacy/LegacyDedupSyncCheck.h"

#include "engine/legacy/LegacyErrorClassifier.h"
#include "engine/lists/QuarvelDBFetchAccountDedupFlows.h"

#include <QFile>

#include <thread>

LegacyDedupSyncCheck::LegacyDedupSyncCheck(Settings settings, Hooks hooks)
    : mSettings(std::move(settings)), mHooks(std::move(hooks))
{
    if (!mHooks.wait)
        mHooks.wait = [](std::chrono::seconds pause) { std::this_thread::sleep_for(pause); };
}

std::optional<int> LegacyDedupSyncCheck::criticalErrorCode(const QString &text)
{
    static const std::vector<std::pair<QString, int>> withCase{
        {QStringLiteral("account has been cancelled"), 1001},
        {QStringLiteral("Invalid device id"), 1007},
        {QStringLiteral("failed to get the device information"), 1007},
        {QStringLiteral("account has been expired"), 1001},
        {QStringLiteral("password mismatch"), 1005},
        {QStringLiteral("device is deleted/removed."), 1009},
        {QStringLiteral("encryption verification failed"), 1008}};
    static const std::vector<std::pair<QString, int>> withoutCase{
        {QStringLiteral("account is under maintenance"), 1004},
        {QStringLiteral("account has been blocked"), 1006},
        {QStringLiteral("protocol version mismatch"), 1003}};
    for (const auto &[phrase, code] : withCase)
        if (text.contains(phrase))
            return code;
    for (const auto &[phrase, code] : withoutCase)
        if (text.contains(phrase, Qt::CaseInsensitive))
            return code;
    return std::nullopt;
}

bool LegacyDedupSyncCheck::handleCritical(const QString &text)
{
    if (mCriticalReported)
        return true;
    const std::optional<int> code = criticalErrorCode(text);
    if (!code)
        return false;
    mCriticalReported = true;
    if (mHooks.failJob)
        mHooks.failJob(*code, LegacyErrorClassifier::getErrorDescription(text));
    return true;
}

bool LegacyDedupSyncCheck::perform()
{
    const auto trace = [this](const QString &line) {
        if (mHooks.trace)
            mHooks.trace(line);
    };
    for (;;) {
        if (mHooks.stopped && mHooks.stopped())
            return false;
        trace(QStringLiteral("call performSyncCheckWithIndexCommand for creating LastCreateTime.txt"));
        // Without a device the server has no index for this computer yet.
        if (mSettings.deviceId.isEmpty())
            return true;
        const QString output = QStringLiteral("%1indexCheck_OutData-%2.txt").arg(mSettings.workFolder).arg(mAttempts);
        const QString error = QStringLiteral("%1indexCheck_ErrorData-%2.txt").arg(mSettings.workFolder).arg(mAttempts);
        ++mAttempts;
        const QStringList arguments = QuarvelDBFetchAccountDedupFlows::syncCheckArguments(
            mSettings.fileIndex, mSettings.deviceId, output, error, mSettings.proxyArgument,
            mSettings.passwordFileArgument, mSettings.privateKeyArgument, mSettings.portArgument,
            mSettings.destination);
        trace(QStringLiteral("performSyncCheckWithIndexCommand for Interactive backup"));
        const Run run = mHooks.runEngine ? mHooks.runEngine(arguments, output, error) : Run{};
        if (!run.standardError.isEmpty()) {
            trace(QStringLiteral("Task Error occurred during app index(sync check) command = %1\n").arg(run.standardError));
        } else if (run.errorFile && run.errorFile->isEmpty()) {
            apply(run.output);
            return true;
        } else {
            const QString text = run.errorFile.value_or(QString());
            trace(QStringLiteral("Error occurred during app index(sync check) command = %1\n").arg(text));
            if (handleCritical(text.trimmed()))
                return false;
        }
        // Two more tries, a minute apart; then every file is considered again.
        if (mRetries++ < 2) {
            mHooks.wait(std::chrono::seconds(60));
            continue;
        }
        const bool reset = mHooks.resetAllFiles && mHooks.resetAllFiles();
        trace(
            QStringLiteral("Resetting backup status of all files to 1 as retry count for sync check command "
                           "execeeded 3 (insertedSuccesfully = %1)\n")
                .arg(int(reset)));
        return true;
    }
}

void LegacyDedupSyncCheck::apply(const QString &output)
{
    if (output.isEmpty())
        return;
    QFile stored(mSettings.lastCreateTimeFile);
    const QString last = stored.open(QIODevice::ReadOnly) ? QString::fromUtf8(stored.readAll()) : QString();
    const auto answer = QuarvelDBFetchAccountDedupFlows::readIndexAnswer(output, last);
    const QString &newCreateTime = answer.newCreateTime;
    if (!newCreateTime.isEmpty()) {
        // Written whole; a failed write only means the next check resets the files again.
        QFile file(mSettings.lastCreateTimeFile);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(newCreateTime.toUtf8());
        if (mHooks.trace)
            mHooks.trace(QStringLiteral("performSyncCheckWithIndexCommand response reset all files backup status to 1"));
    }
    if (answer.resetAll) {
        if (mHooks.resetAllFiles)
            mHooks.resetAllFiles();
        return;
    }
    if (answer.lastIndex.isNull())
        return;
    if (mHooks.storeIndex)
        mHooks.storeIndex(answer.lastIndex);
    if (!answer.files.isEmpty() && mHooks.markFiles)
        mHooks.markFiles(answer.files);
    if (!answer.folders.isEmpty() && mHooks.markFolders)
        mHooks.markFolders(answer.folders);
}
