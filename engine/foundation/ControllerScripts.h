#pragma once

#include "engine/foundation/ProxySupportURLConnection.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The engine's one synchronous GET of a service script: the listing rebuild's readiness polls ask
// through it.
namespace ControllerScripts {

// One GET of `address` with the proxy settings applied and a 900 s limit; the body of a 200 answer,
// or nothing for an empty address, a failed request or another status (`error` then says why, when
// given).
inline std::optional<QByteArray> executeAsynchronousScript(const QString &address, QString *error = nullptr)
{
    if (address.isEmpty())
        return std::nullopt;
    URLRequest request{QUrl(address)};
    request.setTimeoutInterval(900);
    ProxySupportURLConnection connection;
    URLResponse response;
    URLError failure;
    auto reply = connection.sendSynchronousRequest(request, &response, &failure);
    // An error page is no answer: a poll reading it would take it for the service's word.
    if (reply && response.statusCode() != 200) {
        if (error)
            *error = QStringLiteral("%1 answered %2").arg(address).arg(response.statusCode());
        return std::nullopt;
    }
    if (!reply && error)
        *error = failure.localizedDescription();
    return reply;
}

} // namespace ControllerScripts
