#include "common/platform/MessageSendingModule.h"

#include "common/platform/MessageFrame.h"
#include "common/platform/MessagePortServer.h"
#include "common/platform/UserRuntimeFolder.h"

#include <QFile>
#include <QMutexLocker>

#include <csignal>
#include <optional>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

MessageSendingModule::MessageSendingModule(Options options)
    : mTimeoutMs(options.timeoutMs > 0 ? options.timeoutMs : 3000),
      mFolder(options.folder.isEmpty() ? UserRuntimeFolder::path()
                                       : UserRuntimeFolder::checked(options.folder)),
      mReceiveAnchor(std::make_unique<QObject>()), mClient(mTimeoutMs),
      mSendQueue(QStringLiteral("MessageSendingModule"))
{
    if (!mFolder)
        qWarning("Message ports have no folder: %s", qPrintable(mFolder.error()));
    mReceiveThread.setObjectName(QStringLiteral("MessageSendingModule receive"));
    mReceiveAnchor->moveToThread(&mReceiveThread);
    mReceiveThread.start();
}

MessageSendingModule::~MessageSendingModule()
{
    mClosing = true; // sends still queued are dropped
    stopServing();
    mReceiveThread.quit();
    mReceiveThread.wait();
}

MessageSendingModule::PortNames MessageSendingModule::monitorPortNames(const QString &machineId,
                                                                       const QString &userName)
{
    return {QStringLiteral("SyncMD%1%2").arg(machineId, userName),
            QStringLiteral("SyncDM%1%2").arg(machineId, userName)};
}

QString MessageSendingModule::currentUserName()
{
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return QString::number(::geteuid());
    return QString::fromLocal8Bit(found->pw_name);
}

QString MessageSendingModule::socketPathFor(const QString &name) const
{
    if (!mFolder || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return {};
    return mFolder.value() + QLatin1Char('/') + name;
}

void MessageSendingModule::setLocalHost(const QString &name)
{
    QMutexLocker lock(&mNamesLock);
    mLocalName = name;
}

QString MessageSendingModule::getLocalHost() const
{
    QMutexLocker lock(&mNamesLock);
    return mLocalName;
}

void MessageSendingModule::setRemoteHost(const QString &name)
{
    QMutexLocker lock(&mNamesLock);
    mRemoteName = name;
}

QString MessageSendingModule::getRemoteHost() const
{
    QMutexLocker lock(&mNamesLock);
    return mRemoteName;
}

void MessageSendingModule::setupConnection(const QString &localName, const QString &remoteName)
{
    // A peer that goes away while we write must not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    setLocalHost(localName);
    setRemoteHost(remoteName);
    listenForRequests();
}

void MessageSendingModule::runOnReceiveThread(const std::function<void()> &work)
{
    if (QThread::currentThread() == &mReceiveThread)
        work();
    else
        QMetaObject::invokeMethod(mReceiveAnchor.get(), work, Qt::BlockingQueuedConnection);
}

void MessageSendingModule::listenForRequests()
{
    const QString local = getLocalHost();
    closeConnection(local); // our earlier registration, or one left by an earlier run
    if (local.isEmpty())
        return;
    const QString path = socketPathFor(local);
    if (path.isEmpty()) {
        qWarning("Message port name \"%s\" not registered: no usable folder or not a file name",
                 qPrintable(local));
        return;
    }
    runOnReceiveThread([this, path] {
        auto server = std::make_unique<MessagePortServer>(
            path, [this](const QVariantList &message) { didReceiveDataFromOtherProcess(message); });
        const Result<bool> listening = server->listen();
        if (!listening) {
            qWarning("Message port not registered: %s", qPrintable(listening.error()));
            return;
        }
        mServer = server.release();
    });
}

void MessageSendingModule::stopServing()
{
    runOnReceiveThread([this] {
        if (!mServer)
            return;
        mServer->close();
        // From inside a delivery the server is still on the stack: let the event loop delete it.
        if (QThread::currentThread() == &mReceiveThread && QThread::currentThread()->loopLevel() > 0)
            mServer->deleteLater();
        else
            delete mServer;
        mServer = nullptr;
    });
}

void MessageSendingModule::closeConnection(const QString &name)
{
    if (!name.isEmpty() && name == getLocalHost())
        stopServing();
    const QString path = socketPathFor(name);
    if (path.isEmpty())
        return;
    // Only a socket nobody answers on is a stale name; a live process keeps its own, and
    // anything else in the way is left for the registration to report.
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && !MessagePortServer::isAnswered(path))
        ::unlink(native.constData());
}

void MessageSendingModule::closeIPCConnection()
{
    if (mReceiving)
        stopServing();
}

bool MessageSendingModule::applicationShouldTerminate()
{
    if (!mReceiving)
        return true;
    stopServing();
    return false;
}

void MessageSendingModule::didReceiveDataFromOtherProcess(const QVariantList &message)
{
    if (MessageSendingModuleDelegate *delegate = mDelegate.load())
        delegate->didReceiveIPCMessage(message);
}

Result<QByteArray> MessageSendingModule::frameFor(const QVariant &payload, int type) const
{
    if (payload.isNull())
        return Result<QByteArray>::failure(QStringLiteral("no payload"));
    return MessageFrame::encode({payload, QString::number(type), getLocalHost(), getRemoteHost()});
}

void MessageSendingModule::sendIPCMessage(const QVariant &payload, int type, bool runInThread)
{
    Result<QByteArray> frame = frameFor(payload, type);
    const QString path = socketPathFor(getRemoteHost());
    if (!frame || path.isEmpty()) {
        qWarning("Message of type %d not sent: %s", type,
                 frame ? "no peer name to send to" : qPrintable(frame.error()));
        return;
    }
    const auto report = [type](const Result<bool> &sent) {
        if (!sent)
            qWarning("Message of type %d dropped: %s", type, qPrintable(sent.error()));
    };
    if (runInThread) {
        // Owns everything it uses, so it may outlive the module.
        std::thread([path, bytes = frame.value(), timeout = mTimeoutMs, report] {
            MessagePortClient client(timeout);
            report(client.send(path, bytes));
        }).detach();
        return;
    }
    mSendQueue.async([this, path, bytes = frame.value(), report] {
        if (!mClosing)
            report(mClient.send(path, bytes));
    });
}
