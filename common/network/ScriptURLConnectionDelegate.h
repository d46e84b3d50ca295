#pragma once

#include "common/network/URLError.h"

#include <QByteArray>

class ScriptURLConnection;

// What a ScriptURLConnection tells its delegate: exactly one of the two, once per send.
// Both are optional; the defaults do nothing.
class ScriptURLConnectionDelegate {
public:
    virtual ~ScriptURLConnectionDelegate() = default;
    // The body of the final answer, whatever its status (the wrapper's response() has it).
    virtual void ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection)
    {
        Q_UNUSED(data);
        Q_UNUSED(connection);
    }
    virtual void connectionFailedWithError(const URLError &error, ScriptURLConnection *connection)
    {
        Q_UNUSED(error);
        Q_UNUSED(connection);
    }
};
