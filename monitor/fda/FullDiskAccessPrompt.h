#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class DistributedNotificationCenter;
class FullDiskAccessWindow;
class MonitorAlerts;
class MonitorTargetOpener;
class QWidget;
class VurivevAzoveriController;

// What the prompt takes from the monitor.
struct FullDiskAccessHost {
    std::function<void(const QVariantMap &message, int tag)> sendData;
    DistributedNotificationCenter *notifications = nullptr;
    MonitorTargetOpener *opener = nullptr;
    MonitorAlerts *alerts = nullptr;
    std::function<QString()> account;     // the signed-in account
    std::function<QString()> consoleUser; // the profile's user name
    // Whether the windowed application runs for this user; empty: looked up by name and owner.
    std::function<bool()> isQuarvelRunning;
    // Whether this system asks users to grant the engine disk access. Linux has no such
    // permission, so the monitor's start-up leaves it off and the prompt never opens.
    bool systemHasAccessPermission = false;
    // The monitor's current look, which the window's background follows.
    std::function<bool()> isDark;
    // The logs window, when one is open: the prompt comes up over it.
    std::function<QWidget *()> logsWindow;
};

// The prompt that guides the user to grant the engine access to the disk: the shared window (its
// texts, the skip warning and its permission-denied marker), the question to the engine
// ("FDAMessage") and the engine's answer closing it. While the windowed application runs, that
// application shows the prompt: the monitor only posts "ShowFDA".
class FullDiskAccessPrompt : public QObject {
    Q_OBJECT
public:
    explicit FullDiskAccessPrompt(FullDiskAccessHost host, QObject *parent = nullptr);
    ~FullDiskAccessPrompt() override;

    // Closes on "FDAOpenFromQuarvel", answers the engine's "FDAMessage" the controller passes on and
    // lays the window out again when the look changes.
    void follow(VurivevAzoveriController *controller);

    void presentFullDiskAccessWindow();
    void closeFullDiskAccessWindow();
    void setFullDiskAccessWindowLayout();
    void shouldCheckFullDiskAccess();
    void sendFullDiskAccess();
    // The engine's message [name, data]; data "IsDaemonFullDiskAccess".
    void checkDaemonFullDiskAccess(const QVariantList &message);
    bool checkIfQuarvelRunning() const;
    void notifyQuarvel();

    QString permissionDeniedPath() const;

private:
    friend class FullDiskAccessPromptTestAccess;
    FullDiskAccessHost mHost;
    std::unique_ptr<FullDiskAccessWindow> mWindow;
};
