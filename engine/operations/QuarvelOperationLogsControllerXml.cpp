// The XML session records: one record per run in the day file of the session logs.
#include "engine/operations/QuarvelOperationLogsController.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/ClientOnlineLogController.h"
#include "common/foundation/SessionDayFile.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "common/foundation/LogParseOperation.h"
#include "common/platform/RegularFile.h"
#include "common/platform/UserFileIdentity.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/account/ZPUtility.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

namespace {

bool isXmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Characters XML cannot carry at all (controls, unpaired surrogates) become U+FFFD.
QString xmlSafe(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (!c.isSurrogate() && isXmlCharacter(c.unicode())) {
            out += c;
        } else {
            out += QChar(0xFFFD);
        }
    }
    return out;
}

QDomElement textElement(QDomDocument &document, const QString &name, const QString &text)
{
    QDomElement element = document.createElement(name);
    element.appendChild(document.createTextNode(xmlSafe(text)));
    return element;
}

// A CDATA section cannot hold "]]>": the text is split there into adjacent sections, which a
// reader joins back to the same text.
QDomElement cdataElement(QDomDocument &document, const QString &name, const QString &text)
{
    QDomElement element = document.createElement(name);
    const QString safe = xmlSafe(text);
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = safe.indexOf(QStringLiteral("]]>"), from);
        if (end < 0) {
            element.appendChild(document.createCDATASection(safe.mid(from)));
            break;
        }
        element.appendChild(document.createCDATASection(safe.mid(from, end + 2 - from)));
        from = end + 2;
    }
    return element;
}

QString escaped(const QString &text)
{
    return stringByAddingRFC3875PercentEscapesUsingEncodingForKey(text);
}
} // namespace

QString QuarvelOperationLogsController::logXmlFilePath() const
{
    const QString logs = mPaths.pathForApplicationFile(EngineCatalogueFile::SessionLogsNewFolderPath);
    // Without the profile's session-log folder there is no day file: never "/LOGXML".
    if (logs.isEmpty())
        return {};
    const QString folder = logs + QStringLiteral("/LOGXML");
    if (!QFileInfo(folder).isDir())
        QuarvelOperationFileAccess::makeFolder(folder, fileOwner());
    const QString date = QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy"));
    return mOpDataModel->operationStartType() == 2 ? QStringLiteral("%1/%2_cdp.xml").arg(folder, date)
                                                   : QStringLiteral("%1/%2.xml").arg(folder, date);
}

void QuarvelOperationLogsController::setOperationCode()
{
    mLogsDataModel->setOpCode(operationCodeFor(mOpDataModel->operationType(), mOpDataModel->operationStartType()));
}

qint64 QuarvelOperationLogsController::operationCodeFor(qint32 type, qint32 start)
{
    qint64 code = 12;
    if (type == 0 && (start == 0 || start == 3))
        code = 1;
    else if (type == 0 && start == 1)
        code = 2;
    else if (type == 2 && start == 0)
        code = 3;
    else if (type == 1 && start == 0)
        code = 13;
    else if (type == 3 && start == 0)
        code = 15;
    else if (type == 2 && start == 1)
        code = 11;
    else if (type == 1 && start == 1)
        code = 14;
    else if (start == 2)
        code = 7;
    return code;
}

QDomElement QuarvelOperationLogsController::createRecordsNodeWithDataForXmlFile(QDomDocument &document) const
{
    const QuarvelLogsDataModel &logs = *mLogsDataModel;
    const QString user = mUserObject ? mUserObject->userName() : QString();
    QDomElement record = document.createElement(QStringLiteral("record"));
    record.appendChild(textElement(document, QStringLiteral("uname"), user));
    record.appendChild(textElement(document, QStringLiteral("status"), logs.status()));
    record.appendChild(
        textElement(document, QStringLiteral("duration"),
                    ZPUtility::getSessionDurationWithStartDate(logs.startTime(), logs.endTime())));

    const QString computer = mOpDataModel->serverType() == 3 ? mComputerName : escaped(mComputerName);
    QString content =
        QStringLiteral("Ref : Username - %1!!!%2!!!%3!!!%4!!!%5!!!%6!!!%7!!!Start time: %8!!!End time: %9!!!")
            .arg(escaped(user), QStringLiteral("%1 (%2)").arg(mVersion, mReleaseDate), computer,
                 QStringLiteral("%1 location: %2").arg(logs.operationDetailName(), logs.opLocation()),
                 QStringLiteral("Operation type: ") + logs.isIntOrSchForBackupStr() + QLatin1Char('_') +
                     logs.profile(),
                 logs.finalStatusStr(), logs.errorStr(), logs.startTime(), logs.endTime());
    content += QString(logs.fileCountInfoStr()).replace(QLatin1Char('\n'), QStringLiteral("!!!"));
    record.appendChild(cdataElement(document, QStringLiteral("content"), content));

    const QString sessionFile = mSessionLogKeeper ? mSessionLogKeeper->OperationSessionFile() : QString();
    record.appendChild(
        cdataElement(document, QStringLiteral("lpath"),
                     sessionFile.isEmpty() ? QStringLiteral("NO File") : QFileInfo(sessionFile).fileName()));
    return record;
}

