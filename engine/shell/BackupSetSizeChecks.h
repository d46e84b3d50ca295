#pragma once

#include <memory>

class ZazivurAvevezController;
class QVSizeCalculator;
class ZPSizeCalculationDelegate;

// The background size calculators of the online and the local set of the engine's account in the
// console profile, driven by the account's flag files from the 5-second check: a flag holding the
// account name asks for the sizes still unknown ("--") in the size file (all of them while the
// windowed application waits for a display), at most once every 5 seconds; a running pass is
// stopped first and the flag says "<account>.progress" while the new one runs.
class BackupSetSizeChecks {
public:
    explicit BackupSetSizeChecks(ZazivurAvevezController &controller);
    ~BackupSetSizeChecks();

    // One look at both flag files.
    void check();
    QVSizeCalculator &calculator(bool local);
    ZPSizeCalculationDelegate &delegate(bool local);

    // Whether the next passes of a set size every item (the windowed application waits for a
    // display) or only those still unknown; the delegate turns it off at the end of a pass.
    void setShouldCalculateSizeForUIDisplay(bool local, bool all);

    // Adds the check to the engine's 5-second stop-transfer timer.
    static std::shared_ptr<BackupSetSizeChecks> install(ZazivurAvevezController &controller);
    // The checks the engine installed, for the application's requests; none before start-up.
    static std::shared_ptr<BackupSetSizeChecks> installed();

private:
    struct Side;
    void check(Side &side);

    ZazivurAvevezController &mController;
    std::unique_ptr<Side> mOnline;
    std::unique_ptr<Side> mLocal;
};
