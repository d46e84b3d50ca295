#pragma once

#include <QString>
#include <QStringList>

// What a delete run of the transfer engine reports deleted, as the automatic sync and the periodic
// cleanup read its output.
class ParseDeleteOperation {
public:
    ParseDeleteOperation() = delete;

    struct Output {
        // The items reported deleted, as the account names them, in the output's order.
        QStringList deleted;
        // The status of the line that ended the reading (the summary line, or another record);
        // empty when every line was a deleted item.
        QString stopStatus;
    };

    // The output file, one record a line: lines the line parser does not take are skipped; the
    // first record that is not a deleted item ends the reading.
    static Output read(const QString &outputFile);
};
