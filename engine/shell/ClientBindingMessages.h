#pragma once

#include "engine/foundation/LocalMessageSocket.h"

#include <QVariantMap>

#include <memory>

// The binding and sign-in messages of the windowed application and the monitor. The message
// server has already checked that the connection may act for the profile the data names.
class ClientBindingMessages {
public:
    virtual ~ClientBindingMessages() = default;
    // "PingMessage": binds the connection as the windowed application of "profileName".
    virtual void handlePingMessage(const QVariantMap &data,
                                   const std::shared_ptr<LocalMessageSocket> &connection) = 0;
    // "PingFromMonitor": binds the connection as the monitor of "profileName".
    virtual void handlePingFromMonitor(const QVariantMap &data,
                                       const std::shared_ptr<LocalMessageSocket> &connection) = 0;
    virtual void handleLogout(const QVariantMap &data) = 0;
    virtual void handleAutoLogin(const QVariantMap &data) = 0;
    virtual void handleNormalLogin(const QVariantMap &data) = 0;
};
