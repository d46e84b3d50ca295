#pragma once

#include <QString>
#include <QStringList>

// What a delete run of the transfer engine answered, as the automatic sync and the periodic
// cleanup read it: the items its output reports deleted, and the items its error text reports
// already gone from the account, which count as deleted too.
class DeleteReplies {
public:
    DeleteReplies() = delete;

    struct Output {
        // The items reported deleted, as the account names them, in the output's order.
        QStringList deleted;
        // The status of the line that ended the reading (the summary line, or another record);
        // empty when every line was a deleted item.
        QString stopStatus;
    };

    // The output file, one record a line: lines the line parser does not take are skipped; the
    // first record that is not a deleted item ends the reading.
    static Output ParseDeleteOperation(const QString &outputFile);
    // "IOERROR [item] ... Reason: No such file or directory" lines: the items between the first
    // "[" and the last "]" before "Reason:". Any other reason, or no brackets, names nothing.
    static QStringList ParseDeleteErrorOperation(const QString &errorText);
};
