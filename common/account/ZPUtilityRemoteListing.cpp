#include "common/account/ZPUtility.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <functional>
#include <mutex>

namespace {

const QString kDirectory = QStringLiteral("directory");
const QString kNotDirectory = QStringLiteral("not directory");
const QString kSnapshotMark = QStringLiteral("BackUp_nightly.");

// The check lists, made on first use and kept for the process.
std::mutex gChecklistMutex;
std::optional<QHash<QString, QString>> gDirectoryChecklist;
std::optional<QHash<QString, QString>> gSizeChecklist;

void recordDirectoryState(const QString &path, const QString &state)
{
    std::lock_guard lock(gChecklistMutex);
    if (!gDirectoryChecklist)
        gDirectoryChecklist.emplace();
    gDirectoryChecklist->insert(path, state);
}

void recordSize(const QString &path, const QString &size)
{
    std::lock_guard lock(gChecklistMutex);
    if (!gSizeChecklist)
        gSizeChecklist.emplace();
    gSizeChecklist->insert(path, size);
}

QString childPath(const QString &parent, const QString &name)
{
    return parent == QLatin1String("/") ? QLatin1Char('/') + name : parent + QLatin1Char('/') + name;
}

QString lastComponent(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.section(QLatin1Char('/'), -1);
}

// The engine's own files in an account, never listed.
bool isEngineFile(const QString &name)
{
    const QString last = lastComponent(name);
    return last == QLatin1String("filelist_final.ldb") || last == QLatin1String("filelist.ldb") ||
           last == QLatin1String("Encrypted_Data") ||
           last == QLatin1String("backup_restore_logs_do_not_delete") ||
           last.endsWith(QLatin1String(".idxlist"));
}

// Hidden names are left out only while the account's settings file exists and does not say to
// show them.
bool hidesHiddenNames()
{
    const QString settings =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::AppDefaultSettings);
    if (!QFileInfo::exists(settings))
        return false;
    const QVariantMap account =
        PropertyList::readDictionary(settings).value(User::sharedUser()->UserName()).toMap();
    return !account.value(QStringLiteral("ShowHiddenFilesKey ")).toBool();
}

// A bracketed field's value: the text after its first "[".
QString fieldValue(const QString &field)
{
    const qsizetype open = field.indexOf(QLatin1Char('['));
    return open < 0 ? field : field.mid(open + 1);
}

QStringList bracketedFields(const QString &line)
{
    return line.split(QLatin1Char(']'));
}

// A name may hold "]" itself: it runs from its field to the last one that the closing "]" ends.
QString bracketedName(const QStringList &fields, qsizetype start)
{
    qsizetype end = fields.size();
    if (end > start + 1 && fields.last().isEmpty())
        --end;
    QStringList parts;
    for (qsizetype i = start; i < end; ++i)
        parts.append(fieldValue(fields.at(i)));
    return parts.join(QLatin1Char(']'));
}

// The words of a line split at single blanks, with the index of each non-empty one, so that a
// tail can be joined again with its runs of blanks intact.
struct Words {
    QStringList pieces;
    QList<qsizetype> wordAt; // piece index of the n-th word

    explicit Words(const QString &line) : pieces(line.split(QLatin1Char(' ')))
    {
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (!pieces.at(i).isEmpty())
                wordAt.append(i);
        }
    }
    qsizetype count() const { return wordAt.size(); }
    QString word(qsizetype n) const { return pieces.at(wordAt.at(n)); }
    QString tailFrom(qsizetype n) const { return pieces.mid(wordAt.at(n)).join(QLatin1Char(' ')); }
};

struct PipeRecord {
    QString path;
    QString name;
    QStringList fields;
};

// Steps shared by the pipe-listing parsers: records, fields, hidden and engine names.
QList<PipeRecord> pipeRecords(const QString &text)
{
    QList<PipeRecord> records;
    const bool hideHidden = hidesHiddenNames();
    for (const QString &record : text.split(QStringLiteral("||"))) {
        const qsizetype marker = record.indexOf(QStringLiteral("//"));
        if (record.isEmpty() || marker < 0)
            continue;
        const QStringList fields = record.mid(marker + 2).split(QLatin1Char('|'));
        if (fields.size() != 4)
            continue;
        const QString path = QLatin1Char('/') + fields.at(0);
        const QString name = lastComponent(path);
        if ((hideHidden && name.startsWith(QLatin1Char('.'))) || isEngineFile(name))
            continue;
        records.append({path, name, fields});
    }
    return records;
}

