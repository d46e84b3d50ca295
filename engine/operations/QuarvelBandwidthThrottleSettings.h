#pragma once

#include "engine/foundation/ProfileContext.h"

#include <QString>
#include <QVariantMap>

// The bandwidth-throttle setting that applies to an account now: the account's entry of the
// profile's own engine preferences ("ProfileDaemonPreferencePath", read as the profile's file),
// else the machine-wide engine preferences ("DeamonPreferencePath"; the account's own entry when
// there is one, else the top of the file); the idle or busy value while
// throttling is enabled (by the idle marker "SystemIdleStateFilePath"), the plain value otherwise.
class QuarvelBandwidthThrottleSettings {
public:
    QuarvelBandwidthThrottleSettings() = delete;

    // The account's throttle settings: its entry of the profile's own file, else of the
    // machine-wide file, else that file's top level.
    static QVariantMap settings(const QString &user, const QString &profile = QString());
    // "BandwidthThrottleForIdleKey", "BandwidthThrottleAutoPauseKey" or "BandwidthThrottleKey".
    static QString currentKey(const QString &user, const QString &profile = QString());
    // The value under that key as text; "100" when missing.
    static QString currentValue(const QString &user, const QString &profile = QString());
    // Key and value at once, for a run that knows its profile: the files are read once.
    struct Current {
        QString key;
        QString value;
    };
    static Current current(const QString &user, const ProfileContext &context);

private:
    static Current currentIn(const QVariantMap &settings);
};
