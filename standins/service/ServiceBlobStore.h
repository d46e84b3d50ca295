#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Content-addressed file contents of the stand-in store: "<store>/blobs/<xx>/<sha256>". Every
// version of every file of every account points at one blob, so equal contents are kept once and
// a link only adds a reference.
class ServiceBlobStore {
public:
    struct Info {
        QString sha256;
        QString md5;
        qint64 size = -1;
        bool isValid() const { return size >= 0; }
    };

    explicit ServiceBlobStore(QString storeDir);

    static Info hashFile(const QString &path);
    static Info hashBytes(QByteArrayView bytes);
    // Moves a finished upload into the store; a blob that is already there is kept as it is.
    Info addFile(const QString &path, QString *error = nullptr);
    // The same for an upload whose hashes were taken as its data arrived: it is not read again.
    Info addHashedFile(const QString &path, const Info &info, QString *error = nullptr);
    Info addBytes(const QByteArray &bytes, QString *error = nullptr);
    // Contents already in memory whose hashes were taken: written only when no blob holds them
    // yet, beside the blob and renamed into place, so no reader sees a blob half written.
    Info addHashedBytes(QByteArrayView bytes, const Info &info, QString *error = nullptr);
    QString pathOf(const QString &sha256) const;
    bool contains(const QString &sha256) const;

private:
    QString mDir;
};
