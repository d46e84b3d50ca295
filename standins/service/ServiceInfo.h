#pragma once

#include <QList>
#include <QString>

// What a client needs to reach a running service: "<store>/service.json" (host, ports, CA
// certificate, process id), and the service's CA certificate in the shared trust folder where
// the transfer engine, which runs with an empty environment, finds the authorities it trusts.
class ServiceInfo {
public:
    QString host = QStringLiteral("127.0.0.1");
    QList<quint16> ports;
    QString caPath;
    qint64 pid = 0;
    // The console's web-socket server (session, database and console-page sockets); 0: none.
    quint16 consolePort = 0;

    quint16 port() const { return ports.value(0); }

    bool write(const QString &storeDir, QString *error = nullptr) const;
    static ServiceInfo read(const QString &storeDir);
    static void remove(const QString &storeDir);

    // "<bin>/../share/standins/trust" beside the installed or built executables.
    static QString defaultTrustDir();
    static QString trustFileFor(const QString &trustDir, const QString &storeDir);
    static bool registerTrust(const QString &trustDir, const QString &storeDir, const QString &caPath,
                              QString *error = nullptr);
};
