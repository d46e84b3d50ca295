#include "common/rsync/RSyncAccountSearchController.h"
#include "common/account/RsyncPlainPort.h"

#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/runner/RunOutputFiles.h"
#include "common/utility/RsyncSearchLines.h"
#include "common/vorn/VornListFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(line, true);
}

} // namespace

RSyncAccountSearchController::RSyncAccountSearchController(QObject *parent) : QObject(parent)
{
    mCommandExe.setDelegate(this);
}

RSyncAccountSearchController::~RSyncAccountSearchController()
{
    mCommandExe.setDelegate(nullptr);
    mCommandExe.stopProcess();
}

QStringList RSyncAccountSearchController::searchArguments() const
{
    const User *user = User::sharedUser();
    const QStringList parts = ZPUtility::parentFolderAndFilePath(mRootPath);
    const QString root = QStringLiteral("%1/%2").arg(parts.value(0), parts.value(1));
    const QString port = user->Port().startsWith(QLatin1String("--port=")) ? user->Port() : RsyncPlainPort::argument(); // the sister service's, unless the account names its own
    return {QStringLiteral("-n"),
            QStringLiteral("-r"),
            QStringLiteral("-v"),
            QStringLiteral("-t"),
            QStringLiteral("--timeout=90"),
            port,
            QStringLiteral("--progress"),
            QStringLiteral("--block-size=30720"),
            QStringLiteral("%1@%2::zephane%3%4").arg(user->LoggedUserName(), user->VornServerIP(), root, mSearchkey),
            QStringLiteral("--xml-output")};
}

void RSyncAccountSearchController::startSearch()
{
    mSearchWasCancelled = false;
    mFileList.clear();
    _isRunning = true;

    QString error;
    const QString base = VornListFiles::privateFolder(
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("SearchRefFilePath"))), &error);
    // A folder of this search's own: two searches never read each other's chunks.
    if (!base.isEmpty())
        mOutputFolder = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("rsync-search-XXXXXX")));
    if (base.isEmpty() || !mOutputFolder->isValid()) {
        fail(QStringLiteral("The search folder could not be made: %1")
                 .arg(base.isEmpty() ? error : mOutputFolder->errorString()));
        return;
    }
    // The engine reads the password from its own environment only.
    mCommandExe.setEnvironment({{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                {QStringLiteral("RSYNC_PASSWORD"), User::sharedUser()->LoggedPassword()}});
    mCommandExe.setCommandString(mExecutorPath);
    mCommandExe.setCommandArguments(searchArguments());
    mCommandExe.setVornServerIP(User::sharedUser()->VornServerIP());
    mCommandExe.performAsynchronousExecutionFor(2, mOutputFolder->path());
    if (mDelegateObj)
        mDelegateObj->searchDidStart(*this);
}

void RSyncAccountSearchController::readOutPut(QVCommandExcecuter &)
{
    readChunks();
}

void RSyncAccountSearchController::readChunks()
{
    if (!mOutputFolder)
        return;
    RunOutputFiles::take(
        mOutputFolder->path(), [this] { return mSearchWasCancelled; },
        [this](const QString &text) { searchFileInOutput(text.split(QLatin1Char('\n'))); });
}

void RSyncAccountSearchController::searchFileInOutput(const QStringList &lines)
{
    QVariantList taken;
    for (const QString &line : lines) {
        if (mSearchWasCancelled)
            return;
        if (std::optional<QVariantMap> file = RsyncSearchLines::rsyncRecord(line, mSearchkey))
            taken.append(*file);
    }
    mFileList += taken;
    if (mDelegateObj)
        mDelegateObj->searchDidReceiveData(taken, *this);
}

void RSyncAccountSearchController::vornTaskFinished(QVCommandExcecuter &runner)
{
    if (mSearchWasCancelled || !_isRunning)
        return;
    const QString error = runner.errorStr();
    if (error.contains(QLatin1String("error:"), Qt::CaseInsensitive)) {
        fail(error);
        return;
    }
    // An engine that could not start has listed nothing: its silence is no empty account.
    if (!runner.launchError().isEmpty()) {
        fail(QStringLiteral("qvorn error: %1").arg(runner.launchError()));
        return;
    }
    readChunks();
    searchFileInOutput((runner.outStr() + QLatin1Char('\n') + error).split(QLatin1Char('\n')));
    endSearch();
    if (mDelegateObj)
        mDelegateObj->searchDidFinishSuccessfully(*this);
    mFileList.clear();
}

void RSyncAccountSearchController::cancelSearch()
{
    mSearchWasCancelled = true;
    if (!_isRunning)
        return;
    mCommandExe.stopProcess();
    endSearch();
    if (mDelegateObj)
        mDelegateObj->searchDidCancel(*this);
}

void RSyncAccountSearchController::fail(const QString &error)
{
    trace(QStringLiteral("Sister-service search failed: %1").arg(error));
    endSearch();
    if (mDelegateObj)
        mDelegateObj->searchDidFailWithError(error, *this);
}

void RSyncAccountSearchController::endSearch()
{
    _isRunning = false;
    mOutputFolder.reset();
}
