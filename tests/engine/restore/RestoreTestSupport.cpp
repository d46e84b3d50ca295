#include "tests/engine/restore/RestoreTestSupport.h"
#include "tests/engine/restore/QuarvelSSLTunnelTestAccess.h"

#include "tests/support/LoopbackPort.h"
#include "tests/support/TestFiles.h"
#include "engine/operations/QuarvelBackupEngineArguments.h"
#include "engine/operations/QuarvelOperationMetaTypes.h"
#include "engine/operations/QuarvelSSLTunnel.h"
#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelCoreOperationEnginesController.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

void RecordingController::operationDidReceiveErrorFileData(const QuarvelOperationErrorDataModel &record)
{
    std::lock_guard lock(mLock);
    mListErrors.append(record);
}

void RecordingController::operationDidCompleteEngineFileGeneration()
{
    std::lock_guard lock(mLock);
    ++mListsCompleted;
}

void RecordingController::operationDidCompleteWithStatus(qint32 status, const QVariantMap &statusData)
{
    std::lock_guard lock(mLock);
    ++mCompletions;
    mStatus = status;
    mErrorText = statusData.value(QStringLiteral("errorData"))
                     .value<QuarvelOperationErrorDataModel>()
                     .errorDescription();
    mChanged.notify_all();
}

bool RecordingController::waitForCompletion(int milliseconds)
{
    std::unique_lock lock(mLock);
    return mChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return mCompletions > 0; });
}

int RecordingController::completions() const
{
    std::lock_guard lock(mLock);
    return mCompletions;
}

qint32 RecordingController::status() const
{
    std::lock_guard lock(mLock);
    return mStatus;
}

QString RecordingController::errorText() const
{
    std::lock_guard lock(mLock);
    return mErrorText;
}

QList<QuarvelOperationErrorDataModel> RecordingController::listErrors() const
{
    std::lock_guard lock(mLock);
    return mListErrors;
}

int RecordingController::listsCompleted() const
{
    std::lock_guard lock(mLock);
    return mListsCompleted;
}

// ---------------------------------------------------------------------------------------------

ScriptedListCreator::ScriptedListCreator(QuarvelRestoreManager::ListRequest request, QList<Step> steps)
    : mRequest(std::move(request)), mSteps(std::move(steps))
{
}

ScriptedListCreator::~ScriptedListCreator()
{
    mStopped = true;
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id())
        mThread.join();
    else if (mThread.joinable())
        mThread.detach();
}

void ScriptedListCreator::startProcessFileCreation()
{
    mThread = std::thread([this] {
        for (const Step &step : std::as_const(mSteps))
            step(*this);
        mScriptDone = true;
    });
}

void ScriptedListCreator::stopProcessFileCreation()
{
    mStopped = true;
}

QuarvelRestoreManager *ScriptedListCreator::manager() const
{
    return dynamic_cast<QuarvelRestoreManager *>(mRequest.delegate);
}

void ScriptedListCreator::writeList(qint64 index, const QString &base, const QStringList &paths)
{
    quint64 bytes = 0;
    for (const QString &path : paths)
        bytes += quint64(QFileInfo(path).size());
    // As the list creators write them: for the profile's user, whom the transfer engine runs as.
    ASSERT_TRUE(QuarvelOperationFileAccess::writeRunFile(
        mRequest.operationFolder + QStringLiteral("File_%1").arg(index),
        (QStringList{base} + paths).join(QLatin1Char('\n')).toUtf8(), mRequest.profile));
    mRequest.delegate->didCreateFileWithIndex(
        index,
        {{QStringLiteral("totalFilesConsidered"), quint64(paths.size())},
         {QStringLiteral("totalFileSizeConsidered"), bytes}},
        QStringLiteral("File"));
}

bool ScriptedListCreator::waitUntil(const std::function<bool()> &condition, int milliseconds) const
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

// ---------------------------------------------------------------------------------------------

ManagerRun::ManagerRun(OperationWorld &world, int serverType, int operationType) : w(world)
{
    user->setUserName(w.user);
    user->setLoggedUserName(w.user);
    user->setPassword(QStringLiteral("pw"));
    user->setEncodedPwd(engineEncoded(QStringLiteral("pw")));
    user->setVornServerIP(QStringLiteral("127.0.0.1"));
    user->setPort(QStringLiteral("--port=%1").arg(w.h.port()));
    user->setMpcName(w.computer);
    user->setServerType(serverType);
    data->setOperationType(operationType);
    data->setOperationDetailedType(2);
    data->setServerType(serverType);
    data->setOperationNameForTrace(QuarvelOperationDataModel::nameOfOperationType(operationType));
    data->setDestinationForEngine(QStringLiteral("/"));
    into = w.root() + QStringLiteral("/restored");
    QDir().mkpath(into);
    data->setRestoreDestinationPath(into);
    manager->setControllerDelegate(&controller);
    manager->setUserObject(user);
    manager->setOperationData(data);
    manager->setProfile(w.profile);
    manager->enginesController()->setTimings(fastTimings());
}

ManagerRun::~ManagerRun()
{
    if (mThread.joinable())
        mThread.join();
    manager.reset();
    QuarvelRestoreManager::setFilesCreatorFactory(nullptr);
}

QVariantMap ManagerRun::details(const QVariantMap &operationData) const
{
    QVariantMap details = w.details(data->operationType(), data->operationDetailedType(), 0, operationData);
    details.insert(QStringLiteral("serverType"), data->serverType());
    return details;
}

