#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The vocabulary of the engine argument table: every builder and reader finds the key of an
// argument through its option text ("--port=" -> "MPortArgument"), so a value always lies under
// the key of its own option. The 41 pairs in their fixed order.
class QuarvelEngineArgumentKeys {
public:
    QuarvelEngineArgumentKeys() = delete;

    static const QList<QPair<QString, QString>> &pairs();
    // The key of an option text; a null string for an unknown text.
    static QString keyForArgument(const QString &optionText);
};
