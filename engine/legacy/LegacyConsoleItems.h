#pragma once

#include <QString>
#include <QVariantMap>

class ConnectedChannels;

// The one-line XML items the older job path queues on the web console's progress channels. Every
// attribute value is XML-escaped, so a file name cannot end the attribute or add elements.
namespace LegacyConsoleItems {

// Operation names are "Backup" or "Restore"; progress types "1" (backup), "3" (restore) and "2"
// (local-drive backup).
QString preparingItem(const QString &opType, const QString &user, const QString &progressType);
QString stopItem(const QString &opType, const QString &user, const QString &progressType);

// The transfer item of one progress record ("filename", "tansferMode", "Remotefilesize",
// "RemoteCumulativeSize", "RemoteTotalSize", "RemoteTransferSpeed", "RemotePercentage",
// "elapsedtime", "estimatedTime"). The user is cut before its first ": ".
QString updateProgressInPresistance(const QVariantMap &progress, const QString &opType, const QString &user,
                                    const QString &progressType);

// "1" full, "2" incremental, "4" sync; empty for any other mode.
QString transferModeCode(const QString &mode);

// Puts the item on every progress channel of the session, each channel's queue emptied first
// when asked.
void queueOnEveryChannel(const ConnectedChannels &session, const QString &item, bool emptyFirst);

} // namespace LegacyConsoleItems
