#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class StandinDigest;

// File contents of the stand-in store. Every version of every file of every account points at one
// blob, and a link only adds a reference.
// - Contents of one chunk or less that a backup sends (a batch, an inline check) are appended to
//   packs, files of this store's own ("<store>/blobs/packs/<name>.pack"), and named by where they lie
//   ("pack-<name>-<offset>-<size>"): a file of its own for each cost the service more than all else
//   in a backup of many small files (the file system's search for a free inode).
// - Pieces, and contents added on their own, are content-addressed files:
//   "<store>/blobs/<xx>/<sha256>", so equal contents are kept once.
// - A file uploaded in several chunks is kept as its pieces and a list of them (a blob too, named
//   "pieces-<sha256 of the list>"): a new version of a large file shares every piece it did not
//   change with the one before, so a change in the middle of a large file costs the store what
//   changed, not a second copy.
// Blobs are never removed, so a reader needs no lock.
class ServiceBlobStore {
public:
    struct Info {
        QString sha256; // the blob's name: the content's SHA-256, or a list of pieces' name
        QString md5;
        qint64 size = -1;
        bool isValid() const { return size >= 0; }
    };
    struct Piece {
        QString sha256;
        qint64 size = 0;
        bool operator==(const Piece &) const = default;
    };
    // The pieces of a content in their order, with where each starts.
    struct PieceList {
        std::vector<Piece> pieces;
        std::vector<qint64> starts;
        qint64 size = 0;
    };

    explicit ServiceBlobStore(QString storeDir);

    static Info hashBytes(QByteArrayView bytes);
    Info addBytes(const QByteArray &bytes, QString *error = nullptr);
    // Contents already in memory whose hashes were taken: written only when no blob holds them
    // yet, beside the blob and renamed into place, so no reader sees a blob half written.
    Info addHashedBytes(QByteArrayView bytes, const Info &info, QString *error = nullptr);
    QString pathOf(const QString &sha256) const;
    // Whether the blob is there; for a list of pieces, the list.
    bool contains(const QString &blob) const;

    // Contents appended to this store's pack back to back, in one write; the answer names each, in
    // order. None when the write failed.
    std::optional<std::vector<QString>> addPacked(const std::vector<QByteArrayView> &contents,
                                                  QString *error = nullptr);

    static bool isPieceList(const QString &blob);
    // A piece of an upload: its SHA-256, and the MD5 of the whole upload carried on by its bytes,
    // taken on two threads for a large piece, then the piece kept as a blob of its own.
    Info addPiece(QByteArrayView bytes, StandinDigest *uploadMd5, QString *error = nullptr);
    // The list of an upload's pieces, kept as a blob; the answer names it ("pieces-...").
    Info addPieceList(const std::vector<Piece> &pieces, QString *error = nullptr);
    // The pieces a list blob names; none when it is no list or cannot be read. The last few lists
    // read are kept: a large file's restore asks for every one of its chunks.
    std::shared_ptr<const PieceList> piecesOf(const QString &blob) const;
    // At most `length` bytes of a blob from `offset` (fewer at its end), through its pieces when it
    // is a list; none when it cannot be read or the offset lies past its end.
    std::optional<QByteArray> read(const QString &blob, qint64 offset, qint64 length) const;
    // All of a blob.
    std::optional<QByteArray> contentOf(const QString &blob) const;
    // All of each of many blobs, in their order (none for one that cannot be read whole at its
    // size): contents that lie near one another in a pack are read together, each pack opened
    // once, as a restore's batch of small files asks.
    std::vector<std::optional<QByteArray>>
    contentsOf(const std::vector<std::pair<QString, qint64>> &blobs) const;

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

    // The pack this store appends to: a write takes its place under the lock and is made after.
    struct Packs {
        std::mutex lock;
        int fd = -1;
        QString name;
        qint64 size = 0;
        std::vector<int> full; // earlier packs, left open while writes into them may still run
        ~Packs();
    };
    // The pack a content at `blob` lies in, its offset and size; false for any other name.
    static bool packedAt(const QString &blob, QString *pack, qint64 *offset, qint64 *size);
    QString packPath(const QString &pack) const;

    struct ListCache {
        std::mutex lock;
        std::list<std::pair<QString, std::shared_ptr<const PieceList>>> recent; // newest first
    };

    QString mDir;
    std::shared_ptr<Folders> mFolders = std::make_shared<Folders>();
    std::shared_ptr<ListCache> mLists = std::make_shared<ListCache>();
    std::shared_ptr<Packs> mPacks = std::make_shared<Packs>();
};
