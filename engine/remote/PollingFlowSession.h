#pragma once

#include "engine/remote/ConsoleCommandTarget.h"

// What the polling flow needs of its console session besides the command target.
class PollingFlowSession : public ConsoleCommandTarget {
public:
    // The session is switched off from the console or the account.
    virtual bool disableState() const = 0;
    // Asks for a new server-time token; true when one arrived.
    virtual bool resetServerTime() = 0;
    // Queues every current item and sends the queue.
    virtual void initializePersistence() = 0;
    // Queues the log list when the profile's records changed in the last 10 s or there are none.
    virtual void watchForLogChangesInPastHour() = 0;
    // Sends what is queued; `checkStatus`: then checks the account's status.
    virtual void updatePersistentStorage(bool checkStatus) = 0;
    // The computer's current name, taken again at each registration.
    virtual void setMachineName(const QString &name) { (void)name; }
};
