#pragma once

#include <QStringView>

// A record that receives the fields of one parsed engine output line (see ZPSYNCParser).
// The views handed to Data() live only for the length of the call: a record that keeps a
// value copies it. Passing views lets a record skip the keys it does not know without the
// parser allocating a string for each of them.
class DataHandler {
public:
    virtual ~DataHandler();

    // Resets every field to empty; called before each line.
    virtual void ClearData() = 0;
    // Stores the value in the field the key names; unknown keys change nothing.
    virtual void Data(QStringView value, QStringView key) = 0;

protected:
    DataHandler() = default;
    DataHandler(const DataHandler &) = default;
    DataHandler &operator=(const DataHandler &) = default;
};
