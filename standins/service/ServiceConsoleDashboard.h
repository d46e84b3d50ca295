#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// The console's dashboard of the stand-in: each computer's latest dashboard record (a
// "userinformation" row that carries the account status "at"), kept in
// "<store>/console/dashboard.json" under "<account>/<profile>/<machine>", with its base64 alert
// list read into "alerts" (the error codes) for whoever checks what the console would show.
class ServiceConsoleDashboard {
public:
    ServiceConsoleDashboard() = delete;

    static QString path(const QString &storeDir);
    // Keeps the row when it is a dashboard record; other rows are left alone.
    static void record(const QString &storeDir, const QString &account, const QVariantMap &row);
    // The rows of one computer ("pname" and "mid" of the request) in the account's store folder,
    // by table: "backupset", "settings", "scheduler", "config"; [{"output": "db record not
    // found"}] when no table holds one.
    static QVariant computerTables(const QString &accountFolder, const QVariantMap &request);
    // The record of one computer; empty when there is none.
    static QVariantMap read(const QString &storeDir, const QString &account, const QString &profile,
                            const QString &machine);
};
