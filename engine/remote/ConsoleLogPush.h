#pragma once

#include "common/platform/NotificationCenter.h"

#include <QString>
#include <QVariantMap>

#include <functional>

// After a backup of a session's account on its profile ("logOperationStatus" with "Type"
// "BackupStatus") the console's pages get the new log list and the store the recent records. This
// keeps the session's observer for as long as the session lives; the session's handler hands the
// work to a pool thread, never the operation's own.
class ConsoleLogPush {
public:
    explicit ConsoleLogPush(std::function<void(const QVariantMap &info)> onStatus);
    ~ConsoleLogPush();
    ConsoleLogPush(const ConsoleLogPush &) = delete;
    ConsoleLogPush &operator=(const ConsoleLogPush &) = delete;

    // Whether a status notice is a finished backup of that account and profile.
    static bool concerns(const QVariantMap &info, const QString &account, const QString &profile);

private:
    NotificationCenter::Token mToken = 0;
};