QString localListingDate(const QString &serverDate)
{
    const QString format = QStringLiteral("ddd MMM d HH:mm:ss yyyy");
    QDateTime date = QLocale::c().toDateTime(serverDate.simplified(), format);
    if (!date.isValid())
        return QStringLiteral("");
    date.setTimeZone(QTimeZone(QByteArrayLiteral("America/Los_Angeles")));
    return date.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

bool startsWithAny(const QString &text, const char *letters)
{
    for (const char *c = letters; *c; ++c) {
        if (text.startsWith(QLatin1Char(*c)))
            return true;
    }
    return false;
}

void stablePartition(QVariantList &entries, const std::function<int(const QString &)> &group)
{
    std::stable_sort(entries.begin(), entries.end(), [&group](const QVariant &a, const QVariant &b) {
        return group(a.toMap().value(QStringLiteral("filePath")).toString()) <
               group(b.toMap().value(QStringLiteral("filePath")).toString());
    });
}

} // namespace

std::mutex &ZPUtility::sChecklistMutex = gChecklistMutex;
std::optional<QHash<QString, QString>> &ZPUtility::sDirectoryChecklist = gDirectoryChecklist;
std::optional<QHash<QString, QString>> &ZPUtility::sSizeChecklist = gSizeChecklist;

bool ZPUtility::isRemoteDirectory(const QString &path)
{
    std::lock_guard lock(gChecklistMutex);
    return gDirectoryChecklist && gDirectoryChecklist->value(path) == kDirectory;
}

QString ZPUtility::remoteFileSize(const QString &path)
{
    std::lock_guard lock(gChecklistMutex);
    if (!gSizeChecklist)
        return {};
    return gSizeChecklist->value(path);
}

void ZPUtility::setRemoteSize(const QString &size, const QString &path)
{
    std::lock_guard lock(gChecklistMutex);
    if (gSizeChecklist)
        gSizeChecklist->insert(path, size);
}

void ZPUtility::setRemoteDirectoryState(const QString &state, const QString &path)
{
    std::lock_guard lock(gChecklistMutex);
    if (gDirectoryChecklist)
        gDirectoryChecklist->insert(path, state);
}

void ZPUtility::setDirNode(const QString &type, const QString &size, const QString &name,
                           const QString &parent)
{
    const QString path = childPath(parent, name);
    recordSize(path, size);
    recordDirectoryState(path, startsWithAny(type, "d0D") ? kDirectory : kNotDirectory);
}

void ZPUtility::printRemoteDirectoryCheckList() {}

void ZPUtility::resetRemoteFileSize() {}

QVariantList ZPUtility::serverFiles()
{
    return {};
}

QVariantList ZPUtility::collectServerFilesForUser(const QString &text, const QString &)
{
    QVariantList entries;
    for (const PipeRecord &record : pipeRecords(text)) {
        entries.append(QVariantMap{{QStringLiteral("filePath"), record.name},
                                   {QStringLiteral("fileSize"), record.fields.at(1)},
                                   {QStringLiteral("fileModificationDate"), record.fields.at(2)}});
        recordSize(record.path, record.fields.at(1));
        recordDirectoryState(record.path,
                             record.fields.at(3).startsWith(QLatin1Char('4')) ? kDirectory : kNotDirectory);
    }
    return entries;
}

QVariantList ZPUtility::parseOutput(const QString &text)
{
    QVariantList entries;
    for (const PipeRecord &record : pipeRecords(text)) {
        const bool folder = record.fields.at(3).startsWith(QLatin1Char('4'));
        entries.append(
            QVariantMap{{QStringLiteral("FileName"), record.name},
                        {QStringLiteral("FileSize"), record.fields.at(1)},
                        {QStringLiteral("FileModificationDate"), localListingDate(record.fields.at(2))},
                        {QStringLiteral("FileType"), folder ? QStringLiteral("D") : QStringLiteral("F")}});
    }
    return entries;
}

