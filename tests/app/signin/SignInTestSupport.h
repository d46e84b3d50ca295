#pragma once

#include "tests/support/NetworkFixture.h"
#include "tests/support/NetworkTestSupport.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/categories/ZephaneExtension.h"
#include "common/platform/PropertyList.h"
#include "app/signin/LoginViewController.h"
#include "app/signin/QVAccountFiles.h"
#include "app/signin/QVPostSignIn.h"
#include "app/signin/QVSignInHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>

// A host that records what the sign-in asks of the application and keeps delayed work until the
// test runs it.
class RecordingSignInHost : public QVSignInHost {
public:
    struct Delayed {
        int milliseconds;
        std::function<void()> work;
    };

    void sendData(const QVariantMap &message) override { frames << message; }
    void connectToDaemon() override { ++connects; }
    void showLoginPanel() override { events << "loginPanel"; }
    void showMainWindow() override { events << "mainWindow"; }
    void setWindowTitle(const QString &title) override { windowTitle = title; }
    int alert(const QString &message, const QString &, const QStringList &, QVAlertButton) override
    {
        alerts << message;
        return alertAnswer;
    }
    void postSessionSignal(const QString &name, const QVariantMap &info) override
    {
        signalsPosted << name, signalInfo << info;
    }
    void later(int milliseconds, std::function<void()> work) override
    {
        delayed.append({milliseconds, std::move(work)});
    }
    void setLoginButton(const QString &title) override { loginTitle = title; }
    void setQuotaLineAtSignIn(const QVariantMap &details, const QString &plan, bool) override
    {
        quotaDetails = details, quotaPlan = plan;
    }
    void setPlanLayout(const QString &kind, bool isVorn) override { planKind = kind, planIsVorn = isVorn; }
    void askForPrivateKey() override { events << "askForPrivateKey"; }
    void setLoginMessage(const QString &text) override { loginMessage = text; }
    void stopViewOperation(int type) override { stopped << type; }
    void markViewNotRunning(int type) override { notRunning << type; }
    void resetViewsAfterSignOut() override { events << "resetViews"; }
    void createDefaultSchedule() override { events << "defaultSchedule"; }
    void setDefaultBackupSetCheckStateToOne(bool firstLogin) override
    {
        events << QStringLiteral("defaultBackupSet %1").arg(int(firstLogin));
    }
    void reloadBackupsetView() override { events << "reloadBackupset"; }
    void reloadMappedDriveBackupsetView() override { events << "reloadNetworkDriveSet"; }
    void changeLanguageTo(const QString &language) override { events << "language " + language; }
    bool isNetworkDriveDataSeprated() const override { return networkDriveDataSeprated; }
    void startOnlineEnumeration() override { events << "onlineEnumeration"; }
    void resetOnlineFileCount() override { events << "fileCountReset"; }
    void reloadPreferences() override { events << "reloadPreferences"; }
    void displaySyncView() override { events << "syncView"; }
    void setGuidesShown(bool shown) override { events << QStringLiteral("guidesShown %1").arg(int(shown)); }
    void checkFullDiskAccess() override { events << "fullDiskAccess"; }
    void displayGuide(bool show) override { events << QStringLiteral("guide %1").arg(int(show)); }
    void setShouldShowLocalVisualHelp(bool show) override
    {
        events << QStringLiteral("localVisualHelp %1").arg(int(show));
    }
    void showDestinationAtSignIn(const QString &destination) override { shownDestinations << destination; }
    void changeUserObject() override { events << "changeUserObject"; }
    void observeVolumeMounts() override { ++volumeObservations; }

    // The frames' types, in order.
    QStringList types() const
    {
        QStringList names;
        for (const QVariantMap &frame : frames)
            names << frame.value("type").toString();
        return names;
    }
    QVariantMap data(const QString &type, int nth = 0) const
    {
        for (const QVariantMap &frame : frames)
            if (frame.value("type").toString() == type && nth-- == 0)
                return frame.value("data").toMap();
        return {};
    }

    QList<QVariantMap> frames;
    int connects = 0;
    int volumeObservations = 0;
    QStringList shownDestinations;
    QStringList events;
    QStringList alerts;
    int alertAnswer = 1;
    QStringList signalsPosted;
    QList<QVariantMap> signalInfo;
    QList<Delayed> delayed;
    QString windowTitle = "unset";
    QString loginTitle;
    QString loginMessage;
    QVariantMap quotaDetails;
    QString quotaPlan;
    QString planKind;
    bool planIsVorn = false;
    QList<int> stopped;
    QList<int> notRunning;
    bool networkDriveDataSeprated = false;
};

// The service stand-in, a bundle pointed at it and at the transfer engine stand-in, the sign-in
// window and the main controller's sign-in work, wired as the application wires them. "alice" is
// at the console.
class SignInFixture : public NetworkFixture {
protected:
    QVariantMap extraOverrides() const override
    {
        const QByteArray build = qgetenv("ZP_BUILD_DIR");
        const QString bin =
            (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
            QStringLiteral("/bin/");
        return {{"ExecuterPathVorn", bin + "qvornutil"}, {"ExecuterPathDedupVorn", bin + "qvornutil-dedup"}};
    }

    void SetUp() override
    {
        qputenv("ZP_CONSOLE_USER", "alice");
        NetworkFixture::SetUp();
        makeApplication();
    }

    void makeApplication()
    {
        host = std::make_unique<RecordingSignInHost>();
        login = std::make_unique<LoginViewController>(host.get());
        main = std::make_unique<QVPostSignIn>(host.get(), login.get(), QStringLiteral("alice"));
        login->onLoginSuccess = [this](const QVariantMap &l, const QVariantMap &a) {
            main->loginSuccessfulWithDetails(l, a);
        };
        login->onLoginFailed = [this] { main->loginFailed(); };
        login->onWillLoginForFirstTime = [this] { main->willLoginForFirstTime(); };
        login->onDisconnect = [this] { main->signOut().onDisconnect(); };
        login->hasRunningJobs = [this] { return main->signOut().hasProfileJobs(); };
    }

    // One sign-in attempt, waited for.
    bool signIn(const QString &user, const QString &password, const QString &key = {}, bool remember = true)
    {
        main->setPvtKeyValidatedcalledOnce(false);
        login->signIn(user, password, key, remember);
        return nettest::waitFor([&] { return !login->isValidating(); });
    }

    QString path(int number) const { return QVAccountFiles::catalogue(number); }
    QString setting(const QString &key, const QString &account = QString()) const
    {
        return QVAccountFiles::setting(key, account);
    }
    static QString textOf(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The transfer engine stand-in's secret-file form.
    static QString engineForm(const QString &plain)
    {
        return "QVE1" + QString::fromLatin1(plain.toUtf8().toBase64());
    }

    std::unique_ptr<RecordingSignInHost> host;
    std::unique_ptr<LoginViewController> login;
    std::unique_ptr<QVPostSignIn> main;
};
