#include "common/platform/SideBarPlaces.h"

#include "common/platform/BoundedDomDocument.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SystemErrorText.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxPlacesFile = 4 << 20;

struct PlacesFile {
    bool exists = false;
    QByteArray bytes;
    mode_t mode = 0600;
};

// The file as it stands, never through a link; a missing file is an empty one.
Result<PlacesFile> readPlaces(const QString &path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return Result<PlacesFile>::success({});
        return Result<PlacesFile>::failure(
            QStringLiteral("%1 cannot be read: %2")
                .arg(path, errno == ELOOP ? QStringLiteral("it is a link") : SystemErrorText::of(errno)));
    }
    PlacesFile file;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPlacesFile) {
        ::close(fd);
        return Result<PlacesFile>::failure(
            QStringLiteral("%1 is not a regular file of a sensible size").arg(path));
    }
    file.exists = true;
    file.mode = st.st_mode & 0777;
    file.bytes.resize(qsizetype(st.st_size));
    qsizetype got = 0;
    while (got < file.bytes.size()) {
        const ssize_t n = ::read(fd, file.bytes.data() + got, size_t(file.bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    file.bytes.truncate(got);
    return Result<PlacesFile>::success(std::move(file));
}

// A GTK line: the URI, then optionally a blank and the label shown instead of the folder's name.
QString gtkDisplayName(const QByteArray &line)
{
    const qsizetype blank = line.indexOf(' ');
    if (blank >= 0)
        return QString::fromUtf8(line.mid(blank + 1));
    return QUrl::fromEncoded(line).fileName();
}

QDomElement titleOf(const QDomElement &bookmark)
{
    return bookmark.firstChildElement(QStringLiteral("title"));
}

Result<QDomDocument> parseXbel(const QByteArray &text)
{
    Result<QDomDocument> parsed = BoundedDomDocument::parse(
        text, QStringLiteral("The places file"),
        BoundedDomDocument::defaultBounds(BoundedXmlReader::DocumentType::WithoutInternalSubset));
    if (!parsed)
        return Result<QDomDocument>::failure(QStringLiteral("not a places file (%1)").arg(parsed.error()));
    const QDomDocument &document = parsed.value();
    if (document.documentElement().tagName() != QLatin1String("xbel"))
        return Result<QDomDocument>::failure(QStringLiteral("not a places file (no xbel element)"));
    return Result<QDomDocument>::success(document);
}

} // namespace

SideBarPlaces::Files SideBarPlaces::defaultFiles()
{
    const QString home = QDir::homePath();
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!config.startsWith(QLatin1Char('/')))
        config = home + QStringLiteral("/.config");
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (!data.startsWith(QLatin1Char('/')))
        data = home + QStringLiteral("/.local/share");
    return {config + QStringLiteral("/gtk-3.0/bookmarks"), data + QStringLiteral("/user-places.xbel")};
}

std::optional<QByteArray> SideBarPlaces::gtkRemoved(const QByteArray &text, const QString &name)
{
    QList<QByteArray> lines = text.split('\n');
    const qsizetype before = lines.size();
    lines.removeIf([&](const QByteArray &line) { return !line.isEmpty() && gtkDisplayName(line) == name; });
    if (lines.size() == before)
        return std::nullopt;
    return lines.join('\n');
}

Result<std::optional<QByteArray>> SideBarPlaces::kdeRemoved(const QByteArray &text, const QString &name)
{
    using R = Result<std::optional<QByteArray>>;
    Result<QDomDocument> parsed = parseXbel(text);
    if (!parsed)
        return R::failure(parsed.error());
    QDomElement root = parsed.value().documentElement();
    bool removed = false;
    for (QDomElement e = root.firstChildElement(QStringLiteral("bookmark")); !e.isNull();) {
        const QDomElement next = e.nextSiblingElement(QStringLiteral("bookmark"));
        if (titleOf(e).text() == name) {
            root.removeChild(e);
            removed = true;
        }
        e = next;
    }
    return R::success(removed ? std::optional<QByteArray>(parsed.value().toByteArray(1)) : std::nullopt);
}

namespace {

// Reads the file, applies the edit and writes the result whole when it changed; a missing file
// has nothing to remove.
template <typename Edit> Result<bool> editPlaces(const QString &path, Edit edit)
{
    Result<PlacesFile> file = readPlaces(path);
    if (!file)
        return Result<bool>::failure(file.error());
    if (!file->exists)
        return Result<bool>::success(false);
    Result<std::optional<QByteArray>> edited = edit(file->bytes);
    if (!edited)
        return Result<bool>::failure(QStringLiteral("%1: %2").arg(path, edited.error()));
    if (!edited.value())
        return Result<bool>::success(false);
    QString error;
    if (!SafeFile::replace(path, *edited.value(), file->mode, &error))
        return Result<bool>::failure(QStringLiteral("%1 not written: %2").arg(path, error));
    return Result<bool>::success(true);
}

Result<bool> both(const Result<bool> &gtk, const Result<bool> &kde)
{
    if (!gtk)
        return gtk;
    if (!kde)
        return kde;
    return Result<bool>::success(gtk.value() || kde.value());
}

} // namespace

Result<bool> SideBarPlaces::removeNamed(const QString &displayName) const
{
    const Result<bool> gtk = editPlaces(mFiles.gtkBookmarks, [&](const QByteArray &text) {
        return Result<std::optional<QByteArray>>::success(gtkRemoved(text, displayName));
    });
    const Result<bool> kde = editPlaces(
        mFiles.kdePlaces, [&](const QByteArray &text) { return kdeRemoved(text, displayName); });
    return both(gtk, kde);
}
