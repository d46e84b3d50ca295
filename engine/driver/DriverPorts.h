#pragma once

#include <QString>

// The rsync daemon ports of the configuration. The table may hold the whole argument
// ("--port=NNNN") rather than the number; the command lines add "--port=" themselves, so the
// value is made bare once, where it is read.
namespace DriverPorts {

// The number alone: one leading "--port=" removed, blanks trimmed.
QString bare(const QString &configured);
// The configuration value of `key` ("DSSLPort", "NonSSLPort") made bare; empty when missing.
QString configured(const QString &key);

} // namespace DriverPorts
