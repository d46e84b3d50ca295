#include "standins/qvornutil/QvornListLine.h"

#include <QRegularExpression>
#include <QStringList>

const QString QvornListLine::kLinkSeparator = QStringLiteral("27\u03b1/\u00df20");

QvornListLine QvornListLine::parse(const QString &text)
{
    static const QRegularExpression dedup(
        QStringLiteral("^(.*):([^:$]*)\\$(\\d+)\\$(\\d+)\\$([^$]*)\\$([^$]*)\\$([^$]*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    QvornListLine line;
    QString head = text;
    const qsizetype link = text.indexOf(kLinkSeparator);
    if (link >= 0) {
        head = text.left(link);
        const QStringList target = text.mid(link + kLinkSeparator.size()).split(QLatin1Char('$'));
        line.linkTarget = target.value(0);
        line.linkTargetVersion = target.value(1).toInt();
        line.linkRepository = target.value(2);
    }
    const QRegularExpressionMatch m = dedup.match(head);
    if (!m.hasMatch()) {
        line.path = head;
        return line;
    }
    line.kind = link >= 0 ? Kind::Link : Kind::Dedup;
    line.path = m.captured(1);
    line.checksum = m.captured(2);
    line.mtimeSeconds = m.captured(3).toLongLong();
    line.size = m.captured(4).toLongLong();
    line.fileSeekId = m.captured(5);
    line.folderSeekId = m.captured(6);
    line.fullPathSeekId = m.captured(7);
    line.dedupPart = head;
    return line;
}

QString QvornListLine::errorName() const
{
    if (kind == Kind::Plain)
        return path;
    return path + QStringLiteral("$$$") + fullPathSeekId + QStringLiteral("$$$") + checksum;
}
