#pragma once

#include "platform/NotificationCenter.h"

#include <QString>
#include <QVariantMap>

#include <memory>

class ConsoleSession;

// After a backup of the session's account on its profile ("logOperationStatus" with "Type"
// "BackupStatus"), the console's pages get the new log list and the store the recent records. The
// work runs on a pool thread, never on the operation's own.
class ConsoleLogPush {
public:
    explicit ConsoleLogPush(std::weak_ptr<ConsoleSession> session);
    ~ConsoleLogPush();
    ConsoleLogPush(const ConsoleLogPush &) = delete;
    ConsoleLogPush &operator=(const ConsoleLogPush &) = delete;

    // Whether a status notice is a finished backup of that account and profile.
    static bool concerns(const QVariantMap &info, const QString &account, const QString &profile);

private:
    NotificationCenter::Token mToken = 0;
};
