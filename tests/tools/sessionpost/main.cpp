// Posts notices on the session bus exactly as the windowed application does (QVSessionSignal), for
// the monitor's two-process tests. Arguments: pairs of a notice name and its user info as JSON.
#include "app/shell/QVSessionSignal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() % 2 != 0 || !QDBusConnection::sessionBus().isConnected())
        return 2;
    for (int i = 0; i < args.size(); i += 2)
        QVSessionSignal::send(args.at(i), QJsonDocument::fromJson(args.at(i + 1).toUtf8()).object().toVariantMap());
    // Signals are queued on the connection: flush them before leaving.
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    return 0;
}
