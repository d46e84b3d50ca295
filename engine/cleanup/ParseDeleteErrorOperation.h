#pragma once

#include <QString>
#include <QStringList>

// The items a delete run's error text reports already gone from the account: they count as
// deleted too.
class ParseDeleteErrorOperation {
public:
    ParseDeleteErrorOperation() = delete;

    // "IOERROR [item] ... Reason: No such file or directory" lines: the items between the first
    // "[" and the last "]" before "Reason:". Any other reason, or no brackets, names nothing.
    static QStringList read(const QString &errorText);
};
