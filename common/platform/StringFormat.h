#pragma once

#include <QString>
#include <QVariantList>

// printf-style formatting of the configuration table's formats and the loggers' typed writers.
class StringFormat {
public:
    StringFormat() = delete;

    // "%@" takes any value; the usual numeric conversions follow printf; a missing value gives
    // "(null)".
    static QString format(const QString &format, const QVariantList &args);
};
