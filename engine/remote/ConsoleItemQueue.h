#pragma once

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <functional>

// The first-in first-out queue of what a console session tells the console about its profile:
// backup sets, settings, schedules, cleanup settings, logs and the account status, each an item
// {"type", "data"}. Producers add from any thread; one drain runs at a time per session and the
// others wait for it. A drain that fails leaves the items it did not take for the next one.
class ConsoleItemQueue {
public:
    struct Item {
        QString type;
        QVariant data;
    };
    // Hands one item on; false stops the drain (the item is lost, the rest stay queued).
    using Sink = std::function<bool(const Item &item)>;

    void enqueue(const QString &type, const QVariant &data);
    // Takes items from the front until the queue is empty or the sink fails; true when emptied.
    bool drain(const Sink &sink);
    int size() const;

    // The polling-flow channel of an item type ("" for a type that has no channel, such as the
    // size details, which the polling drain drops). `account` goes in as the console spells account names.
    static QString pollingChannel(const QString &type, const QString &account, const QString &machineId,
                                  const QString &profile);

    // Within the 10 s before `now` (a date later than `now` is not).
    static bool isWithinLast10Secs(const QDateTime &date, const QDateTime &now = QDateTime::currentDateTime());
    // Whether a record of date `to` is taken by a log request whose cut-off is `from`: the one rule
    // of the log list and the console's "last N days" request.
    static bool shouldfetchLogsFrom(const QDateTime &from, const QDateTime &to) { return from <= to; }

private:
    mutable QMutex mItemsLock;
    QMutex mDrainLock;
    QList<Item> mItems;
};
