#pragma once

#include "remote/ConsoleCommandTarget.h"

// What the polling flow needs of its console session besides the command target.
class PollingFlowSession : public ConsoleCommandTarget {
public:
    // The session is switched off from the console or the account.
    virtual bool disableState() const = 0;
    // Asks for a new server-time token; true when one arrived.
    virtual bool resetServerTime() = 0;
    // Queues every current item and sends the queue.
    virtual void initializePersistence() = 0;
    // Sends what is queued.
    virtual void updatePersistentStorage(bool fromPersistence) = 0;
};
