#include "common/network/SendOnce.h"

#include "common/network/ProxyController.h"

namespace SendOnce {

std::optional<QByteArray> send(const URLRequest &request, URLConnection::Flavour flavour, URLError *error,
                               URLResponse *response)
{
    URLConnection connection(request, flavour);
    connection.setShouldRetry(false);
    if (const auto credentials = ProxyController::wrapperCredentials())
        connection.SetUserName(credentials->userName, credentials->password);
    URLResponse answer;
    URLError failure;
    const std::optional<QByteArray> data = connection.sendSynchronousRequest(request, &answer, &failure);
    if (error)
        *error = failure;
    if (response)
        *response = answer;
    if (!data || data->isEmpty())
        return std::nullopt;
    return data;
}

} // namespace SendOnce
