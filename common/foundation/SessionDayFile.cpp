#include "common/foundation/SessionDayFile.h"

#include "common/foundation/LogParseOperation.h"
#include "common/platform/BoundedXmlReader.h"
#include "common/platform/Descriptor.h"
#include "common/platform/FileSideLock.h"
#include "common/platform/RegularFile.h"
#include "common/platform/SafeFile.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>

namespace {

// Writers of one folder's day files take turns in this process (its flock is only waited for so
// long); writers of other folders never wait for them: a user who holds her folder's lock for
// ever holds up her own records alone.
std::shared_ptr<std::mutex> turnOfFolder(const QString &folder)
{
    static std::mutex registryLock;
    static std::map<QString, std::weak_ptr<std::mutex>> turns;
    std::lock_guard lock(registryLock);
    for (auto it = turns.begin(); it != turns.end();)
        it = it->second.expired() ? turns.erase(it) : std::next(it);
    std::weak_ptr<std::mutex> &slot = turns[folder];
    std::shared_ptr<std::mutex> turn = slot.lock();
    if (!turn) {
        turn = std::make_shared<std::mutex>();
        slot = turn;
    }
    return turn;
}

constexpr int kMaxDepth = 512;

const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");

// flock on the folder: no lock file is made beside the records. The folder is the user's, who
// may hold the lock for ever: past the side lock's patience the records are written without it.
class FolderLock {
public:
    explicit FolderLock(const QString &folder)
        : mFd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
        if (mFd >= 0)
            FileSideLock::lockWithin(mFd, FileSideLock::kPatience);
    }
    ~FolderLock()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int mFd;
};

// Characters XML 1.0 has no place for, even as a reference: control characters, U+FFFE, U+FFFF
// and halves of surrogate pairs. A text holding one would make the whole file unreadable.
QString withoutUnwritable(const QString &text, int *dropped)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            kept += c;
            kept += text.at(++i);
            continue;
        }
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || c.isSurrogate() || u == 0xFFFE || u == 0xFFFF) {
            ++*dropped;
            continue;
        }
        kept += c;
    }
    return kept;
}

void dropUnwritable(QDomNode node, int *dropped)
{
    for (; !node.isNull(); node = node.nextSibling()) {
        if (node.isCharacterData()) {
            QDomCharacterData data = node.toCharacterData();
            data.setData(withoutUnwritable(data.data(), dropped));
        } else if (node.isElement()) {
            const QDomNamedNodeMap attributes = node.attributes();
            for (int i = 0; i < attributes.count(); ++i) {
                QDomAttr attribute = attributes.item(i).toAttr();
                attribute.setValue(withoutUnwritable(attribute.value(), dropped));
            }
            dropUnwritable(node.firstChild(), dropped);
        }
    }
}

// The record as it goes into the file: its own lines, indented within itself only.
QByteArray recordBytes(const SessionDayFile::RecordMaker &makeRecord, const QString &path)
{
    QDomDocument document;
    document.appendChild(makeRecord(document));
    int dropped = 0;
    dropUnwritable(document.firstChild(), &dropped);
    if (dropped > 0)
        qWarning("%d characters XML cannot hold were left out of the session record written to %s", dropped,
                 qPrintable(path));
    QByteArray bytes = document.toByteArray(4);
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    return bytes;
}

// Where a day file read as one takes a new record: before its top element's end tag, or in
// place of the "/>" of an empty one (`empty`). -1 when it is no day file.
qsizetype insertionPoint(const QByteArray &bytes, bool *empty, QString *why)
{
    // Byte offsets are found through the decoded text, so it must decode to the same bytes. The
    // decoder drops a byte-order mark at the start: offsets in the text are past it in the file.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        *why = QStringLiteral("not UTF-8");
        return -1;
    }
    const qsizetype mark = bytes.startsWith("\xEF\xBB\xBF") && !text.startsWith(QChar(0xFEFF)) ? 3 : 0;
    BoundedXmlReader reader(text);
    int depth = 0;
    qsizetype end = -1;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (depth == 0 && reader.stream().qualifiedName() != u"records") {
                *why = QStringLiteral("no records element");
                return -1;
            }
            if (++depth > kMaxDepth) {
                *why = QStringLiteral("nested deeper than %1 levels").arg(kMaxDepth);
                return -1;
            }
        } else if (token == QXmlStreamReader::EndElement && --depth == 0) {
            end = qsizetype(reader.stream().characterOffset());
        }
    }
    if (reader.hasError() || end < 0) {
        *why = reader.hasError() ? reader.errorString() : QStringLiteral("no records element");
        return -1;
    }
    // A file kept must give its records to every reader of the day.
    *why = LogParseOperation::read(bytes, nullptr);
    if (!why->isEmpty())
        return -1;
    // The end tag is the last "<" before the offset just past it.
    const qsizetype tag = text.lastIndexOf(QLatin1Char('<'), end - 1);
    *empty = text.mid(end - 2, 2) == QLatin1String("/>") && text.mid(tag, 2) != QLatin1String("</");
    const qsizetype at = *empty ? end - 2 : tag;
    return mark + QStringView(text).left(at).toUtf8().size();
}

} // namespace

QString SessionDayFile::unreadable(const QByteArray &bytes)
{
    bool empty = false;
    QString why;
    insertionPoint(bytes, &empty, &why);
    return why;
}

bool SessionDayFile::append(const QString &path, const RecordMaker &makeRecord, const Writer &write)
{
    const QString folder = QFileInfo(path).absolutePath();
    const std::shared_ptr<std::mutex> turn = turnOfFolder(folder);
    std::lock_guard lock(*turn);
    const FolderLock folderLock(folder);
    const QByteArray record = recordBytes(makeRecord, path);
    // What was there stays byte for byte: the record goes in before the top element's end tag, so
    // the file grows by the record alone and whatever it held reads again as it did.
    QByteArray bytes;
    // Nothing, or no regular file (a FIFO, a folder), at the name: the day starts afresh. A file
    // the record cannot go into (no day file, or too large to be one the engine wrote) is the
    // user's all the same: it is kept under another name first, and the day starts afresh.
    QString why;
    if (const RegularFile::Opened opened = RegularFile::open(path); opened.ok()) {
        const Descriptor file(opened.fd);
        const RegularFile::Content content = RegularFile::readAll(file.get(), LogParseOperation::kMaxDayFile);
        bool empty = false;
        const qsizetype at = content.ok() ? insertionPoint(content.bytes, &empty, &why) : -1;
        if (!content.ok())
            why = content.error;
        if (at >= 0) {
            bytes = content.bytes;
            if (empty)
                bytes.replace(at, 2, QByteArray(">\n") + record + "</records>");
            else
                bytes.insert(at, record);
        }
    }
    if (bytes.isEmpty() && !why.isEmpty()) {
        QString error;
        const QString kept = SafeFile::keepAside(path, QStringLiteral("unreadable"), &error);
        if (kept.isEmpty()) {
            qWarning("The day file %s cannot take a record (%s) and %s: the record is not written",
                     qPrintable(path), qPrintable(why), qPrintable(error));
            return false;
        }
        qWarning("The day file %s cannot take a record (%s): it is kept as %s and the day starts afresh",
                 qPrintable(path), qPrintable(why), qPrintable(kept));
    }
    if (bytes.isEmpty())
        bytes = (kDeclaration + QStringLiteral("\n<records>\n")).toUtf8() + record + "</records>\n";
    return write(path, bytes);
}
