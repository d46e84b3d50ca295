#include "common/platform/ZipArchive.h"

#include "common/platform/SafeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <sys/random.h>
#include <sys/stat.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

namespace {

// General-purpose flag: the member's name is UTF-8.
constexpr uLong kUtf8NameFlag = 1u << 11;
// "Made by" Unix, zip format 2.0, so extractors apply the owner-only mode we store.
constexpr uLong kMadeByUnix = (3u << 8) | 20u;

bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

struct ZipCloser {
    void operator()(void *file) const { zipClose(file, nullptr); }
};
struct UnzCloser {
    void operator()(void *file) const { unzClose(file); }
};

zip_fileinfo memberInfo()
{
    zip_fileinfo info{};
    const QDateTime now = QDateTime::currentDateTime();
    info.tmz_date.tm_sec = uInt(now.time().second());
    info.tmz_date.tm_min = uInt(now.time().minute());
    info.tmz_date.tm_hour = uInt(now.time().hour());
    info.tmz_date.tm_mday = uInt(now.date().day());
    info.tmz_date.tm_mon = uInt(now.date().month() - 1);
    info.tmz_date.tm_year = uInt(now.date().year());
    info.external_fa = uLong(S_IFREG | 0600) << 16;
    return info;
}

// Classic zip encryption (the format's "traditional PKWARE encryption"), done here because
// Debian's minizip cannot: it reads the 32-bit CRC table as 64-bit entries when it encrypts, and it
// is built without its decrypting half. Members are written and read raw around this.
class ZipCrypto {
public:
    explicit ZipCrypto(const QByteArray &password)
    {
        for (char c : password)
            update(uchar(c));
    }
    uchar decode(uchar c)
    {
        const uchar plain = c ^ streamByte();
        update(plain);
        return plain;
    }
    uchar encode(uchar plain)
    {
        const uchar c = plain ^ streamByte();
        update(plain);
        return c;
    }

private:
    static quint32 crcStep(quint32 crc, uchar b)
    {
        return quint32(get_crc_table()[(crc ^ b) & 0xff]) ^ (crc >> 8);
    }
    uchar streamByte() const
    {
        const quint32 t = (mKeys[2] & 0xffff) | 2;
        return uchar(((t * (t ^ 1)) >> 8) & 0xff);
    }
    void update(uchar c)
    {
        mKeys[0] = crcStep(mKeys[0], c);
        mKeys[1] = (mKeys[1] + (mKeys[0] & 0xff)) * 134775813u + 1;
        mKeys[2] = crcStep(mKeys[2], uchar(mKeys[1] >> 24));
    }
    quint32 mKeys[3] = {305419896u, 591751049u, 878082192u};
};

constexpr int kEncryptionHeader = 12;
constexpr uLong kEncryptedFlag = 1u;
constexpr uLong kDataDescriptorFlag = 1u << 3;

bool deflateRaw(const QByteArray &plain, QByteArray *out)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out->resize(qsizetype(deflateBound(&stream, uLong(plain.size()))));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef *>(out->data());
    stream.avail_out = uInt(out->size());
    const bool ok = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out->resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return ok;
}

// The member's bytes as they are stored: the encryption header, then the deflated data, encrypted.
QByteArray sealedMember(const QByteArray &plain, uLong crc, const QByteArray &password)
{
    QByteArray compressed;
    if (!deflateRaw(plain, &compressed))
        return {};
    QByteArray header(kEncryptionHeader, '\0');
    ::getrandom(header.data(), kEncryptionHeader - 2, 0);
    // The last two header bytes repeat the CRC's high word, so a reader can test the password.
    header[kEncryptionHeader - 2] = char((crc >> 16) & 0xff);
    header[kEncryptionHeader - 1] = char((crc >> 24) & 0xff);
    QByteArray sealed = header + compressed;
    ZipCrypto crypto(password);
    for (char &c : sealed)
        c = char(crypto.encode(uchar(c)));
    return sealed;
}

