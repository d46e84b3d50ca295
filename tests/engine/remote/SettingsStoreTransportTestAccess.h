#pragma once

#include "engine/remote/SettingsStoreTransport.h"

#include <chrono>

// The pause between tries and the wait before a later token renewal, shortened.
class SettingsStoreTransportTestAccess {
public:
    static void setPauses(std::chrono::milliseconds retry, std::chrono::milliseconds renewal)
    {
        SettingsStoreTransport::sRetryPause = retry.count();
        SettingsStoreTransport::sRenewalWait = renewal.count();
    }
};
