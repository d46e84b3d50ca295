#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// The files the sync helper stand-in reads and writes: the sync details (pause flag, quota), the
// selective-sync file it applies to the sync folder, and the request files it leaves for the
// monitor's web-access and share windows.
class SyncHelperFiles {
public:
    // Quota figures the stand-in reports after a recalculation.
    static constexpr double kUsedQuota = 1536;
    static constexpr double kTotalQuota = 4096;

    explicit SyncHelperFiles(QString detailsPath, QString selectivePath = QString());

    // Whether a sync details file was given (the file side is played only then).
    bool isConfigured() const { return !mDetails.isEmpty(); }
    QVariantMap details() const;
    bool setPaused(bool paused);
    bool writeQuota();
    // Every folder marked "0" is removed from the sync folder; links are removed, never followed,
    // and a path leaving the folder is refused. Returns the folders removed.
    QStringList applySelectiveSync() const;

    // Leaves a request array for the monitor (owner-only, replaced atomically).
    static bool writeRequest(const QString &path, const QVariantList &request);

private:
    bool update(const QVariantMap &values);

    QString mDetails;
    QString mSelective;
};
