#include "common/database/ListingPaths.h"

#include <QStringList>

QString ListingPaths::appendComponent(const QString &folder, const QString &path)
{
    QString head = folder;
    while (head.size() > 1 && head.endsWith(QLatin1Char('/')))
        head.chop(1);
    QString tail = path;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    while (tail.endsWith(QLatin1Char('/')))
        tail.chop(1);
    if (tail.isEmpty())
        return head;
    if (head.isEmpty() || head == QLatin1String("/"))
        return head + tail;
    return head + QLatin1Char('/') + tail;
}

QString ListingPaths::storedForm(const QString &path, const StoredForm &options)
{
    QString form = path;
    if (!options.computerFolder.isEmpty())
        form = QLatin1Char('/') + appendComponent(options.computerFolder, form);
    if (options.vornMarker)
        form.replace(QLatin1Char('\\'), QStringLiteral("!%"));
    form.replace(QLatin1Char('/'), QLatin1Char('\\'));
    form.replace(QLatin1Char('\''), QStringLiteral("''"));
    form.prepend(QLatin1Char('\\'));
    if (!options.autosync && form.startsWith(QLatin1String("\\\\\\")))
        form.remove(0, 1);
    return form;
}

QString ListingPaths::macPath(const QString &stored, bool vornMarker)
{
    QString path = stored;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    path.replace(QStringLiteral("''"), QStringLiteral("'"));
    if (vornMarker)
        path.replace(QStringLiteral("!%"), QStringLiteral("\\"));
    return path.mid(1);
}

QString ListingPaths::onlineUpdaterPath(const QString &path, const QString &computerFolder,
                                        bool storageService)
{
    QString form;
    if (!path.isEmpty()) {
        form = path;
        if (!computerFolder.isEmpty() && !form.startsWith(computerFolder))
            form.prepend(computerFolder);
    } else {
        if (computerFolder.isEmpty())
            return computerFolder;
        form = computerFolder;
    }
    if (storageService)
        form.replace(QLatin1Char('\\'), QStringLiteral("!%"));
    form.replace(QLatin1Char('/'), QLatin1Char('\\'));
    form.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\\') + form;
}

QString ListingPaths::localUpdaterPath(const QString &path, const QString &computerFolder, bool dedup)
{
    QString form;
    if (dedup) {
        form = QStringLiteral("/%1%2").arg(computerFolder, path);
    } else {
        form = path;
        if (!computerFolder.isEmpty() && !form.startsWith(computerFolder))
            form = form.startsWith(computerFolder.mid(1)) ? QLatin1Char('/') + form : computerFolder + form;
    }
    if (!form.startsWith(QLatin1Char('/')))
        form.prepend(QLatin1Char('/'));
    return form;
}

QString ListingPaths::addingComputerFolder(const QString &path, bool enabled, const QString &name)
{
    return enabled ? QStringLiteral("/%1%2").arg(name, path) : path;
}

QString ListingPaths::removingComputerFolder(const QString &path, bool enabled)
{
    if (!enabled)
        return path;
    QStringList parts = path.split(QLatin1Char('/'));
    // "/<computer>/rest": the empty root part and the computer folder go.
    if (parts.size() <= 2)
        return QStringLiteral("/");
    parts = parts.mid(2);
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}
