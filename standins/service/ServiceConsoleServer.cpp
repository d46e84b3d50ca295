#include "standins/service/ServiceConsoleServer.h"

#include "standins/service/ServiceConsoleDashboard.h"
#include "standins/service/ServiceConsoleToken.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

constexpr auto kTokenRefused = QWebSocketProtocol::CloseCode(4009);

QVariantMap decodeMessage(const QString &text, bool *ok)
{
    const QByteArray bytes = QByteArray::fromBase64(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    *ok = error.error == QJsonParseError::NoError && document.isObject();
    return document.object().toVariantMap();
}

QString header(const QWebSocket *socket, const char *name)
{
    return QString::fromUtf8(socket->request().rawHeader(name));
}

// The browser record of a console page, as the console lists its browsers.
QVariantList pageBrowser()
{
    return {QVariantMap{{QStringLiteral("gid"), QStringLiteral("gid_web")}, {QStringLiteral("bid"), QStringLiteral("page")}}};
}

QString readSecret(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).trimmed();
}

} // namespace

ServiceConsoleServer::ServiceConsoleServer(QString storeDir, QSslConfiguration tls, QObject *parent)
    : QObject(parent), mStoreDir(std::move(storeDir)),
      mServer(new QWebSocketServer(QStringLiteral("standin-console"), QWebSocketServer::SecureMode, this))
{
    mServer->setSslConfiguration(tls);
    connect(mServer, &QWebSocketServer::newConnection, this, &ServiceConsoleServer::accept);
}

ServiceConsoleServer::~ServiceConsoleServer()
{
    mServer->close();
}

QString ServiceConsoleServer::secretPath(const QString &storeDir)
{
    return storeDir + QStringLiteral("/console/secret");
}

bool ServiceConsoleServer::listen(quint16 port, QString *error)
{
    QDir().mkpath(mStoreDir + QStringLiteral("/console"));
    const QString secret = secretPath(mStoreDir);
    if (!QFile::exists(secret)) {
        QSaveFile file(secret);
        const quint64 a = QRandomGenerator::system()->generate64();
        const quint64 b = QRandomGenerator::system()->generate64();
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QByteArray::number(a, 16) + QByteArray::number(b, 16)) < 0 || !file.commit()) {
            if (error)
                *error = QStringLiteral("cannot write the console secret");
            return false;
        }
        QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner);
    }
    if (!mServer->listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error = mServer->errorString();
        return false;
    }
    return true;
}

quint16 ServiceConsoleServer::port() const
{
    return mServer->serverPort();
}

void ServiceConsoleServer::accept()
{
    while (QWebSocket *socket = mServer->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { forget(socket); });
        const QString path = socket->requestUrl().path();
        if (path.startsWith(QLatin1String("/ws/vornnotify/")))
            acceptSession(socket);
        else if (path.startsWith(QLatin1String("/ws/vornnotifydb/")))
            acceptStore(socket);
        else if (path == QLatin1String("/console"))
            acceptPage(socket);
        else
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
    }
}