void ManagerRun::start(const QVariantMap &operationData)
{
    const QVariantMap request = details(operationData);
    mThread = std::thread([this, request] {
        manager->startOperationExecutionWithDetails(CoreOperationRequest::fromDetails(request));
    });
}

void backUpToService(OperationWorld &w, const QStringList &files)
{
    const QString password = w.h.secretFile(QStringLiteral("pw"), QStringLiteral("pw"));
    const StandinHarness::EngineRun run = w.h.runEngine(
        {QStringLiteral("--files-from=") + w.h.writeList(QStringLiteral("backup-list"), files),
         QStringLiteral("--relative"), QStringLiteral("--add-progress"), QStringLiteral("--xml-output"),
         QStringLiteral("--encode"), QStringLiteral("--timeout=900"),
         QStringLiteral("--password-file=") + password, QStringLiteral("--temp=") + w.h.root(),
         QStringLiteral("/"), QStringLiteral("--port=%1").arg(w.h.port()),
         QStringLiteral("%1@127.0.0.1::home/%2").arg(w.user, w.computer)});
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
}

QByteArray contentOf(const QString &path)
{
    return TestFiles::readOrMissing(path);
}

// ---------------------------------------------------------------------------------------------

RsyncTunnelServer::RsyncTunnelServer(OperationWorld &world)
    : w(world), rsync(QStandardPaths::findExecutable(QStringLiteral("rsync"))),
      stunnel(QStandardPaths::findExecutable(QStringLiteral("stunnel4")))
{
    if (stunnel.isEmpty())
        stunnel = QStandardPaths::findExecutable(QStringLiteral("stunnel"));
}

RsyncTunnelServer::~RsyncTunnelServer()
{
    stop();
}

void RsyncTunnelServer::start(const char *authorityName, const QList<QPair<QString, QByteArray>> &files)
{
    authority = TestCertificates::makeAuthority(authorityName);
    QDir().mkpath(path("tls"));
    ASSERT_TRUE(TestCertificates::writePem(path("tls/ca.pem"), {authority.ca}));
    ASSERT_TRUE(TestCertificates::writePem(path("tls/server.pem"), {authority.server}));
    writeTextFile(path("tls/server.key"), authority.serverKey.toPem());
    ::chmod(QFile::encodeName(path("tls/server.key")).constData(), 0600);
    const QString plist = w.world.bundle.bundlePath() + QStringLiteral("/Localizable.plist");
    QVariantMap table = PropertyList::readDictionary(plist);
    table.insert(QStringLiteral("STunnelCAFile"), path("tls/ca.pem"));
    table.insert(QStringLiteral("SchedulerSTunnelPath"), stunnel);
    ASSERT_TRUE(PropertyList::write(plist, table));

    for (const auto &[name, content] : files)
        writeTextFile(path("rsyncstore/") + name, content);
    RsyncDaemon::Options options;
    options.readOnly = !writable;
    ASSERT_TRUE(daemon.start(rsync, w.root(), path("rsyncstore"), options)) << daemon.errorText().toStdString();

    serverPort = LoopbackPort::unused();
    writeTextFile(path("server.conf"),
                  QStringLiteral("foreground = yes\npid =\n[rsyncd]\naccept = 127.0.0.1:%1\n"
                                 "connect = 127.0.0.1:%2\ncert = %3\nkey = %4\n")
                      .arg(serverPort)
                      .arg(daemon.port())
                      .arg(path("tls/server.pem"), path("tls/server.key"))
                      .toUtf8());
    server.start(stunnel, {path("server.conf")});
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(LoopbackPort::accepts(serverPort)) << server.readAllStandardError().toStdString();
    QuarvelSSLTunnelTestAccess::setPorts({LoopbackPort::unused(), serverPort});
    quint16 backupPort = LoopbackPort::unused();
    while (backupPort == QuarvelSSLTunnel::ports().accept)
        backupPort = LoopbackPort::unused();
    QuarvelSSLTunnelTestAccess::setPorts({backupPort, serverPort}, QuarvelSSLTunnel::Kind::Backup);
}

void RsyncTunnelServer::startWritable(const char *authorityName, const QList<QPair<QString, QByteArray>> &files)
{
    writable = true;
    QDir().mkpath(path("rsyncstore"));
    start(authorityName, files);
}

void RsyncTunnelServer::stop()
{
    QuarvelSSLTunnel::stop();
    QuarvelSSLTunnel::stop(QuarvelSSLTunnel::Kind::Backup);
    server.kill();
    server.waitForFinished();
    daemon.stop();
}

QStringList rsyncClientArguments(const QMap<QString, QString> &table, const QString &listFile,
                                 const QString &source)
{
    const auto keyOf = [](const char *option) { return QuarvelBackupEngineArguments::keyOf(option); };
    QStringList arguments;
    for (const char *option :
         {"--progress", "-v", "-t", "--compress", "--block-size=30720", "--bwlimit=%.0f"}) {
        const QString value = table.value(keyOf(option));
        if (!value.isEmpty())
            arguments << value;
    }
    arguments << QStringLiteral("--files-from=") + listFile;
    const QString port = table.value(keyOf("--port="));
    if (port.size() > int(qstrlen("--port=")))
        arguments << port;
    arguments << source << table.value(keyOf("restoreLocation"));
    return arguments;
}
