#pragma once

#include <QString>
#include <QVariantMap>

// A list creator's reports to its manager, from the creator's threads.
class QuarvelOperationProcessesFilesCreatorProtocol {
public:
    virtual ~QuarvelOperationProcessesFilesCreatorProtocol() = default;
    virtual void didStartEngineFileCreation() {}
    // {"totalFilesConsidered", "totalFileSizeConsidered"} as unsigned 64-bit numbers; the list's
    // base name ("File" or "Wifi_File").
    virtual void didCreateFileWithIndex(qint64 index, const QVariantMap &cumulativeStatistics,
                                        const QString &fileName) = 0;
    virtual void didEncounterFileErrorFileListCreationWithDetails(const QVariantMap &details)
    {
        (void)details;
    }
    virtual void didCompleteFileListCreationWithDetails(const QVariantMap &details) = 0;
    // The first file small enough for the Wi-Fi device's WebDAV transfer.
    virtual void encounteredLessThan3MBForQuarvelWifiDevice() {}
};
