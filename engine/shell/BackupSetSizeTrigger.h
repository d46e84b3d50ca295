#pragma once

#include <QDateTime>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QVSizeCalculator;
class ZPSizeCalculationDelegate;

// The trigger of the background size calculations of the console user's online and local backup
// sets, run by the engine's 5-s stop-transfer tick through flag files: empty (nothing to do), an
// account name (asked for) or the name followed by ".progress" (running). A request starts a
// calculation of the items whose size is "--" (every item while the application asks for all), at
// least 5 s after the previous start; an emptied flag stops a running one. At start-up a flag left
// running by an interrupted engine becomes a request again. The sizing itself is the engine's one
// size calculator (the profile user's rights, links never followed), whose delegate writes the size
// files and ends the flag protocol.
class BackupSetSizeTrigger {
public:
    struct Services {
        std::function<QString()> consoleUser;
        // The account the profile signed in with last; empty for none.
        std::function<QString(const QString &profile)> accountOfProfile;
        std::function<QDateTime()> clock;
    };

    explicit BackupSetSizeTrigger(Services services);

    // The engine's trigger, for the application's messages; none before start-up made it.
    static std::shared_ptr<BackupSetSizeTrigger> installed();
    static void setInstalled(const std::shared_ptr<BackupSetSizeTrigger> &trigger);

    void checkForStopTransfer();
    void backupSetDidChange() { step(false); }
    void localBackupSetDidChange() { step(true); }
    void unscheduleSizeCalculation(bool local);
    // Before a set from the web console is saved: no pass of that kind is asked for any more, and
    // a running one ends inside the item it measures (it does not wait for the pass's thread).
    void stopBackgroundSizeCalculator(bool local);
    void reStartSizeCalacualtion(bool local);
    void setShouldCalculateSizeForUIDisplay(bool local, bool all);

    ~BackupSetSizeTrigger();

    bool shouldCalculateSizeForUIDisplay(bool local);
    QVSizeCalculator &calculator(bool local);
    ZPSizeCalculationDelegate &delegate(bool local);
    // The flag file of the console user's set; empty when nobody is signed in at the console.
    QString flagFile(bool local) const;
    // Up to 3 attempts a second apart.
    static bool writeFlag(const QString &path, const QString &text);

private:
    struct Side;
    void step(bool local);
    // Ends a running pass and waits for its thread.
    static void stop(QVSizeCalculator &calculator);
    QString readFlag(const QString &path) const;
    QDateTime now() const;

    Services mServices;
    std::unique_ptr<Side> mOnline;
    std::unique_ptr<Side> mLocal;
    std::optional<QDateTime> mPreviousOnline;
    std::optional<QDateTime> mPreviousLocal;
};
