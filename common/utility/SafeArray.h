#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

// A list shared between a producer of file events and a consumer that takes them all at once.
class SafeArray {
public:
    void pushDataAtEnd(const QString &item);
    // The first element, or a null string when the list is empty.
    QString popDataFromFront();
    // Takes the whole list, leaving it empty; duplicates removed, order not kept.
    QStringList dataArray();

    static QStringList CreateUniqueArray(const QStringList &list);
    static bool CheckArray(const QStringList &list, const QString &text);

private:
    QStringList mList;
    std::mutex mLock;
};
