#pragma once

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The account server's daily desktop notification: when the next call is due (the account's stamp
// file, the time of the last call), the call itself and the pictures its reply names. Runs on the
// monitor's fetch thread and keeps no state of its own.
class MonitorNotificationFetch {
public:
    static constexpr qint64 kDaySeconds = 86400;

    // Seconds until the next call is due; 0 when it is due now: no readable stamp, or 24 whole
    // hours or more since it. A stamp in the future counts as a call just made.
    static qint64 secondsUntilDue(const QString &stampPath, const QDateTime &now);
    static bool writeStamp(const QString &stampPath, const QDateTime &now);

    struct Reply {
        bool sent = false;               // the proxy gate let the call go
        bool badAddress = false;         // no https address of the account server to call
        QVariantList items;              // one-entry dictionaries {element: text}, in reply order
        QHash<QString, QImage> pictures; // "LHS_IMG", "Button_IMG" when they loaded
        QStringList trace;
    };
    // Posts the account's name and password to the account server's notification script.
    // Pictures load only from https addresses on the hosts in `pictureHosts`.
    static Reply fetch(const QString &account, const QString &password, const QStringList &pictureHosts);
};