void ServiceConsoleServer::acceptSession(QWebSocket *socket)
{
    Session session;
    session.socket = socket;
    session.cname = header(socket, "cname");
    session.pname = header(socket, "pname");
    const auto token = ServiceConsoleToken::decode(header(socket, "st"));
    session.tokenTime = token.value_or(0);
    QVariantMap headers;
    for (const char *name : {"client", "cname", "pname", "aname", "mid", "anameb64", "cnameb64"})
        if (socket->request().hasRawHeader(name))
            headers.insert(QLatin1String(name), header(socket, name));
    headers.insert(QStringLiteral("st"), socket->request().hasRawHeader("st"));
    journal(QStringLiteral("connections.jsonl"), {{QStringLiteral("path"), socket->requestUrl().path()},
                                                  {QStringLiteral("headers"), headers},
                                                  {QStringLiteral("origin"), socket->origin()},
                                                  {QStringLiteral("tokenTime"), session.tokenTime}});
    // A computer that took over this one's bucket sends one adopt request on this path, without
    // the client identifier: it is answered like a store request.
    if (!socket->request().hasRawHeader("client") && socket->request().hasRawHeader("mid") &&
        token && *token >= mRevokedBefore) {
        const QString account = header(socket, "cname");
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket, account](const QString &text) { storeMessage(socket, account, text); });
        sendObject(socket, {{QStringLiteral("channeltype"), QStringLiteral("timeout")},
                            {QStringLiteral("content"), QString::number(mTimeoutSeconds)}});
        return;
    }
    if (header(socket, "client") != ServiceConsoleToken::clientIdentifier()) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown client"));
        return;
    }
    if (!token || *token < mRevokedBefore) {
        socket->close(kTokenRefused, QStringLiteral("server time refused"));
        return;
    }
    mSessions.append(session);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { sessionMessage(socket, text); });
    sendObject(socket, {{QStringLiteral("bid"), QString()},
                        {QStringLiteral("channeltype"), QStringLiteral("timeout")},
                        {QStringLiteral("content"), QString::number(mTimeoutSeconds)}});
    // A page already waiting for this computer sees it arrive.
    for (Page &page : mPages) {
        if (page.attaching && !page.computer && findComputer(page.cname, page.pname) == socket) {
            page.computer = socket;
            sendObject(socket, {{QStringLiteral("bid"), QStringLiteral("page")},
                                {QStringLiteral("channeltype"), QStringLiteral("connected")},
                                {QStringLiteral("content"), pageBrowser()}});
            page.socket->sendTextMessage(QString::fromUtf8(
                QJsonDocument(QJsonObject{{QStringLiteral("status"), QStringLiteral("attached")}})
                    .toJson(QJsonDocument::Compact)));
        }
    }
}

void ServiceConsoleServer::sessionMessage(QWebSocket *socket, const QString &text)
{
    bool ok = false;
    const QVariantMap object = decodeMessage(text, &ok);
    QVariantMap entry{{QStringLiteral("valid"), ok}};
    for (const Session &s : mSessions) {
        if (s.socket == socket) {
            entry.insert(QStringLiteral("cname"), s.cname);
            entry.insert(QStringLiteral("pname"), s.pname);
        }
    }
    entry.insert(QStringLiteral("message"), ok ? QVariant(object) : QVariant(text));
    journal(QStringLiteral("pushed.jsonl"), entry);
    for (const Page &page : mPages)
        if (page.computer == socket)
            page.socket->sendTextMessage(QString::fromUtf8(
                QJsonDocument(QJsonObject{{QStringLiteral("pushed"), QJsonValue::fromVariant(entry)}})
                    .toJson(QJsonDocument::Compact)));
}

void ServiceConsoleServer::acceptStore(QWebSocket *socket)
{
    const QStringList segments = socket->requestUrl().path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The path as asked: whose account's store a computer names, in the case it gave.
    journal(QStringLiteral("store-connections.jsonl"), {{QStringLiteral("path"), socket->requestUrl().path()}});
    const QString account = ServiceConsoleToken::decodeSegment(segments.value(2)).toLower();
    const auto token = ServiceConsoleToken::decode(header(socket, "st"));
    if (account.isEmpty() || account.contains(QLatin1Char('/')) || account.startsWith(QLatin1Char('.'))) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("bad account"));
        return;
    }
    if (!token || *token < mRevokedBefore) {
        socket->close(kTokenRefused, QStringLiteral("server time refused"));
        return;
    }
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket, account](const QString &text) { storeMessage(socket, account, text); });
    sendObject(socket, {{QStringLiteral("channeltype"), QStringLiteral("timeout")},
                        {QStringLiteral("content"), QString::number(mTimeoutSeconds)}});
}

