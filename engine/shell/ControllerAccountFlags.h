#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Questions about a signed-in account that the engine answers from files the windowed application
// leaves behind, and the engine's one synchronous GET.
namespace ControllerAccountFlags {

// The "MagicFile" marker: uploads of session logs wait while it exists.
bool isMagicFileExists();
// Whether the server stored under the account's name in the profile's last sign-in details begins
// with "www." (the older kind of server, whose scripts have no "_long" form).
bool isW2Account(const QString &account, const QString &profile);
// One GET of `address` with the proxy settings applied and a 900 s limit; the body, or nothing for
// an empty address or a failed request (`error` then says why, when given).
std::optional<QByteArray> executeAsynchronousScript(const QString &address, QString *error = nullptr);

} // namespace ControllerAccountFlags
