#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// Propagated policy as the console sends it to the computers of an account or of a group (what a
// parent account or an account holder changed for many computers at once): every value wrapped
// with the time of the change, {"value", "time"}, as JSON text; addressed by "cname" (the account)
// or "grp" (groups; an empty group reaches every computer with a lock item).
class ServiceConsolePolicy {
public:
    struct Request {
        QString user;             // "cname" of settings, schedules and cleanup items
        QString lock;             // a lock string, sent with an empty "grp"
        QStringList settings;     // KEY=VALUE
        QStringList schedules;    // SET:KEY=VALUE, SET "Default BackupSet" or "LocalBackupSet"
        QStringList cleanup;      // KEY=VALUE
        bool admin = false;       // the administrator's items pass the computer's locks
        qint64 time = 0;          // the change time; 0 takes the current time in milliseconds
    };

    // The messages of the request; an error text for a malformed KEY=VALUE.
    static QList<QJsonObject> messages(const Request &request, QString *error);
};
