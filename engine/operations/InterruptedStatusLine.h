#pragma once

#include <QString>

// The status line of a run the engine's stop interrupted: written when a stop signal ends the run
// and by the next start for a run an engine left open ("Backup", "Restore", ... as `kind`).
inline QString interruptedStatusLine(const QString &kind)
{
    return QStringLiteral("%1 operation interrupted: the engine stopped while it ran. Start it again to "
                          "complete it.")
        .arg(kind);
}
