#pragma once

#include "common/platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QVariantMap>

namespace zptest {

// Writes an engine pacing file at `path` that sets the installation's pauses to none (five seconds
// before each walk, two after a page of the lists, a second as a transfer engine ends...): the
// pacing tests check those pauses, and elsewhere they only make each run wait. The waits on a
// silent transfer engine keep their defaults, unless `others` sets them.
inline bool writeNoPauses(const QString &path, const QVariantMap &others = {})
{
    QVariantMap pauses = others;
    for (const char *key :
         {"EnumerationStartPause", "PagePause", "EmptyPagePause", "ListPause", "EngineExitSettle", "CompletionPause"})
        pauses.insert(QString::fromLatin1(key), 0);
    return QDir().mkpath(QFileInfo(path).path()) && PropertyList::write(path, pauses);
}

} // namespace zptest