QDomElement QuarvelOperationLogsController::recordTextElement(QDomDocument &document, const QString &name,
                                                              const QString &text)
{
    return textElement(document, name, text);
}

QDomElement QuarvelOperationLogsController::recordCDataElement(QDomDocument &document, const QString &name,
                                                               const QString &text)
{
    return cdataElement(document, name, text);
}

bool QuarvelOperationLogsController::appendRecordToDayFile(
    const QString &path, const ProfileOwner &profile,
    const std::function<QDomElement(QDomDocument &)> &makeRecord)
{
    // The day file is read, locked and written back below the profile's home with the user's rights,
    // so a folder swapped for a link can neither show root's file to the read nor take the write.
    bool appended = false;
    UserFileIdentity::runForPath(path, profile, [&] {
        appended = SessionDayFile::append(path, makeRecord, [&profile](const QString &file, const QByteArray &bytes) {
            return QuarvelOperationFileAccess::replaceFile(file, bytes, profile);
        });
        return true;
    });
    return appended;
}

void QuarvelOperationLogsController::createViewLogsXmlFile()
{
    const QuarvelLogsDataModel &logs = *mLogsDataModel;
    const QuarvelCoreOperationStatsModel &stats = mOperationStatsModel;
    const QString path = logXmlFilePath();
    if (path.isEmpty()) {
        writeTraceWithString(QStringLiteral("No session-log folder for the profile: the day record is not written"), false);
        return;
    }
    // A continuous-protection day file gets a new start with each record. Below the profile's
    // home with the user's rights: a folder on the way swapped for a link leads nowhere of root's.
    const bool continuous = mOpDataModel->operationStartType() == 2;
    QString unreadableReason;
    UserFileIdentity::runForPath(path, fileOwner(), [&] {
        if (!QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            return true;
        if (continuous)
            return QFile::remove(path);
        QString &reason = unreadableReason;
        const RegularFile::Content read = RegularFile::read(path, LogParseOperation::kMaxDayFile);
        if (!read.ok()) {
            reason = read.error;
        } else {
            reason = SessionDayFile::unreadable(read.bytes);
        }
        return true;
    });
    if (!unreadableReason.isEmpty())
        writeTraceWithString(
            QStringLiteral("Session records %1 could not be read (%2); a new day file is started").arg(path, unreadableReason),
            false);
    appendRecordToDayFile(path, fileOwner(), [&](QDomDocument &document) {
        QDomElement record = createRecordsNodeWithDataForXmlFile(document);
        const auto add = [&](const QString &name, const QString &text) {
            record.appendChild(textElement(document, name, text));
        };
        add(QStringLiteral("datetime"), ZPUtility::getSessionLogTime());
        add(QStringLiteral("files"), QString::number(qint64(stats.fileCountConsideredForEngine())));
        add(QStringLiteral("filesinsync"), QString::number(qint64(stats.fileCountSyncForEngine())));
        add(QStringLiteral("optype"), QString::number(logs.opCode()));
        add(QStringLiteral("logfile"), logs.pathForDetailsLogFile());
        add(QStringLiteral("logname"), QFileInfo(path).completeBaseName());
        add(QStringLiteral("size"), QString::number(stats.totalBackedUpFileSizeForEngine()));
        add(QStringLiteral("alert"), logs.errorStr());
        if (mUserObject && !mUserObject->mpcName().isEmpty())
            add(QStringLiteral("mpc"), mUserObject->mpcName());
        add(QStringLiteral("backedupfiles"),
            QString::number(stats.fileCountSuccessForEngine() + stats.fileCountSyncForEngine()));
        return record;
    });
}