QVariantList ZPUtility::collectServerFilesInFileIsSnapshotEnabled(const QString &parent, const QString &file,
                                                                  bool)
{
    QVariantList entries;
    for (const QVariant &item : PropertyList::read(file).toList()) {
        const QString line = item.toString();
        if (line.contains(QLatin1Char('/') + kSnapshotMark)) {
            const QString name = line.section(QLatin1Char('/'), 1, 1).section(QLatin1Char('"'), 0, 0);
            recordDirectoryState(childPath(parent, name), kDirectory);
            entries.append(QVariantMap{{QStringLiteral("filePath"), name},
                                       {QStringLiteral("fileSize"), QStringLiteral(" ")},
                                       {QStringLiteral("fileModificationDate"), QStringLiteral(" ")}});
            continue;
        }
        if (!line.startsWith(QLatin1Char('d')) && !line.startsWith(QLatin1Char('-')))
            continue;
        if (line.size() < 44)
            continue; // no name column
        const QString name = line.mid(43);
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = childPath(parent, name);
        if (line.startsWith(QLatin1Char('d'))) {
            recordDirectoryState(path, kDirectory);
        } else {
            recordDirectoryState(path, kNotDirectory);
            recordSize(path, line.mid(10, 13));
        }
        QVariantMap entry{{QStringLiteral("filePath"), name}};
        entry.insert(QStringLiteral("fileModificationDate"), line.mid(23, 19));
        entry.insert(QStringLiteral("fileSize"), line.mid(11, 12));
        entries.append(entry);
    }
    return entries;
}

QVariantList ZPUtility::collectVornServerFiles(const QString &parent, const QString &text)
{
    QVariantList entries;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = bracketedFields(line);
        if (fields.size() < 6)
            continue;
        const QString type = fieldValue(fields.at(0));
        if (!type.startsWith(QLatin1Char('d')) && !type.startsWith(QLatin1Char('-')))
            continue;
        QString name = bracketedName(fields, 4);
        if (name.contains(QLatin1Char('/')))
            name = name.section(QLatin1Char('/'), 1, 1);
        const QString last = lastComponent(name);
        if (name.startsWith(QLatin1Char('.')) || last == QLatin1String("backup_restore_logs_do_not_delete") ||
            last.endsWith(QLatin1String(".idxlist")))
            continue;
        QVariantMap entry{{QStringLiteral("filePath"), name},
                          {QStringLiteral("Version"), fieldValue(fields.at(2))}};
        const QString path = childPath(parent, name);
        if (type.startsWith(QLatin1Char('d'))) {
            recordDirectoryState(path, kDirectory);
        } else {
            recordDirectoryState(path, kNotDirectory);
            entry.insert(QStringLiteral("fileSize"), fieldValue(fields.at(1)));
            recordSize(path, fieldValue(fields.at(1)));
        }
        if (line.size() >= 24)
            entry.insert(QStringLiteral("fileModificationDate"), fieldValue(fields.at(3)));
        entries.append(entry);
    }
    return entries;
}

void ZPUtility::parsedEntriesForOutputInfoSearch1(const QString &line, QString *fileSize, QString *filePath,
                                                  QString *fileModifiedDate, QString *version1)
{
    const QStringList fields = bracketedFields(line);
    if (fields.size() < 5)
        return;
    if (fileModifiedDate)
        *fileModifiedDate = fieldValue(fields.at(0));
    if (fileSize)
        *fileSize = fieldValue(fields.at(1));
    if (version1)
        *version1 = fieldValue(fields.at(2));
    if (filePath)
        *filePath = bracketedName(fields, 4);
}

void ZPUtility::
    parsedEntriesForOutputInfoSearchFileSizeFilePathFileModifiedDateVersion1FilePermissionVersion2ForVornUser(
        const QString &line, QString *fileSize, QString *filePath, QString *fileModifiedDate,
        QString *version1, QString *filePermission, QString *, bool forVornUser)
{
    const QStringList fields = bracketedFields(line);
    if (fields.size() < 5)
        return;
    if (filePermission)
        *filePermission = fieldValue(fields.at(0));
    if (fileSize)
        *fileSize = fieldValue(fields.at(1));
    const qsizetype nameField = forVornUser ? 5 : 3;
    if (forVornUser) {
        if (version1)
            *version1 = fieldValue(fields.at(2));
        if (fileModifiedDate)
            *fileModifiedDate = fieldValue(fields.at(3));
    } else if (fileModifiedDate) {
        *fileModifiedDate = fieldValue(fields.at(2));
    }
    if (filePath && nameField < fields.size())
        *filePath = bracketedName(fields, nameField);
    if (fileSize && filePath && nameField < fields.size())
        recordSize(*filePath, *fileSize);
}

