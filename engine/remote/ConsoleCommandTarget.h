#pragma once

#include <QString>

// What the command dispatch needs of its console session.
class ConsoleCommandTarget {
public:
    virtual ~ConsoleCommandTarget() = default;
    virtual QString userName() const = 0;
    virtual QString profileName() const = 0;
    virtual void sendStringThroughWebSocket(const QString &text) = 0;
    virtual void enableRemoteManage(bool enable) = 0;
};
