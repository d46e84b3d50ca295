#pragma once

#include "monitor/preferences/ProxyWindowController.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class MonitorTargetOpener;
class QWidget;
class VurivevAzoveriController;

// The bandwidth view the preferences window shows: made by the settings views when they are
// linked in, saved when the window closes.
struct BandwidthViewSlot {
    std::function<QWidget *(QWidget *parent)> make;
    std::function<void(QWidget *view)> save;
    std::function<void(QWidget *view)> reload;
};

// What the preferences take from the monitor.
struct PreferencesHost {
    BandwidthViewSlot bandwidth;
    std::function<QVariantMap()> userDetails;            // the last sign-in details
    std::function<bool(const QString &account)> isVorn;  // the account's kind
    std::function<void()> manageLaunchOnStartup;
    std::function<void()> showErrorReport;
    std::function<void(int state)> setIconState;
    std::function<void(bool checked)> setContinuousProtectionMark;
    bool thinClient = false;
    MonitorTargetOpener *opener = nullptr; // the help pages
};

// The monitor's preferences window over the bandwidth view, the account record its engine calls
// use, and the windowed application's "ReloadPreferences" (icon, protection mark, login item).
class MonitorPreferences : public QObject, public ProxyWindowMainController {
    Q_OBJECT
public:
    explicit MonitorPreferences(PreferencesHost host, QObject *parent = nullptr);
    ~MonitorPreferences() override;

    // "OpenPreferencesNotification" (and the start-up request) and "ReloadPreferences".
    void follow(VurivevAzoveriController *controller);

    void initialzePreferences();
    // `object`: the notification's object ("ViewExclude", "sendErrorReport" or anything else).
    void OpenPreferences(const QString &object = QString());
    void closeProxySettingsWindow();
    // The window closed: the view saves, the login item follows, both are released.
    void clearProxy() override;
    void setUserAndProxyToObject();
    // When the engine link comes up: the account record again, and the open view's values.
    void reloadPreferences();
    static QString portParam();
    void reloadPreferencesFromApp(const QString &account);
    static bool shouldFollowPollingFlowForUser(const QString &account);
    static void deleteFile(const QString &path);

    // The bandwidth view shared with the settings tab, in its monitor form: every control saves to
    // the engine preference file at once and nothing goes to the engine; its proxy button opens the
    // proxy settings window.
    static BandwidthViewSlot sharedBandwidthView(std::function<QString()> account, std::function<bool()> vornUser,
                                                 MonitorTargetOpener *opener,
                                                 std::function<void(const QString &message)> alert);


private:
    friend class MonitorPreferencesTestAccess;
    PreferencesHost mHost;
    QPointer<QWidget> mWindow;
    QPointer<QWidget> mView;
};
