#pragma once

// The restore view as the search and trash views see it, every call recorded (tests of the
// windowed application's views only: it names the application's interface).
#include "app/restore/VersionViewController.h"
#include "app/search/ResultsRestoreTarget.h"

#include <QStringList>
#include <QVariantMap>

#include <functional>

struct RecordingRestoreTarget : ResultsRestoreTarget {
    bool isRestoreRunning() const override { return running; }
    QString restoreDestination() const override { return destination; }
    void setRestoreDestination(const QString &path) override { destination = path; }
    QString localRestoreSourceVolume() const override { return QStringLiteral("Backup Disk"); }
    void setLocalDiskRestore(bool local) override { calls << QStringLiteral("local=%1").arg(local); }
    void markRestoreOrigin(Origin origin) override
    {
        calls << (origin == Origin::TrashTree ? QStringLiteral("trash tree")
                                              : QStringLiteral("search local=%1").arg(origin == Origin::LocalSearch));
    }
    void startRestoreOperationWithType(int type) override
    {
        calls << QStringLiteral("start %1").arg(type);
        if (whenStarted)
            whenStarted();
    }
    void startVersionRestore(VersionViewController &panel) override
    {
        calls << QStringLiteral("version ") +
                     panel.versionRestoreDetails().value("operationData").toMap().value("versionRestoreFileName").toString();
    }
    void stopRestore() override { calls << QStringLiteral("stop"); }
    void setSourcePopupsEnabled(bool source, bool device) override
    {
        popups << QStringLiteral("source=%1 device=%2").arg(source).arg(device);
    }
    void removeDeletedItem(const QString &path) override { calls << QStringLiteral("removed ") + path; }

    bool running = false;
    QString destination;
    QStringList calls;
    QStringList popups;
    // What the restore view does at once on a start (e.g. ends it when the start is refused).
    std::function<void()> whenStarted;
};
