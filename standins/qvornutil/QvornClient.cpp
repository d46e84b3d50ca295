#include "QvornClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

QvornClient::QvornClient(quint16 port, QList<QSslCertificate> authorities, int timeoutSeconds,
                         std::function<bool()> cancelCheck)
    : mPort(port), mAuthorities(std::move(authorities)), mTimeoutSeconds(timeoutSeconds),
      mCancelCheck(std::move(cancelCheck))
{
    mManager.setProxy(QNetworkProxy::NoProxy);
}

QString QvornClient::defaultTrustDir()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/standins/trust"));
}

QList<QSslCertificate> QvornClient::loadAuthorities(const QString &trustDir)
{
    QList<QSslCertificate> certificates;
    const QDir dir(trustDir);
    for (const QString &name : dir.entryList({QStringLiteral("*.pem")}, QDir::Files, QDir::Name))
        certificates += QSslCertificate::fromPath(dir.filePath(name));
    return certificates;
}

QvornClient::Reply QvornClient::get(const QString &path, const Query &query)
{
    return send("GET", path, query, {}, {});
}

QvornClient::Reply QvornClient::post(const QString &path, const Query &query, const QByteArray &body,
                                     const QByteArray &contentType)
{
    return send("POST", path, query, body, contentType);
}

QvornClient::Reply QvornClient::send(const QByteArray &method, const QString &path, const Query &query,
                                     const QByteArray &body, const QByteArray &contentType)
{
    QByteArray target = QUrl::toPercentEncoding(path, "/");
    for (qsizetype i = 0; i < query.size(); ++i) {
        target += (i == 0 ? '?' : '&') + QUrl::toPercentEncoding(query.at(i).first) + '=' +
                  QUrl::toPercentEncoding(query.at(i).second);
    }
    const QUrl url =
        QUrl::fromEncoded("https://127.0.0.1:" + QByteArray::number(mPort) + target, QUrl::StrictMode);
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(mAuthorities);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    if (!mToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + mToken.toLatin1());
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QNetworkReply *reply = mManager.sendCustomRequest(request, method, body);
    Reply result;
    QEventLoop loop;
    QElapsedTimer idle;
    idle.start();
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&idle]() { idle.restart(); });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, [&idle]() { idle.restart(); });
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&]() {
        if (mCancelCheck && mCancelCheck()) {
            result.cancelled = true;
            reply->abort();
        } else if (mTimeoutSeconds > 0 && idle.elapsed() >= qint64(mTimeoutSeconds) * 1000) {
            result.timedOut = true;
            reply->abort();
        }
    });
    tick.start(50);
    if (!reply->isFinished())
        loop.exec();
    tick.stop();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    if (!result.timedOut && !result.cancelled) {
        result.networkError = reply->error();
        result.networkErrorText = reply->errorString();
    }
    if (reply->header(QNetworkRequest::ContentTypeHeader)
            .toString()
            .startsWith(QLatin1String("application/json")))
        result.json = QJsonDocument::fromJson(result.body).object().toVariantMap();
    // An HTTP error status is an answer, not a broken connection.
    if (result.status >= 400)
        result.networkError = QNetworkReply::NoError;
    reply->deleteLater();
    return result;
}
