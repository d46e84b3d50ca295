#pragma once

#include <QString>
#include <QVariant>

// How the original read numbers and flags out of property lists: a number, or a text starting
// with one, converts; anything else reads as 0 or NO. Readers that use these treat a number
// stored as a string of digits the same as the number.
class PlistValue {
public:
    PlistValue() = delete;

    // Whole numbers: a number as it is (reals cut toward 0), a boolean as 0 or 1, a text by its
    // leading white space, optional sign and decimal digits; 0 for anything else.
    static qlonglong intValue(const QVariant &value);
    // A boolean as it is, a number when not 0, a text whose first non-blank character (after
    // a sign and leading zeros) is one of "YyTt1-9"; NO for anything else.
    static bool boolValue(const QVariant &value);
    // A text as it is, a number in decimal; a null string for anything else.
    static QString stringValue(const QVariant &value);
};
