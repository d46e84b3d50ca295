#include "foundation/SessionDayFile.h"

#include "platform/BoundedDomDocument.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>

namespace {

std::mutex gDayFileLock;

const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");

// flock on the folder: no lock file is made beside the records.
class FolderLock {
public:
    explicit FolderLock(const QString &folder)
        : mFd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
        if (mFd >= 0)
            ::flock(mFd, LOCK_EX);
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

} // namespace

bool SessionDayFile::append(const QString &path, const RecordMaker &makeRecord, const Writer &write)
{
    std::lock_guard lock(gDayFileLock);
    const FolderLock folderLock(QFileInfo(path).absolutePath());
    QDomDocument document;
    bool parsed = false;
    if (QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            Result<QDomDocument> read = BoundedDomDocument::parse(file.readAll(), path);
            parsed = read && read.value().documentElement().tagName() == QLatin1String("records");
            if (parsed)
                document = std::move(read.value());
        }
    }
    if (!parsed) {
        document = QDomDocument();
        document.appendChild(document.createElement(QStringLiteral("records")));
    }
    document.documentElement().appendChild(makeRecord(document));
    // The declaration is always written the same way, whatever form a read file had.
    for (QDomNode node = document.firstChild(); !node.isNull();) {
        const QDomNode next = node.nextSibling();
        if (node.isProcessingInstruction() && node.nodeName() == QLatin1String("xml"))
            document.removeChild(node);
        node = next;
    }
    QByteArray bytes = (kDeclaration + QLatin1Char('\n')).toUtf8() + document.toByteArray(4);
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    return write(path, bytes);
}