void ServiceConsoleServer::storeMessage(QWebSocket *socket, const QString &account, const QString &text)
{
    bool ok = false;
    const QVariantMap request = decodeMessage(text, &ok);
    const QString kind = request.value(QStringLiteral("channeltype")).toString();
    journal(QStringLiteral("store-requests.jsonl"), {{QStringLiteral("account"), account},
                                                     {QStringLiteral("request"), request},
                                                     {QStringLiteral("valid"), ok}});
    const QString table = request.value(QStringLiteral("table")).toString();
    const bool plainTable = !table.isEmpty() && !table.contains(QLatin1Char('/')) && !table.startsWith(QLatin1Char('.'));
    const QString folder = mStoreDir + QStringLiteral("/console/db/") + account;
    const QString path = folder + QLatin1Char('/') + table + QStringLiteral(".json");
    QVariantMap reply{{QStringLiteral("channeltype"), kind}, {QStringLiteral("status"), QStringLiteral("success")}};
    if (!ok) {
        reply.insert(QStringLiteral("status"), QStringLiteral("failure"));
    } else if (kind == QLatin1String("insert") && plainTable) {
        QFile in(path);
        QJsonArray rows;
        if (in.open(QIODevice::ReadOnly))
            rows = QJsonDocument::fromJson(in.readAll()).array();
        in.close();
        for (const QVariant &row : request.value(QStringLiteral("content")).toList()) {
            QVariantMap stored = row.toMap();
            for (const char *key : {"cname", "aname", "pname", "mid"})
                stored.insert(QLatin1String(key), request.value(QLatin1String(key)));
            rows.append(QJsonObject::fromVariantMap(stored));
            if (table == QLatin1String("userinformation"))
                ServiceConsoleDashboard::record(mStoreDir, account, stored);
        }
        QDir().mkpath(folder);
        QSaveFile out(path);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(QJsonDocument(rows).toJson());
            out.commit();
        }
    } else if (kind == QLatin1String("read") && table == QLatin1String("all")) {
        // Everything the store keeps of one computer, by table (the adoption pull).
        reply.insert(QStringLiteral("content"), ServiceConsoleDashboard::computerTables(folder, request));
        reply.insert(QStringLiteral("operation"), request.value(QStringLiteral("operation")));
    } else if (kind == QLatin1String("read") && plainTable) {
        QFile in(path);
        QJsonArray rows;
        if (in.open(QIODevice::ReadOnly))
            rows = QJsonDocument::fromJson(in.readAll()).array();
        QVariantList matching;
        for (const QJsonValue &row : rows) {
            const QVariantMap map = row.toObject().toVariantMap();
            if (map.value(QStringLiteral("pname")) == request.value(QStringLiteral("pname")) &&
                map.value(QStringLiteral("mid")) == request.value(QStringLiteral("mid")))
                matching.append(map);
        }
        reply.insert(QStringLiteral("content"), matching);
        reply.insert(QStringLiteral("operation"), request.value(QStringLiteral("operation")));
    } else if (kind == QLatin1String("adopt")) {
        QVariantMap adoption{{QStringLiteral("account"), account}};
        for (const char *name : {"cname", "pname", "aname", "mid"})
            adoption.insert(QLatin1String(name), header(socket, name));
        adoption.insert(QStringLiteral("content"), request.value(QStringLiteral("content")));
        journal(QStringLiteral("adoptions.jsonl"), adoption);
    } else {
        reply.insert(QStringLiteral("status"), QStringLiteral("failure"));
    }
    sendObject(socket, reply);
    socket->close(QWebSocketProtocol::CloseCodeNormal);
}

void ServiceConsoleServer::acceptPage(QWebSocket *socket)
{
    const QString secret = readSecret(secretPath(mStoreDir));
    if (secret.isEmpty() || header(socket, "console-secret") != secret) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("not a console"));
        return;
    }
    mPages.append({socket, nullptr, false, {}, {}});
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { pageMessage(socket, text); });
}

