#include "common/utility/LogNode.h"

#include "common/platform/MainBundle.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

constexpr long kContinuousBackup = 7;
constexpr long kSync = 12;

QString element(const char *tag, const QString &value)
{
    return QStringLiteral("\t<%1>%2</%1>\n").arg(QLatin1String(tag), value);
}

} // namespace

long LogNode::optypeValue() const
{
    // As a number is read from text: leading blanks, an optional sign, then digits up to the first
    // other character.
    const QString text = mOptype.trimmed();
    qsizetype end = 0;
    if (end < text.size() && (text[end] == QLatin1Char('-') || text[end] == QLatin1Char('+')))
        ++end;
    while (end < text.size() && text[end].isDigit() && text[end].unicode() < 128)
        ++end;
    bool ok = false;
    const long value = text.left(end).toLong(&ok);
    return ok ? value : 0;
}

QString LogNode::flattenSelfToXML() const
{
    QString xml = QStringLiteral("<record>\n");
    xml += element("datetime", mDatetime);
    xml += element("uname", mUname);
    xml += element("files", mFiles);
    xml += element("filesinsync", mFilesinsync);
    xml += element("status", mStatus);
    xml += element("duration", mDuration);
    xml += element("content", mContent);
    xml += element("optype", QString::number(optypeValue()));
    xml += element("lpath", mLpath);
    xml += element("logfile", mLogfile);
    xml += element("logname", mLogname);
    if (MainBundle::application() == MainBundle::Application::Engine) {
        xml += element("alert", mAlert);
        xml += element("size", mSize);
        xml += element("backedupfiles", mBackedupfiles);
        xml += element("mpc", mMpc);
    }
    xml += QStringLiteral("</record>\n");
    return xml;
}

QString LogNode::fetchSummary() const
{
    QFile file(mLogfile + QStringLiteral(".summary"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(file.readAll());
    if (decoder.hasError())
        return {};
    return text.isNull() ? QStringLiteral("") : text;
}

QString LogNode::getOpName(long code)
{
    switch (code) {
    case 1:
        return QStringLiteral("Backup");
    case 2:
        return QStringLiteral("Scheduled Backup");
    case 3:
        return QStringLiteral("Restore");
    case 4:
        return QStringLiteral("Search");
    case 5:
        return QStringLiteral("Delete");
    case 6:
        return QStringLiteral("Rename");
    case 7:
        return QStringLiteral("Continuous Backup");
    case 8:
        return QStringLiteral("Archive Cleanup");
    case 9:
        return QStringLiteral("PutBack");
    case 10:
        return QStringLiteral("Periodic Cleanup");
    case 11:
        return QStringLiteral("Schedule Restore");
    case 12:
        return QStringLiteral("Sync");
    case 13:
        return QStringLiteral("Local Backup");
    case 14:
        return QStringLiteral("Local Scheduled Backup");
    case 15:
        return QStringLiteral("Local Restore");
    case 16:
        return QStringLiteral("Local Delete");
    default:
        return {};
    }
}

QString LogNode::getLogName() const
{
    const QString name = QFileInfo(mLogfile).fileName();
    if (name.size() < 11)
        return QStringLiteral("");
    const QString date = name.mid(1, 10);
    switch (optypeValue()) {
    case kContinuousBackup:
        return date + QStringLiteral("_cdp");
    case kSync:
        return date + QStringLiteral("_sync");
    default:
        return date;
    }
}

bool LogNode::isSyncNode() const
{
    return mLogfile.endsWith(QStringLiteral("_sync"));
}
