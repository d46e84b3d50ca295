#pragma once

#include <QString>
#include <QStringList>

// The ordinary comparison with its sign reversed, for descending sorts.
int compareSort(const QString &receiver, const QString &other);
// The text reversed (meant for ASCII text; other text is reversed by UTF-16 unit).
QString ReverseString(const QString &receiver);
