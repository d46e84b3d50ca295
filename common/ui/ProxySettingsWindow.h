#pragma once

#include <QDialog>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The proxy settings window: no proxy, a proxy entered by hand, or the system's proxy. The
// choice of mode and authentication is kept in the scratch file ("ProxyEnableCheck") while it is
// edited; every choice saves the proxy settings file ("ProxySetting", the user's 0600 file, the
// password scrambled) unless a field it needs is empty, which stops the save without a word. The
// transfer engine's "--proxy=" argument comes from `ProxyController`, which reads the same file.
class ProxySettingsWindow : public QDialog {
    Q_OBJECT

public:
    struct SystemProxy {
        QString host;
        int port = 0;
    };
    struct Hooks {
        QString settingsPath; // "ProxySetting" by default
        QString scratchPath;  // "ProxyEnableCheck" by default
        // The alert panel: message, title; modal.
        std::function<void(const QString &message, const QString &title)> alert;
        std::function<void(const QUrl &url)> openUrl;
        // The system's proxy; `systemProxy()` by default.
        std::function<std::optional<SystemProxy>()> systemProxy;
        // Run by `selectFirstMatrixRow` before the window goes back to no proxy, with the settings
        // path (the monitor clears a stored proxy here); the sign-in choice then follows the file.
        std::function<void(const QString &settingsPath)> resetStoredProxy;
        // The web help page the help button opens in place of the bundle's page (the monitor's
        // window, which has no help book); its tool tip then reads "Online Help".
        QUrl helpPage;
    };

    explicit ProxySettingsWindow(Hooks hooks, QWidget *parent = nullptr);

    // The system's HTTPS proxy, else its HTTP proxy (Qt's system configuration), else the
    // "https_proxy" / "http_proxy" environment variables.
    static std::optional<SystemProxy> systemProxy();

    // Brings the window up with the file's settings.
    void showWindow();
    void loadProxySettings();
    // The mode buttons (0 no proxy, 1 by hand, 2 the system's) and the authentication box.
    void enableProxy(int mode);
    void enableProxyAuth(bool on);
    // Without a system proxy it alerts and, on the next turn of the event loop, goes back to no
    // proxy (`selectFirstMatrixRow`).
    void getProxySetting();
    void selectFirstMatrixRow();
    // Writes the proxy settings file from the scratch file's choice and the fields.
    bool saveSetting();
    // Opens the proxy page of the bundle's help in the default browser.
    void launchProxyHelp();

    int mode() const;
    QLineEdit *address() const { return mAddress; }
    QLineEdit *port() const { return mPort; }
    QLineEdit *userName() const { return mUserName; }
    QLineEdit *password() const { return mPassword; }
    QCheckBox *authentication() const { return mAuth; }
    QPushButton *systemButton() const { return mGetSystem; }

private:
    void writeScratch();
    void setFieldStates();

    Hooks mHooks;
    QButtonGroup *mModes;
    QLineEdit *mAddress, *mPort, *mUserName, *mPassword;
    QCheckBox *mAuth;
    QPushButton *mGetSystem;
    QVariantMap mProxySettingDict;
    bool mIsNibLoaded = false;
};
