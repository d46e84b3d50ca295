#pragma once

#include "engine/shell/ClientBindingMessageHandler.h"

#include <functional>
#include <mutex>
#include <utility>

// Shorter waits and a set clock for the handler, and what it remembers of each profile.
class ClientBindingMessageHandlerTestAccess {
public:
    static void setTimings(ClientBindingMessageHandler &handler,
                           const ClientBindingMessageHandler::Timings &timings)
    {
        handler.mTimings = timings;
    }
    // The clock of the automatic sign-in window.
    static void setClock(ClientBindingMessageHandler &handler, std::function<QDateTime()> clock)
    {
        handler.mClock = std::move(clock);
    }
    // "<user>_<profile>" to the time its last automatic sign-in was handled in full.
    static QVariantMap autoLoginDetails(const ClientBindingMessageHandler &handler)
    {
        std::lock_guard lock(handler.mStateMutex);
        return handler.mAutoLoginDetails;
    }
    // "<user>: <profile>" to the "inProgress" value its monitor last reported.
    static QVariantMap incompleteInprogress(const ClientBindingMessageHandler &handler)
    {
        std::lock_guard lock(handler.mStateMutex);
        return handler.mIncompleteInprogress;
    }
};
