#pragma once

#include "common/platform/KeyedArchive.h"
#include "common/platform/PropertyList.h"

#include <QDateTime>
#include <QVariant>

#include <cmath>

namespace fuzzworld {

// Whether a value read back equals the value written: NaN equals NaN, and where the form keeps
// whole seconds only (XML dates), a date may move by less than one second.
inline bool sameValue(const QVariant &a, const QVariant &b, bool wholeSecondDates)
{
    const int type = a.metaType().id();
    if (type != b.metaType().id())
        return false;
    switch (type) {
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        if (x.size() != y.size())
            return false;
        for (auto it = x.cbegin(), jt = y.cbegin(); it != x.cend(); ++it, ++jt)
            if (it.key() != jt.key() || !sameValue(it.value(), jt.value(), wholeSecondDates))
                return false;
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameValue(x.at(i), y.at(i), wholeSecondDates))
                return false;
        return true;
    }
    case QMetaType::Double: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    case QMetaType::QDateTime: {
        const qint64 x = a.toDateTime().toMSecsSinceEpoch();
        const qint64 y = b.toDateTime().toMSecsSinceEpoch();
        return wholeSecondDates ? qAbs(x - y) < 1000 : x == y;
    }
    default:
        break;
    }
    if (a.metaType() == QMetaType::fromType<ArchivedObject>()) {
        const ArchivedObject x = a.value<ArchivedObject>();
        const ArchivedObject y = b.value<ArchivedObject>();
        return x.className == y.className && x.classes == y.classes &&
               sameValue(x.fields, y.fields, wholeSecondDates);
    }
    return a == b;
}

} // namespace fuzzworld
