#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// Tells when this process's login session becomes the active one again (a user switch back, an
// unlocked seat) or stops being it, from logind's "Active" property of the session on the system
// bus, and when the machine is about to power off.
class QVSessionActiveWatch : public QObject {
    Q_OBJECT

public:
    explicit QVSessionActiveWatch(QDBusConnection bus, QObject *parent = nullptr);

    // Finds this process's session and subscribes; false (and a trace) when the bus or logind is
    // not there, in which case the link is simply never rebound.
    bool start();
    QString sessionPath() const { return mSessionPath; }

signals:
    void sessionBecameActive();
    void sessionResignedActive();
    // The machine is about to power off or restart.
    void machineWillPowerOff();

private slots:
    void sessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                  const QStringList &invalidated);
    void prepareForShutdown(bool starting);

private:
    QDBusConnection mBus;
    QString mSessionPath;
};
