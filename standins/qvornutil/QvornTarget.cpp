#include "standins/qvornutil/QvornTarget.h"

#include <QStringList>

namespace {
// Position of the "::" that ends the host, skipping a bracketed IPv6 host. Account names are
// often e-mail addresses, so the user part may hold '@' itself: the host follows the last one.
qsizetype moduleSeparator(const QString &argument)
{
    bool bracketed = false;
    for (qsizetype i = 0; i + 1 < argument.size(); ++i) {
        const QChar c = argument.at(i);
        if (c == QLatin1Char('['))
            bracketed = true;
        else if (c == QLatin1Char(']'))
            bracketed = false;
        else if (!bracketed && c == QLatin1Char(':') && argument.at(i + 1) == QLatin1Char(':'))
            return i;
    }
    return -1;
}
} // namespace

bool QvornTarget::isRemote(const QString &argument)
{
    return moduleSeparator(argument) > 0;
}

namespace {
// A path of plain names after one leading '/' (no empty, "." or ".." part, no '/' at the end) is
// its own normal form: most list lines are.
bool isNormal(const QString &path)
{
    if (path.size() < 2 || path.at(0) != QLatin1Char('/') || path.endsWith(QLatin1Char('/')))
        return false;
    qsizetype start = 1;
    for (;;) {
        const qsizetype slash = path.indexOf(QLatin1Char('/'), start);
        const qsizetype end = slash < 0 ? path.size() : slash;
        const QStringView part = QStringView(path).mid(start, end - start);
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        if (slash < 0)
            return true;
        start = slash + 1;
    }
}
} // namespace

QString QvornTarget::normalizePath(const QString &path)
{
    if (isNormal(path))
        return path;
    QStringList parts;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return {};
        parts.append(part);
    }
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QString QvornTarget::join(const QString &folder, const QString &path)
{
    // Two normal paths make a normal one as they stand: a backup joins one for each of its files.
    if (isNormal(path)) {
        if (folder == QLatin1String("/"))
            return path;
        if (isNormal(folder))
            return folder + path;
    }
    return normalizePath(folder + QLatin1Char('/') + path);
}

bool QvornTarget::parse(const QString &argument, QvornTarget *target)
{
    const qsizetype separator = moduleSeparator(argument);
    if (separator <= 0)
        return false;
    QString head = argument.left(separator);
    QString tail = argument.mid(separator + 2);
    const qsizetype at = head.lastIndexOf(QLatin1Char('@'));
    QvornTarget t;
    if (at >= 0) {
        t.user = head.left(at);
        head = head.mid(at + 1);
    }
    if (head.startsWith(QLatin1Char('[')) && head.endsWith(QLatin1Char(']')))
        head = head.mid(1, head.size() - 2);
    t.host = head;
    const qsizetype slash = tail.indexOf(QLatin1Char('/'));
    t.module = slash < 0 ? tail : tail.left(slash);
    t.path = normalizePath(slash < 0 ? QString() : tail.mid(slash));
    if (t.host.isEmpty() || t.module.isEmpty() || t.path.isNull())
        return false;
    *target = t;
    return true;
}
