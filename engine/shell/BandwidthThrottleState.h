#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

class ZazivurAvevezController;

// The throttle file of the older per-job transfer path: the percentage in force for the account
// (normal, idle or while the user is active, from the engine preference file), kept in the
// throttle file and its copy "QVThrottleB.txt" that the transfer engine reads (for a storage-service
// account the job profile's own, written with that user's rights), the windowed
// applications and monitors told of each change; and, while a scheduled job is paused, the stop
// at the account's cut-off time. The legacy driver calls the writer at a job's start and the
// re-evaluation from its 3-s timer, both on their caller's thread.
//
// Made by the legacy driver for the controller; the cut-off stop is the running job's own. The
// job it works on is the driver's state (its account, kind, pause, key in force and cut-off);
// without a job the account is the controller's signed-in one. The engine has no window: the
// bandwidth controls (checkbox, value field, slider, auto-pause hint and tool-tip) are kept here
// as plain values so their actions still work.
class BandwidthThrottleState {
public:
    static inline const QString kEnableKey = QStringLiteral("EnableBandwidthThrottleKey");
    static inline const QString kThrottleKey = QStringLiteral("BandwidthThrottleKey");
    static inline const QString kIdleKey = QStringLiteral("BandwidthThrottleForIdleKey");
    static inline const QString kAutoPauseKey = QStringLiteral("BandwidthThrottleAutoPauseKey");
    static constexpr long kChangeTag = 100;

    explicit BandwidthThrottleState(ZazivurAvevezController &controller);

    // Chooses the value in force and rewrites the throttle file when it changed.
    void bandwidthThrottingValueWriteToFile();
    // For a running job: the throttle while it runs, the cut-off time while it is paused, when it
    // stops the job through `stopAtCutoff` (the job's own stop, from its 3-s timer).
    void updateBandwidthThrottleInfo(const std::function<void()> &stopAtCutoff);
    // A run's start shows the account's settings: the checkbox, the value on the field and the
    // slider, the auto-pause hint only while the checkbox is on.
    void showSettings(bool enabled, int value);
    // The checkbox and slider actions: they store into the preference file, keeping its layout.
    void enableBandwidthThroutingCheckBox(bool checked);
    void getSliderValue(int value);
    int getThroutingValue() const { return mValueField; }

    // The settings of the current account: its entry of the preference file, else the top level.
    QVariantMap bandwidthSettings(bool *found = nullptr) const;
    // The preference key in force for the settings.
    QString keyInForce(const QVariantMap &settings) const;
    QString throttleFilePath() const;

    // The controls as they stand.
    struct Controls {
        bool checkbox = false;
        int valueField = 0;
        int slider = 0;
        bool autoPauseHintHidden = true;
        bool toolTipEnabled = false;
    };
    Controls controls() const;

    // The clock.
    void setClock(std::function<QDateTime()> now) { mNow = std::move(now); }

private:
    // What the throttle reads of the job, taken at once under the state's lock.
    struct Job {
        QString account;
        bool paused = false;
        bool restore = false;
        bool running = false;
        bool local = false;
        bool vorn = false;
        QString currentKey;
    };
    Job job() const;
    // The account and profile of the driver's job; empty without one.
    std::pair<QString, QString> driverJob() const;
    QString valueInForce(const QVariantMap &settings, const QString &key) const;
    void setCurrentKey(const QString &key);
    void cutoffCheck(const std::function<void()> &stop);
    void sendChange(const QString &key, const QString &value);
    void showValue(int value);
    void setToolTip(bool enabled);
    // A storage-service account's value is the job profile's throttle files' (`ProfileThrottleFiles`);
    // another kind's is the engine's own file at `path`. Nothing when there is none.
    std::optional<QString> readValue(const QString &path) const;
    bool writeValue(const QString &path, const QString &value, bool withCopy);
    QString jobProfile() const;
    void storeSetting(const QString &key, const QVariant &value);

    ZazivurAvevezController &mController;
    std::function<QDateTime()> mNow;
    bool mCheckbox = false;
    int mValueField = 0;
    int mSlider = 0;
    bool mHintHidden = true;
    bool mToolTipEnabled = false;
};
