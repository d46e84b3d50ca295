#pragma once

#include <QString>

// Path comparisons of the file-event filters, in UTF-16 units.
int CompareString(const QString &receiver, const QString &other, int n); // 0 when the first n units agree
bool RPathCompare(const QString &receiver, const QString &other);        // equal, compared from the end
bool CompareInEnd(const QString &receiver, const QString &other);        // receiver ends with other
