#include "standins/service/ServiceConsolePage.h"

#include "standins/service/ServiceConsoleServer.h"
#include "standins/service/ServiceInfo.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QWebSocket>

namespace {

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

int ServiceConsolePage::run(const Request &request, QTextStream &out, QTextStream &err)
{
    const ServiceInfo info = ServiceInfo::read(request.storeDir);
    QFile secretFile(ServiceConsoleServer::secretPath(request.storeDir));
    if (info.consolePort == 0 || !secretFile.open(QIODevice::ReadOnly)) {
        err << "no console service runs over " << request.storeDir << Qt::endl;
        return 1;
    }
    const QByteArray secret = secretFile.readAll().trimmed();
    QList<QJsonObject> messages;
    for (const QString &text : request.messages) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        if (!document.isObject()) {
            err << "a message is not a JSON object: " << text << Qt::endl;
            return 2;
        }
        messages.append(document.object());
    }

    QWebSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(info.caPath));
    socket.setSslConfiguration(tls);
    QNetworkRequest handshake(QUrl(QStringLiteral("wss://127.0.0.1:%1/console").arg(info.consolePort)));
    handshake.setRawHeader("console-secret", secret);

    QEventLoop loop;
    int status = request.until.isEmpty() ? 0 : 3;
    bool attached = false;
    bool opened = false;
    // A computer whose session is still being set up may arrive after the page asked for it: the
    // page waits for it until its time is up.
    bool noComputer = false;
    QObject::connect(&socket, &QWebSocket::connected, &loop, [&] {
        opened = true;
        if (request.revoke)
            socket.sendTextMessage(compact({{QStringLiteral("control"), QStringLiteral("revoke")}}));
        if (request.drop)
            socket.sendTextMessage(compact({{QStringLiteral("control"), QStringLiteral("drop")}}));
        socket.sendTextMessage(compact({{QStringLiteral("control"), QStringLiteral("attach")},
                                        {QStringLiteral("cname"), request.user},
                                        {QStringLiteral("pname"), request.profile}}));
    });
    QObject::connect(&socket, &QWebSocket::disconnected, &loop, [&] {
        if (!attached && messages.size() + int(!request.until.isEmpty()) > 0) {
            err << "the console service closed the page: " << socket.closeReason() << Qt::endl;
            status = 1;
        }
        loop.quit();
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString &text) {
        const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
        if (object.contains(QStringLiteral("status"))) {
            const QString said = object.value(QStringLiteral("status")).toString();
            if (said == QLatin1String("attached") && !attached) {
                attached = true;
                for (const QJsonObject &message : messages)
                    socket.sendTextMessage(compact({{QStringLiteral("control"), QStringLiteral("send")},
                                                    {QStringLiteral("message"), message}}));
            } else if (said == QLatin1String("no computer") && !attached &&
                       (!messages.isEmpty() || !request.until.isEmpty())) {
                noComputer = true;
                err << "waiting for a computer of " << request.user << " " << request.profile << Qt::endl;
            }
            return;
        }
        const QJsonObject pushed = object.value(QStringLiteral("pushed")).toObject();
        out << compact(pushed.value(QStringLiteral("message")).toObject()) << Qt::endl;
        const QString type = pushed.value(QStringLiteral("message")).toObject().value(QStringLiteral("channeltype")).toString();
        if (!request.until.isEmpty() && type == request.until) {
            status = 0;
            loop.quit();
        }
    });
    QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &loop, [&](QAbstractSocket::SocketError) {
        if (opened)
            return;
        err << "cannot reach the console service: " << socket.errorString() << Qt::endl;
        status = 1;
        loop.quit();
    });
    QTimer::singleShot(std::max(1, request.waitSeconds) * 1000, &loop, &QEventLoop::quit);
    socket.open(handshake);
    loop.exec();
    if (noComputer && !attached && status != 1) {
        err << "no computer of " << request.user << " " << request.profile << " is connected" << Qt::endl;
        status = 1;
    }
    socket.close();
    return status;
}
