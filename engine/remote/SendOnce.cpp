#include "remote/SendOnce.h"

#include "network/ProxyController.h"
#include "network/URLResponse.h"

namespace SendOnce {

std::optional<QByteArray> send(const URLRequest &request, URLConnection::Flavour flavour, URLError *error)
{
    URLConnection connection(request, flavour);
    connection.setShouldRetry(false);
    if (const auto credentials = ProxyController::wrapperCredentials())
        connection.SetUserName(credentials->userName, credentials->password);
    URLResponse response;
    URLError failure;
    const std::optional<QByteArray> data = connection.sendSynchronousRequest(request, &response, &failure);
    if (error)
        *error = failure;
    if (!data || data->isEmpty())
        return std::nullopt;
    return data;
}

} // namespace SendOnce
