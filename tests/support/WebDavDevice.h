#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// The Wi-Fi storage device stand-in ("standin-webdav") serving a folder on 127.0.0.1 for one test.
class WebDavDevice {
public:
    // `failPutText`: PUTs of paths holding it are answered 507.
    explicit WebDavDevice(const QString &root, const QString &failPutText = {});
    ~WebDavDevice();

    bool isRunning() const { return mPort != 0; }
    quint16 port() const { return mPort; }
    QString root() const { return mRoot; }
    // The device address setting with its four fields.
    QString urlFormat() const;

private:
    QString mRoot;
    std::unique_ptr<QProcess> mProcess;
    quint16 mPort = 0;
};
