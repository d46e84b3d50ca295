#include "foundation/SessionDayFile.h"

#include "foundation/LogParseOperation.h"
#include "platform/BoundedDomDocument.h"
#include "platform/FileSideLock.h"
#include "platform/RegularFile.h"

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

} // namespace

bool SessionDayFile::append(const QString &path, const RecordMaker &makeRecord, const Writer &write)
{
    std::lock_guard lock(gDayFileLock);
    const FolderLock folderLock(QFileInfo(path).absolutePath());
    QDomDocument document;
    bool parsed = false;
    // A day file that is no regular file, or too large to be one the engine wrote, starts afresh.
    if (const RegularFile::Content content = RegularFile::read(path, LogParseOperation::kMaxDayFile); content.ok()) {
        Result<QDomDocument> read = BoundedDomDocument::parse(content.bytes, path);
        parsed = read && read.value().documentElement().tagName() == QLatin1String("records");
        if (parsed)
            document = std::move(read.value());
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
