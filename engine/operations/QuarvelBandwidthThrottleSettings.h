#pragma once

#include <QString>

// The bandwidth-throttle setting that applies to an account now: from the engine preferences
// ("DeamonPreferencePath"; the account's own entry when there is one), the idle or busy value while
// throttling is enabled (by the idle marker "SystemIdleStateFilePath"), the plain value otherwise.
class QuarvelBandwidthThrottleSettings {
public:
    QuarvelBandwidthThrottleSettings() = delete;

    // "BandwidthThrottleForIdleKey", "BandwidthThrottleAutoPauseKey" or "BandwidthThrottleKey".
    static QString currentKey(const QString &user);
    // The value under that key as text; "100" when missing.
    static QString currentValue(const QString &user);
};