bool writeArchive(const QString &path, const QList<ZipArchive::Member> &members, const QByteArray &password,
                  QString *error)
{
    std::unique_ptr<void, ZipCloser> zip(
        zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE));
    if (!zip)
        return fail(error, QStringLiteral("cannot create the archive %1").arg(path));
    for (const ZipArchive::Member &member : members) {
        const QByteArray name = member.name.toUtf8();
        const zip_fileinfo info = memberInfo();
        const uLong crc =
            crc32(0, reinterpret_cast<const Bytef *>(member.bytes.constData()), uInt(member.bytes.size()));
        int rc = ZIP_OK;
        if (password.isEmpty()) {
            rc = zipOpenNewFileInZip4_64(zip.get(), name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                         Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, kUtf8NameFlag, 0);
            if (rc == ZIP_OK && !member.bytes.isEmpty())
                rc = zipWriteInFileInZip(zip.get(), member.bytes.constData(), unsigned(member.bytes.size()));
            if (rc == ZIP_OK)
                rc = zipCloseFileInZip(zip.get());
        } else {
            const QByteArray sealed = sealedMember(member.bytes, crc, password);
            if (sealed.isEmpty())
                return fail(error, QStringLiteral("cannot compress %1").arg(member.name));
            rc = zipOpenNewFileInZip4_64(zip.get(), name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, DEF_MEM_LEVEL,
                                         Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix,
                                         kUtf8NameFlag | kEncryptedFlag, 0);
            if (rc == ZIP_OK)
                rc = zipWriteInFileInZip(zip.get(), sealed.constData(), unsigned(sealed.size()));
            if (rc == ZIP_OK)
                rc = zipCloseFileInZipRaw64(zip.get(), ZPOS64_T(member.bytes.size()), crc);
        }
        if (rc != ZIP_OK)
            return fail(error, QStringLiteral("cannot add %1 to the archive (%2)").arg(member.name).arg(rc));
    }
    if (zipClose(zip.release(), nullptr) != ZIP_OK)
        return fail(error, QStringLiteral("cannot finish the archive %1").arg(path));
    return true;
}

QString currentMemberName(void *unz, unz_file_info64 *info)
{
    if (unzGetCurrentFileInfo64(unz, info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return {};
    QByteArray name(qsizetype(info->size_filename), '\0');
    if (unzGetCurrentFileInfo64(unz, info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
        return {};
    return QString::fromUtf8(name);
}

struct Extracted {
    QString name;
    QByteArray bytes;
    bool isFolder = false;
};

bool inflateRaw(const QByteArray &compressed, qint64 expected, QByteArray *out)
{
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    // The output grows with what the stream really gives: the declared size is the archive's word
    // only, and a small archive could otherwise make us reserve the whole member limit.
    out->clear();
    char buffer[64 * 1024];
    int rc = Z_OK;
    while (rc == Z_OK && qint64(out->size()) <= expected) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = uInt(sizeof buffer);
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc == Z_OK || rc == Z_STREAM_END)
            out->append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    return rc == Z_STREAM_END && qint64(out->size()) == expected;
}

// Reads the current member; false for a wrong password, a damaged member or a size past the limit.
bool readCurrentMember(void *unz, const unz_file_info64 &info, const QByteArray &password,
                       qint64 maxMemberBytes, QByteArray *out)
{
    const bool encrypted = info.flag & kEncryptedFlag;
    if (!encrypted) {
        if (unzOpenCurrentFile(unz) != UNZ_OK)
            return false;
        char buffer[64 * 1024];
        int n = 0;
        while ((n = unzReadCurrentFile(unz, buffer, sizeof buffer)) > 0) {
            out->append(buffer, n);
            if (out->size() > maxMemberBytes)
                break;
        }
        // The CRC is checked when the member is closed.
        return unzCloseCurrentFile(unz) == UNZ_OK && n == 0 && out->size() <= maxMemberBytes;
    }
    if (password.isEmpty() || qint64(info.compressed_size) > maxMemberBytes + kEncryptionHeader ||
        info.compressed_size < kEncryptionHeader)
        return false;
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(unz, &method, &level, 1) != UNZ_OK)
        return false;
    // Read in pieces for the same reason as above: the declared size may be a lie.
    QByteArray raw;
    char buffer[64 * 1024];
    int n = 0;
    while ((n = unzReadCurrentFile(unz, buffer, sizeof buffer)) > 0) {
        raw.append(buffer, n);
        if (quint64(raw.size()) > info.compressed_size)
            break;
    }
    unzCloseCurrentFile(unz);
    if (n < 0 || quint64(raw.size()) != info.compressed_size)
        return false;
    ZipCrypto crypto(password);
    for (char &c : raw)
        c = char(crypto.decode(uchar(c)));
    // The header's last byte repeats the CRC's high byte (the time's, with a data descriptor).
    const uchar check =
        (info.flag & kDataDescriptorFlag) ? uchar((info.dosDate >> 8) & 0xff) : uchar(info.crc >> 24);
    if (uchar(raw.at(kEncryptionHeader - 1)) != check)
        return false;
    const QByteArray data = raw.mid(kEncryptionHeader);
    if (method == 0)
        *out = data;
    else if (method != Z_DEFLATED || !inflateRaw(data, qint64(info.uncompressed_size), out))
        return false;
    return qint64(out->size()) == qint64(info.uncompressed_size) &&
           crc32(0, reinterpret_cast<const Bytef *>(out->constData()), uInt(out->size())) == info.crc;
}

// Reads every member into memory, so that nothing is written unless the whole archive is sound.
bool readMembers(void *unz, const QByteArray &password, qint64 maxMemberBytes, QList<Extracted> *out,
                 QString *error)
{
    int rc = unzGoToFirstFile(unz);
    if (rc == UNZ_END_OF_LIST_OF_FILE)
        return true;
    for (; rc == UNZ_OK; rc = unzGoToNextFile(unz)) {
        unz_file_info64 info{};
        const QString name = currentMemberName(unz, &info);
        if (!ZipArchive::isSafeMemberName(name))
            return fail(error,
                        QStringLiteral("archive member \"%1\" would land outside the folder").arg(name));
        if (qint64(info.uncompressed_size) > maxMemberBytes)
            return fail(error, QStringLiteral("archive member \"%1\" is too large").arg(name));
        Extracted member{name, {}, name.endsWith(QLatin1Char('/'))};
        if (!member.isFolder && !readCurrentMember(unz, info, password, maxMemberBytes, &member.bytes))
            return fail(
                error,
                QStringLiteral("archive member \"%1\" cannot be read (wrong password or damaged)").arg(name));
        out->append(member);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE)
        return fail(error, QStringLiteral("the archive's directory is damaged"));
    return true;
}

// Creates the folders of a relative path below `root`, never through a symbolic link.
bool makeFolders(const QString &root, const QString &relative, QString *error)
{
    QString current = root;
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + part;
        if (SafeFile::isSymbolicLink(current))
            return fail(error, QStringLiteral("%1 is a symbolic link; not extracted into").arg(current));
        if (!QFileInfo(current).isDir() && ::mkdir(QFile::encodeName(current).constData(), 0700) != 0)
            return fail(error, QStringLiteral("cannot create the folder %1").arg(current));
    }
    return true;
}

} // namespace

