#include "common/runner/RunOutputFiles.h"

#include <QDir>
#include <QFile>

namespace RunOutputFiles {

void take(const QString &folder, const std::function<bool()> &stop, const std::function<void(const QString &text)> &handle)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return;
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        if (stop())
            return;
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        file.close();
        file.remove();
        handle(text);
    }
}

} // namespace RunOutputFiles
