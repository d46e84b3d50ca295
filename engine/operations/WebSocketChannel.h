#pragma once

#include <QString>
#include <QVariantMap>

// The web-socket session with the web console.
class WebSocketChannel {
public:
    virtual ~WebSocketChannel() = default;
    // Sends {"bid": "dummy", "channeltype": channel, "content": content} to the connected browsers;
    // dropped, with a remote trace line, when none is connected.
    virtual void pushDataForChannel(const QString &channel, const QVariantMap &content) = 0;
};
