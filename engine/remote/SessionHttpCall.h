#pragma once

#include "common/network/URLError.h"

#include <QJsonValue>
#include <QString>

#include <optional>

// The console session's one call to the remote-management server of the polling flow: a form POST
// (the body as given, "?" included) with a 100-s limit, sent once through the engine's proxy-aware
// wrapper (verified TLS), the proxy credentials of the settings file given when a proxy with
// authentication and a stored password are set. The reply is read as JSON.
class SessionHttpCall {
public:
    SessionHttpCall() = delete;

    // The reply's object or array; nothing on a transport failure, an empty reply or a reply that is
    // not JSON, with the reason in `error` (a parse failure has the domain "JSON").
    static std::optional<QJsonValue> httpsCall(const QString &url, const QString &body, URLError *error = nullptr);
    // The same POST without the JSON reading: the reply's bytes, nothing on a transport failure or
    // an empty reply. `closeConnection` adds "Connection: close".
    static std::optional<QByteArray> post(const QString &url, const QString &body, URLError *error = nullptr,
                                          bool closeConnection = false);
    // A plain GET with the same limit and proxy handling, its reply read as JSON; failures of
    // either kind give nothing. Kept for the channels, none of which asks today.
    static std::optional<QJsonValue> httpCall(const QString &url);
    // The web-socket flow's name for the same GET.
    static std::optional<QJsonValue> websockHttpCall(const QString &url) { return httpCall(url); }
};