void ZPUtility::parsedEntriesForOutputInfoSearchFileSizeFilePathFileModifiedDate(const QString &line,
                                                                                 QString *fileSize,
                                                                                 QString *filePath,
                                                                                 QString *fileModifiedDate)
{
    const Words words(line);
    if (fileSize && words.count() > 1)
        *fileSize = words.word(1);
    if (fileModifiedDate && words.count() > 2)
        *fileModifiedDate = words.word(2);
    if (filePath && words.count() > 4)
        *filePath = words.tailFrom(4);
}

void ZPUtility::parsedEntriesForInfo(const QString &line, QString *fileSize, QString *filePath)
{
    const Words words(line);
    if (fileSize && words.count() > 1)
        *fileSize = words.word(1);
    if (filePath && words.count() > 4)
        *filePath = words.tailFrom(4);
}

void ZPUtility::parseError(const QString &line, QString *verificationFailedFile)
{
    if (!line.contains(QLatin1Char(']')))
        return;
    const QStringList fields = line.split(QLatin1Char(']'), Qt::SkipEmptyParts);
    if (fields.size() >= 5 && verificationFailedFile)
        *verificationFailedFile = fieldValue(fields.at(2));
}

QString ZPUtility::getVornOutFileName(const QString &line)
{
    if (MainBundle::application() == MainBundle::Application::Windowed) {
        // A folder is a word character, then words and spaces up to its "/"; taken whole (the
        // possessive "*+"), since splitting a long name into words and spaces two ways at every
        // character made a failing match try exponentially many splits and give up empty.
        static const QRegularExpression path(
            QStringLiteral("\\/(\\w[\\w\\s]*+\\/)*(\\w+(\\s)*\\w*\\.?\\w+)"),
            QRegularExpression::CaseInsensitiveOption);
        return path.match(line).captured(0);
    }
    // The name in brackets, else in double quotation marks, each taken whole.
    for (const QString &pattern : {QStringLiteral("\\[.*\\]"), QStringLiteral("\".*\"")}) {
        const QString name = trimPath(line, pattern);
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("");
}

int ZPUtility::LocateCharecter(const QString &text, QChar character)
{
    return int(text.indexOf(character));
}

QString ZPUtility::snapshotVersion(const QString &name)
{
    if (!name.contains(kSnapshotMark))
        return QStringLiteral("");
    const QStringList pieces = name.split(QLatin1Char('_'));
    if (pieces.size() < 2)
        return QStringLiteral("");
    const QStringList parts = pieces.at(1).split(QLatin1Char('.'));
    return parts.size() < 2 ? QStringLiteral("") : parts.at(1);
}

QStringList ZPUtility::parentFolderAndFilePath(const QString &remotePath)
{
    const QString path = remotePath.startsWith(QLatin1Char('/')) ? remotePath.mid(1) : remotePath;
    if (!path.contains(kSnapshotMark))
        return {QStringLiteral(""), QLatin1Char('/') + path};
    // The version comes from the snapshot folder's own name; later names may hold "_" or ".".
    const QString snapshotFolder = path.section(QLatin1Char('/'), 0, 0);
    return {snapshotVersion(snapshotFolder), QLatin1Char('/') + path.section(QLatin1Char('/'), 1)};
}

void ZPUtility::moveSnapshotFoldersToTop(QVariantList &entries)
{
    stablePartition(entries, [](const QString &name) {
        if (name.startsWith(QLatin1String("BackUp_nightly")))
            return 0;
        return name.endsWith(QLatin1String("_MAC")) ? 1 : 2;
    });
}

QVariantList &ZPUtility::sortMacFoldersInSnapshots(QVariantList &entries)
{
    stablePartition(entries,
                    [](const QString &name) { return name.endsWith(QLatin1String("_MAC")) ? 0 : 1; });
    return entries;
}

void ZPUtility::filterUndeletableFiles(QStringList &paths)
{
    static const QStringList marks = {QStringLiteral(";"), QStringLiteral("="), QStringLiteral(".."),
                                      QStringLiteral("./"), QStringLiteral("././")};
    paths.removeIf([](const QString &path) {
        for (const QString &mark : marks) {
            if (path.contains(mark))
                return true;
        }
        return false;
    });
}
