#include "app/shell/QVSingleInstance.h"

#include "common/platform/MessageFrame.h"
#include "common/platform/MessagePortClient.h"
#include "common/platform/MessagePortServer.h"
#include "common/platform/UserRuntimeFolder.h"

#include <QDeadlineTimer>
#include <QLockFile>
#include <QThread>
#include <QVariantMap>

#include <cstdio>

#include <unistd.h>

namespace {
const QString kLockName = QStringLiteral("Quarvel.lock");
const QString kSocketName = QStringLiteral("Quarvel.instance");
const QString kPort = QStringLiteral("Quarvel");
const QString kArgumentsKey = QStringLiteral("arguments");
// A relaunched application waits this long for the ending one to let the lock go.
constexpr int kRelaunchWaitMs = 15000;
} // namespace

QVSingleInstance::QVSingleInstance(Options options) : mOptions(std::move(options)) {}

QVSingleInstance::~QVSingleInstance()
{
    release();
}

QString QVSingleInstance::relaunchArgument()
{
    return QStringLiteral("--relaunched");
}

QStringList QVSingleInstance::relaunchArguments(const QStringList &arguments)
{
    QStringList out = arguments;
    out.removeAll(relaunchArgument());
    out.prepend(relaunchArgument());
    return out;
}

QVSingleInstance::Outcome QVSingleInstance::claim(const Request &request)
{
    const Result<QString> folder = mOptions.folder.isEmpty() ? UserRuntimeFolder::path()
                                                             : UserRuntimeFolder::checked(mOptions.folder);
    if (!folder) {
        qWarning("Quarvel runs without its one-application guard: %s", qPrintable(folder.error()));
        return Outcome::Unguarded;
    }
    const bool relaunched = request.arguments.contains(relaunchArgument());
    Request asked = request;
    asked.arguments.removeAll(relaunchArgument());

    mLock = std::make_unique<QLockFile>(folder.value() + QLatin1Char('/') + kLockName);
    // Only a dead holder makes the lock stale, never its age: the application runs for days.
    mLock->setStaleLockTime(0);
    if (mLock->tryLock(relaunched ? kRelaunchWaitMs : 0)) {
        mServer = std::make_unique<MessagePortServer>(folder.value() + QLatin1Char('/') + kSocketName,
                                                      [this](const QVariantList &message) { receive(message); });
        const Result<bool> listening = mServer->listen();
        if (!listening)
            qWarning("Later launches of Quarvel cannot reach this one: %s", qPrintable(listening.error()));
        return Outcome::First;
    }
    if (mLock->error() != QLockFile::LockFailedError) {
        qWarning("Quarvel runs without its one-application guard: its lock cannot be taken");
        mLock.reset();
        return Outcome::Unguarded;
    }
    qint64 pid = 0;
    QString host;
    QString application;
    if (mLock->getLockInfo(&pid, &host, &application))
        mHolder = pid;
    mLock.reset();
    return handOver(folder.value() + QLatin1Char('/') + kSocketName, asked) ? Outcome::HandedOver
                                                                          : Outcome::Unanswered;
}

std::optional<int> QVSingleInstance::startOrHandOver(const QStringList &arguments)
{
    if (::geteuid() == 0)
        return std::nullopt;
    switch (claim({arguments})) {
    case Outcome::HandedOver:
        return 0;
    case Outcome::Unanswered:
        std::fprintf(stderr, "%s\n",
                     qPrintable(QStringLiteral("Quarvel runs already (process %1) but does not answer.").arg(holderProcessId())));
        return 1;
    case Outcome::First:
    case Outcome::Unguarded:
        break;
    }
    return std::nullopt;
}

bool QVSingleInstance::handOver(const QString &socketPath, const Request &request)
{
    const QVariantMap payload{{kArgumentsKey, request.arguments}};
    const Result<QByteArray> frame = MessageFrame::encode({payload, QStringLiteral("1"), kPort, kPort});
    if (!frame)
        return false;
    // The first application may still be on its way to serving its socket.
    const QDeadlineTimer deadline(mOptions.handOverTimeoutMs);
    MessagePortClient client(qMax(1, mOptions.handOverTimeoutMs));
    for (;;) {
        if (client.send(socketPath, frame.value()))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
}

void QVSingleInstance::receive(const QVariantList &message)
{
    const QVariantMap payload = message.value(0).toMap();
    Request request;
    request.arguments = payload.value(kArgumentsKey).toStringList();
    if (mHandler)
        mHandler(request);
}

void QVSingleInstance::release()
{
    mServer.reset();
    if (mLock)
        mLock->unlock();
    mLock.reset();
}
