#pragma once

#include "engine/driver/DriverErrorClassifier.h"

#include <QString>

class DriverState;

// What the driver makes of the error file of a checksum check or a link run of its dedup flow.
// The text is read like an engine's error text, with the link run's own phrase tables; the run
// belongs to no engine, so a retry outcome is only logged. A final outcome fails every file the
// text names, whatever the account type: the files a link run could not link are not backed up.
// Maintenance and an unknown user are only marked: the flow that ran the link run ends the run.
class DriverLinkRunErrors {
public:
    using Outcome = DriverErrorClassifier::Outcome;
    // handleCancelAccount, encryptionKeyRefused, markNotConsidered and trace are used.
    using Hooks = DriverErrorClassifier::Hooks;

    DriverLinkRunErrors(DriverState &state, Hooks hooks);

    // Reads and classifies the error file at `path` (a missing or empty file is nothing to classify).
    Outcome parseErrorFile(const QString &path);
    // The same for a text already read.
    Outcome classify(const QString &text);

private:
    Outcome classifyVorn(const QString &examined);
    Outcome classifyRsync(const QString &trimmed) const;
    void recordFinal(const QString &working);
    void trace(const QString &line) const;

    DriverState &mState;
    Hooks mHooks;
};
