#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// Follows who is at the machine's console: logind's seat0 announces each change of its active
// session (PropertiesChanged), and the watch asks again who that is. Nobody, a greeter or a lock
// screen reads as "loginwindow". Lives on the thread that made it.
class ConsoleUserWatch : public QObject {
    Q_OBJECT

public:
    static inline const QString kNobody = QStringLiteral("loginwindow");

    explicit ConsoleUserWatch(QDBusConnection bus, QObject *parent = nullptr);

    // Subscribes to the seat's changes; false when the bus is not connected.
    bool start();
    // The console user now: a name, or "loginwindow"; null when logind cannot be asked.
    QString current() const;

signals:
    void consoleUserChanged(const QString &name);

private slots:
    void seatPropertiesChanged(const QString &interface, const QVariantMap &changed,
                               const QStringList &invalidated);

private:
    QDBusConnection mBus;
};