void ServiceConsoleServer::pageMessage(QWebSocket *socket, const QString &text)
{
    const QVariantMap control = QJsonDocument::fromJson(text.toUtf8()).object().toVariantMap();
    const QString what = control.value(QStringLiteral("control")).toString();
    Page *page = nullptr;
    for (Page &p : mPages)
        if (p.socket == socket)
            page = &p;
    if (!page)
        return;
    const auto answer = [socket](const QString &status) {
        socket->sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("status"), status}}).toJson(QJsonDocument::Compact)));
    };
    if (what == QLatin1String("attach")) {
        page->attaching = true;
        page->cname = control.value(QStringLiteral("cname")).toString();
        page->pname = control.value(QStringLiteral("pname")).toString();
        page->computer = findComputer(control.value(QStringLiteral("cname")).toString(),
                                      control.value(QStringLiteral("pname")).toString());
        if (page->computer)
            sendObject(page->computer, {{QStringLiteral("bid"), QStringLiteral("page")},
                                        {QStringLiteral("channeltype"), QStringLiteral("connected")},
                                {QStringLiteral("content"), pageBrowser()}});
        answer(page->computer ? QStringLiteral("attached") : QStringLiteral("no computer"));
    } else if (what == QLatin1String("send")) {
        if (!page->computer) {
            answer(QStringLiteral("no computer"));
            return;
        }
        QVariantMap message = control.value(QStringLiteral("message")).toMap();
        if (!message.contains(QStringLiteral("bid")))
            message.insert(QStringLiteral("bid"), QStringLiteral("page"));
        sendObject(page->computer, message);
        answer(QStringLiteral("sent"));
    } else if (what == QLatin1String("revoke")) {
        mRevokedBefore = QDateTime::currentSecsSinceEpoch();
        const QList<Session> sessions = mSessions;
        for (const Session &s : sessions)
            if (s.tokenTime < mRevokedBefore)
                s.socket->close(kTokenRefused, QStringLiteral("server time refused"));
        answer(QStringLiteral("revoked"));
    } else if (what == QLatin1String("drop")) {
        const QList<Session> sessions = mSessions;
        for (const Session &s : sessions)
            s.socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("dropped"));
        answer(QStringLiteral("dropped"));
    } else {
        answer(QStringLiteral("unknown control"));
    }
}

QWebSocket *ServiceConsoleServer::findComputer(const QString &cname, const QString &pname) const
{
    for (auto it = mSessions.crbegin(); it != mSessions.crend(); ++it)
        if ((cname.isEmpty() || it->cname == cname.toLower()) && (pname.isEmpty() || it->pname == pname))
            return it->socket;
    return nullptr;
}

void ServiceConsoleServer::forget(QWebSocket *socket)
{
    for (qsizetype i = mSessions.size() - 1; i >= 0; --i)
        if (mSessions.at(i).socket == socket)
            mSessions.removeAt(i);
    for (qsizetype i = mPages.size() - 1; i >= 0; --i) {
        if (mPages.at(i).socket == socket) {
            if (QWebSocket *computer = mPages.at(i).computer)
                sendObject(computer, {{QStringLiteral("bid"), QStringLiteral("page")},
                                      {QStringLiteral("channeltype"), QStringLiteral("closed")},
                                      {QStringLiteral("content"), pageBrowser()}});
            mPages.removeAt(i);
        } else if (mPages.at(i).computer == socket) {
            mPages[i].computer = nullptr;
        }
    }
    socket->deleteLater();
}

void ServiceConsoleServer::sendObject(QWebSocket *socket, const QVariantMap &object)
{
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Compact);
    socket->sendTextMessage(QString::fromLatin1(json.toBase64()));
}

void ServiceConsoleServer::journal(const QString &name, const QVariantMap &entry) const
{
    QFile file(mStoreDir + QStringLiteral("/console/") + name);
    if (!file.open(QIODevice::Append))
        return;
    file.write(QJsonDocument(QJsonObject::fromVariantMap(entry)).toJson(QJsonDocument::Compact) + '\n');
}
