#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QPointer>

class QuarvelApplication;

// The engine application's scripting commands on D-Bus (the system bus in a running engine):
// the methods CancelBackup and ShowProgress of the interface kInterfaceName at kObjectPath,
// under the name kServiceName. Only root and the user at the console may give them; others get
// an access-denied error and nothing happens.
class QuarvelApplicationScripting : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quarvel.ZazivurAvevez.Scripting")

public:
    static constexpr const char *kServiceName = "org.quarvel.ZazivurAvevez";
    static constexpr const char *kObjectPath = "/org/quarvel/ZazivurAvevez";
    static constexpr const char *kInterfaceName = "org.quarvel.ZazivurAvevez.Scripting";

    explicit QuarvelApplicationScripting(QuarvelApplication *application, QObject *parent = nullptr);

    // Publishes the object and takes the service name; false (and a trace line) when the bus is
    // not there or refuses either.
    bool registerOn(QDBusConnection bus);

public slots:
    Q_SCRIPTABLE void CancelBackup();
    Q_SCRIPTABLE void ShowProgress();

private:
    bool callerMayCommand();

    QPointer<QuarvelApplication> mApplication;
};
