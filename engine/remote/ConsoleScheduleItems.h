#pragma once

#include "common/foundation/QuarvelScheduleItem.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>

// The console's two scheduler items of an account (record 1 the online set, record 2 the local
// set) against the profile's schedule file, the account's notification details and its cut-off
// file: built from them, and applied to them (a schedule changed, created, or deleted by an empty
// "freq"). Schedule items of type 1 and network-drive items are never touched. Files are written
// with the profile's user's rights.
class ConsoleScheduleItems {
public:
    struct Paths {
        QString schedule;
        QString notificationDetails;
        QString cutOff;
        QString lastSignIn;
        QString onlineReference;
        QString localReference;
    };

    ConsoleScheduleItems(QString profile, QString account);
    static Paths pathsFor(const QString &profile, const QString &account);

    void setClock(std::function<QDateTime()> now) { mNow = std::move(now); }
    const Paths &paths() const { return mPaths; }
    // "<account>: <profile>", the owner text of the account's schedule items.
    QString accountKey() const;

    // The items of the account: XML text (online element, then local) or a list of dictionaries.
    // `backupType` ("online" or "local") picks the default item of an account without schedules.
    QVariant build(const QString &backupType, bool xml) const;
    // The item (or a list whose first element is it).
    void apply(const QVariant &content) const;

private:
    enum class SetKind { None, Online, Local };
    SetKind setKind(const QVariantMap &item) const;
    void applyNotifications(const QVariantMap &item, SetKind kind) const;
    void applyCutOff(const QVariantMap &item, SetKind kind, bool creation) const;
    void create(const QVariantMap &item, SetKind kind) const;
    void change(QuarvelScheduleItem &schedule, const QVariantMap &item) const;
    QVariantMap itemOf(const QuarvelScheduleItem &schedule, const QVariantMap &details, const QVariantMap &cutOff) const;
    bool asUser(const std::function<bool()> &work) const;

    QString mProfile, mAccount;
    Paths mPaths;
    std::function<QDateTime()> mNow = [] { return QDateTime::currentDateTime(); };
};
