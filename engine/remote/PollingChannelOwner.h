#pragma once

#include <QString>

// What a console page's polling channels need of the session that opened them.
class PollingChannelOwner {
public:
    virtual ~PollingChannelOwner() = default;
    // The session's current server-time token.
    virtual QString pollingServerTime() const = 0;
    // A console item sent on the request channel (decoded text): applied to the local files.
    virtual void parsePolledData(const QString &text) = 0;
    // A console command sent on the command channel (decoded text): executed; the answer's text,
    // empty when there is none.
    virtual QString parsePolledCommand(const QString &text) = 0;
};
