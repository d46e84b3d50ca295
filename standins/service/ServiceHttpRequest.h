#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrlQuery>

// One parsed HTTP/1.1 request. Header names are kept in lower case.
struct ServiceHttpRequest {
    QByteArray method;
    QString path; // decoded path without the query
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
    // The common name of the certificate the client presented, when it presented one. It is
    // recorded, not trusted: the service only asks for it.
    QString clientCertificate;

    QString queryValue(const QString &key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    bool keepAlive() const;
};

// What the server sends back. Besides an ordinary answer a fault can make the server drop the
// connection without a word or hold it open and never answer.
struct ServiceHttpResponse {
    enum class Action { Send, Drop, Hold };
    Action action = Action::Send;
    int status = 200;
    QByteArray contentType = "application/json";
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
    // Further bytes of the body, sent after `body` as they are: a reply made of many files' contents
    // is not joined into one buffer first.
    QList<QByteArray> bodyParts;

    static ServiceHttpResponse json(int status, const QVariantMap &object);
    static ServiceHttpResponse jsonObject(int status, const QJsonObject &object);
    static ServiceHttpResponse error(int status, const QString &text, const QString &kind);
    QByteArray serialize(bool keepAlive) const;
    // The same bytes in the pieces they are kept in.
    QList<QByteArray> wireParts(bool keepAlive) const;
};