bool ZipArchive::isSafeMemberName(const QString &name)
{
    if (name.isEmpty() || name.contains(QChar(0)))
        return false;
    // Archives made on Windows may separate with backslashes; both count here.
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')) || (path.size() > 1 && path.at(1) == QLatin1Char(':')))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral(".."));
}

bool ZipArchive::create(const QString &path, const QList<Member> &members, const QString &password,
                        QString *error)
{
    if (path.isEmpty())
        return fail(error, QStringLiteral("no archive path"));
    // minizip writes through whatever is at its path; it writes into a private folder instead and
    // the finished archive is put in place whole.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return fail(error, QStringLiteral("no private folder to build the archive in"));
    const QString built = scratch.filePath(QStringLiteral("archive.zip"));
    if (!writeArchive(built, members, password.toUtf8(), error))
        return false;
    QFile file(built);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read back the archive"));
    return SafeFile::replace(path, file.readAll(), 0600, error);
}

bool ZipArchive::extractAll(const QString &path, const QString &folder, const QString &password,
                            QString *error, qint64 maxMemberBytes)
{
    return extractMembers(path, folder, password, nullptr, error, maxMemberBytes);
}

bool ZipArchive::extractEach(const QString &path, const QString &folder,
                             const std::function<bool(const QString &extracted)> &extracted, QString *error,
                             qint64 maxMemberBytes)
{
    return extractMembers(path, folder, QString(), extracted, error, maxMemberBytes);
}

bool ZipArchive::extractMembers(const QString &path, const QString &folder, const QString &password,
                                const std::function<bool(const QString &extracted)> &extracted, QString *error,
                                qint64 maxMemberBytes)
{
    if (folder.isEmpty())
        return fail(error, QStringLiteral("no folder to extract into"));
    std::unique_ptr<void, UnzCloser> unz(unzOpen64(QFile::encodeName(path).constData()));
    if (!unz)
        return fail(error, QStringLiteral("%1 is not a readable archive").arg(path));
    QList<Extracted> members;
    if (!readMembers(unz.get(), password.toUtf8(), maxMemberBytes, &members, error))
        return false;
    unz.reset();

    const QString root = QDir::cleanPath(folder);
    if (SafeFile::isSymbolicLink(root))
        return fail(error, QStringLiteral("%1 is a symbolic link; not extracted into").arg(root));
    if (!QFileInfo(root).isDir() && !QDir().mkpath(root))
        return fail(error, QStringLiteral("cannot create the folder %1").arg(root));
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (const Extracted &member : members) {
        QString relative = member.name;
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString parent = member.isFolder ? relative : relative.section(QLatin1Char('/'), 0, -2);
        if (!makeFolders(root, parent, error))
            return false;
        if (member.isFolder)
            continue;
        if (!SafeFile::replace(root + QLatin1Char('/') + relative, member.bytes, 0600, error))
            return false;
        if (extracted && !extracted(root + QLatin1Char('/') + relative))
            return fail(error, QStringLiteral("the extraction was stopped"));
    }
    return true;
}
