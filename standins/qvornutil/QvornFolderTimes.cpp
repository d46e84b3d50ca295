#include "standins/qvornutil/QvornFolderTimes.h"

#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace QvornFolderTimes {

QStringList holdingFolders(const QStringList &relatives)
{
    QSet<QString> seen;
    for (const QString &relative : relatives) {
        for (qsizetype slash = relative.lastIndexOf(QLatin1Char('/')); slash > 0;
             slash = relative.lastIndexOf(QLatin1Char('/'), slash - 1)) {
            const QString folder = relative.left(slash);
            // Its parents came in with it.
            if (seen.contains(folder))
                break;
            seen.insert(folder);
        }
    }
    // Deepest first, then by name; each folder's depth counted once.
    std::vector<std::pair<qsizetype, QString>> byDepth;
    byDepth.reserve(size_t(seen.size()));
    for (const QString &folder : std::as_const(seen))
        byDepth.emplace_back(folder.count(QLatin1Char('/')), folder);
    std::sort(byDepth.begin(), byDepth.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    QStringList folders;
    folders.reserve(qsizetype(byDepth.size()));
    for (auto &[depth, folder] : byDepth)
        folders.append(std::move(folder));
    return folders;
}

int keptMode(unsigned mode)
{
    return int(mode & 0777 & ~unsigned(S_IWOTH));
}

bool apply(int fd, int mode, qint64 mtimeMs)
{
    // Whole seconds rounded down, so that a time before 1970 keeps a nanosecond part in range.
    const qint64 seconds = mtimeMs >= 0 ? mtimeMs / 1000 : -((-mtimeMs + 999) / 1000);
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {time_t(seconds), long((mtimeMs - seconds * 1000) * 1000000)}};
    const bool moded = ::fchmod(fd, mode_t(keptMode(unsigned(mode)))) == 0;
    return ::futimens(fd, times) == 0 && moded;
}

} // namespace QvornFolderTimes
