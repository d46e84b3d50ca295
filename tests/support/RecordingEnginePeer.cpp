#include "tests/support/RecordingEnginePeer.h"

#include "tests/support/LinkFrame.h"
#include "common/platform/PropertyList.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>

#include <memory>

RecordingEnginePeer::RecordingEnginePeer()
{
    QObject::connect(&mServer, &QTcpServer::newConnection, [this] { accept(); });
}

RecordingEnginePeer::~RecordingEnginePeer()
{
    stop();
}

bool RecordingEnginePeer::start(const QString &portFile, int mode, quint16 port)
{
    if (!mServer.isListening() && !mServer.listen(QHostAddress::LocalHost, port))
        return false;
    QDir().mkpath(QFileInfo(portFile).absolutePath());
    return PropertyList::write(portFile,
                               QVariantMap{{QStringLiteral("port"), qlonglong(mServer.serverPort())}},
                               PropertyList::Format::Xml, nullptr, mode_t(mode));
}

quint16 RecordingEnginePeer::port() const
{
    return mServer.serverPort();
}

void RecordingEnginePeer::stop()
{
    mServer.close();
    drop();
}

void RecordingEnginePeer::accept()
{
    while (QTcpSocket *socket = mServer.nextPendingConnection()) {
        ++mAccepted;
        mSockets.append(socket);
        auto pending = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, pending] {
            pending->append(socket->readAll());
            mFrames.append(LinkFrame::takeWhole(*pending));
        });
    }
}

bool RecordingEnginePeer::hasConnection() const
{
    for (const auto &socket : mSockets)
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            return true;
    return false;
}

QList<QVariantMap> RecordingEnginePeer::framesOfType(const QString &type) const
{
    QList<QVariantMap> found;
    for (const QVariantMap &frame : mFrames)
        if (frame.value(QStringLiteral("type")).toString() == type)
            found.append(frame);
    return found;
}

void RecordingEnginePeer::send(const QString &type, const QVariant &data)
{
    sendBytes(LinkFrame::encode(type, data));
}

void RecordingEnginePeer::sendMessage(const QVariantMap &message)
{
    sendBytes(LinkFrame::encode(QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact)));
}

void RecordingEnginePeer::sendBody(const QByteArray &body)
{
    sendBytes(LinkFrame::encode(body));
}

void RecordingEnginePeer::sendBytes(const QByteArray &bytes)
{
    for (auto it = mSockets.crbegin(); it != mSockets.crend(); ++it) {
        if (*it && (*it)->state() == QAbstractSocket::ConnectedState) {
            (*it)->write(bytes);
            (*it)->flush();
            return;
        }
    }
}

void RecordingEnginePeer::drop()
{
    for (const auto &socket : mSockets) {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
    mSockets.clear();
}

bool RecordingEnginePeer::waitFor(const std::function<bool()> &condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Serve events for a short slice, then look again.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool RecordingEnginePeer::waitForFrames(int count, int milliseconds)
{
    return waitFor([&] { return mFrames.size() >= count; }, milliseconds);
}

bool RecordingEnginePeer::waitForConnections(int count, int milliseconds)
{
    return waitFor([&] { return mAccepted >= count; }, milliseconds);
}

QVariantMap RecordingEnginePeer::queuedAnswer(const Operation &operation, const QString &requestId)
{
    QVariantMap data{{QStringLiteral("requestType"), QStringLiteral("clientCoreOperation")},
                     {QStringLiteral("reason"), QStringLiteral("a backup of the account runs")},
                     {QStringLiteral("profileName"), operation.profile},
                     {QStringLiteral("userName"), operation.user},
                     {QStringLiteral("operationType"), operation.type},
                     {QStringLiteral("actionType"), 0},
                     {QStringLiteral("operationId"), QStringLiteral("the running one")}};
    if (!requestId.isEmpty())
        data.insert(QStringLiteral("requestId"), requestId);
    return data;
}

QVariantMap RecordingEnginePeer::progressMessage(const Operation &operation, int progressType,
                                                 const QVariantMap &operationData)
{
    return {{QStringLiteral("type"), QStringLiteral("operationProgress")},
            {QStringLiteral("operationType"), operation.type},
            {QStringLiteral("operationDetailedType"), operation.detailed},
            {QStringLiteral("operationStartType"), 0},
            {QStringLiteral("userName"), operation.user},
            {QStringLiteral("profileName"), operation.profile},
            {QStringLiteral("progressType"), progressType},
            {QStringLiteral("operationData"), operationData}};
}
