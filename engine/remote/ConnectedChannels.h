#pragma once

// The remote-management channel of one profile.
class ConnectedChannels {
public:
    virtual ~ConnectedChannels() = default;
    // Tells the channel's session to stop; does not wait.
    virtual void setStopOperation(bool stop) = 0;
};
