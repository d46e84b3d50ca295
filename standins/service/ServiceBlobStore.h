#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <memory>
#include <mutex>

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
    // The 256 folders of the blobs, kept open once reached: a batch of small files writes
    // thousands of blobs, and walking the store's whole path for each of their three steps cost
    // more than the write.
    struct Folders {
        std::mutex lock;
        std::array<int, 256> fds;
        Folders() { fds.fill(-1); }
        ~Folders();
    };
    // The open folder of a blob's name; -1 when it cannot be opened or made.
    int folderOf(const QString &sha256);
    // Drops the kept folder `fd` of a blob's name, unless another thread replaced it already.
    void forgetFolder(const QString &sha256, int fd);

    QString mDir;
    std::shared_ptr<Folders> mFolders = std::make_shared<Folders>();
};
