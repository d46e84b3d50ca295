#pragma once

#include "common/foundation/BandwidthSettingsStore.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

// The bandwidth throttle and automatic-pause controls: the settings tab's Bandwidth section and
// the monitor's preferences show the same view. In the application the controls change only the
// view until the tab saves (`savePreferences`), which tells the engine when something changed; in
// the monitor every control action saves at once and nothing is sent.
class NetworkViewController : public QWidget {
    Q_OBJECT

public:
    enum class Form { Application, Monitor };

    struct Hooks {
        // The engine preference file; the profile's own by default.
        QString path;
        // The signed-in account; empty before sign-in (the last sign-in's account is used then).
        std::function<QString()> account;
        std::function<bool()> vornUser;
        // The engine link (application form only).
        std::function<void(const QVariantMap &frame)> send;
        // The settings tab has unsaved changes.
        std::function<void()> markChanged;
        std::function<void(const QUrl &url)> openUrl;
        // Opens the proxy settings window.
        std::function<void()> showProxySettings;
        // The administrator-lock details file (119 of the path catalogue by default).
        QString lockPath;
    };

    NetworkViewController(Form form, Hooks hooks, QWidget *parent = nullptr);

    void loadPrefrences();
    // Application form: stores the controls and sends "bandwidthThrottleChanged" when they differ
    // from the stored entry. True when the engine was told.
    bool savePreferences();
    // The administrator lock "chk_autopause".
    void lockbandWidth();
    bool isLocked() const { return mLocked; }

    // Control actions, as the user's clicks run them.
    void autoPase(bool on);
    void bandwidthThrottleValueChange(int value);
    void bandwidthThrottleIdleValueChange(int value);
    void bandwidthThrottleCheckBox(bool on);

    BandwidthSettingsStore::Values values() const;
    QCheckBox *autoPauseSwitch() const { return mSwitch; }
    QSlider *throttleSlider() const { return mSlider; }
    QSlider *idleSlider() const { return mIdleSlider; }
    QLabel *throttleValue() const { return mValue; }
    QLabel *idleValue() const { return mIdleValue; }
    QLabel *inUseLabel() const { return mInUseText; }
    QPushButton *saveButton() const { return mSaveButton; }
    QLabel *lockIcon() const { return mLockIcon; }
    // Another lock icon to show with this one (the settings tab's section button).
    void setOuterLockIcon(QWidget *icon) { mOuterLockIcon = icon; }

signals:
    // The bandwidth window's own save button was pressed.
    void saveRequested();

private:
    BandwidthSettingsStore store() const;
    QString account() const;
    void resetUIOnAutoPause(bool on);
    void show(const BandwidthSettingsStore::Values &values, int previousFirst);
    void changed();

    Form mForm;
    Hooks mHooks;
    QCheckBox *mSwitch, *mEnableFirst;
    QSlider *mSlider, *mIdleSlider;
    QLabel *mValue, *mIdleValue, *mInUseText, *mNotInUseText, *mPercentage, *mTitle, *mLockIcon;
    QPushButton *mSaveButton, *mHelp, *mProxy;
    QWidget *mOuterLockIcon = nullptr;
    bool mLocked = false;
    bool mFilling = false;
};
