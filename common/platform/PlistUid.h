#pragma once

#include <QMetaType>
#include <QtGlobal>

// A keyed-archive object reference ("CF$UID") as it appears inside a property list.
struct PlistUid {
    quint64 value = 0;
    bool operator==(const PlistUid &o) const { return value == o.value; }
};
Q_DECLARE_METATYPE(PlistUid)
