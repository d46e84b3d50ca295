#pragma once

#include "common/network/URLConnection.h"
#include "common/network/URLError.h"
#include "common/network/URLRequest.h"
#include "common/network/URLResponse.h"

#include <QByteArray>

#include <optional>

// Calls that must not go twice (a remote-management call, a mailed code, a reachability check)
// are sent once: no retry, the proxy credentials of the settings file given when a proxy with
// authentication and a stored password are set.
namespace SendOnce {

// The reply's bytes; nothing on a transport failure or an empty reply, with the reason in `error`
// (null when the send went through) and the answer's status in `response`.
std::optional<QByteArray> send(const URLRequest &request, URLConnection::Flavour flavour, URLError *error = nullptr,
                               URLResponse *response = nullptr);

} // namespace SendOnce
