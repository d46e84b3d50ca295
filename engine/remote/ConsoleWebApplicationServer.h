#pragma once

#include "common/network/URLError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The two calls a console session makes to the service's web application server ("AccountWebServerURL"):
// the account's console groups and this computer's public address. Each goes once, with the
// client's User-Agent, a form content type and a 60-s limit, through the engine's proxy-aware
// wrapper, and only when the proxy check lets requests out.
class ConsoleWebApplicationServer {
public:
    ConsoleWebApplicationServer() = delete;

    // The reply's bytes for `path` below the product folder ("/quarvel"); a POST when a body is
    // given, else a GET. Nothing on a refused proxy check, a transport failure or an empty reply.
    // The server's address for `path` ("/quarvel/..."), without a doubled "/".
    static QUrl urlFor(const QString &path);
    static std::optional<QByteArray> call(const QString &path, const std::optional<QByteArray> &body,
                                          URLError *error = nullptr);
    // This computer's public address as the server sees it ("remoteIp"); "" when not to be had.
    static QString publicAddress();
};
