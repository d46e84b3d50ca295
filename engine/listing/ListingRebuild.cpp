#include "engine/listing/ListingRebuild.h"

#include "common/account/MultipleComputerState.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/database/ListingPaths.h"
#include "common/database/QBDatabase.h"
#include "common/database/QVDatabaseWrapper.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/network/URLConnection.h"
#include "common/platform/FileModes.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/script/ScriptController.h"
#include "engine/foundation/ControllerScripts.h"
#include "engine/foundation/ProfileCopies.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <thread>

#include <unistd.h>

namespace {

constexpr qint64 kChunk = 16384;

QString format(const char *key, const QVariantList &values)
{
    return ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QLatin1String(key)), values);
}

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(text, false);
}

// "<n>:yes" once the service has the listing ready.
bool saysYes(const QByteArray &reply)
{
    const QStringList parts = QString::fromUtf8(reply).trimmed().split(QLatin1Char(':'));
    return parts.size() >= 2 && parts.at(1).trimmed() == QLatin1String("yes");
}

} // namespace

ListingRebuild::ListingRebuild(QString account) : mAccount(std::move(account)) {}

// ---- Parsing ----

QString ListingRebuild::folderOfHeader(const QString &header)
{
    const QStringList parts = header.split(QLatin1Char('/'));
    if (parts.size() < 6)
        return QStringLiteral("/");
    QString folder = QLatin1Char('/') + parts.mid(5).join(QLatin1Char('/'));
    folder.chop(1);
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

std::optional<ListingRebuild::FileLine> ListingRebuild::parseFileLine(const QString &line)
{
    const QStringList parts = line.split(QLatin1Char(' '));
    FileLine file;
    int field = 0;
    bool sized = false;
    bool pending = false;
    QString name;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (part.isEmpty()) {
            if (pending)
                name += QLatin1Char(' ');
            continue;
        }
        ++field;
        if (field == 1) {
            file.folder = part.startsWith(QLatin1Char('d'));
        } else if (field == 5) {
            bool ok = false;
            file.size = part.toLongLong(&ok);
            sized = ok;
        } else if (field == 6) {
            file.date = part;
        } else if (field == 8 && part.size() >= 6) {
            name = part.mid(5);
            pending = true;
        } else if (field == 9) {
            // The rest of the line is the name, runs of spaces included.
            name += (pending ? QStringLiteral(" ") : QString()) + parts.mid(i).join(QLatin1Char(' '));
            pending = false;
            break;
        }
    }
    if (!sized || file.date.isEmpty() || name.isEmpty())
        return std::nullopt;
    file.name = name;
    return file;
}

void ListingRebuild::Parser::feed(const QByteArray &chunk)
{
    QByteArray bytes = mPending + chunk;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        // A character cut at the end of the piece: keep its bytes for the next one.
        qsizetype cut = bytes.size();
        while (cut > 0 && cut > bytes.size() - 4 && (quint8(bytes.at(cut - 1)) & 0xC0) == 0x80)
            --cut;
        if (cut > 0 && (quint8(bytes.at(cut - 1)) & 0xC0) == 0xC0)
            --cut;
        QStringDecoder head(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = head(bytes.left(cut));
        if (head.hasError() || cut == bytes.size()) {
            mPending = bytes;
            return;
        }
        mPending = bytes.mid(cut);
    } else {
        mPending.clear();
    }
    text.prepend(mRemnant);
    QStringList parts = text.split(QStringLiteral("\n\n"));
    mRemnant = parts.takeLast();
    sections(parts);
}

void ListingRebuild::Parser::finish()
{
    sections(mRemnant.split(QStringLiteral("\n\n")));
    mRemnant.clear();
}

void ListingRebuild::Parser::sections(const QStringList &texts)
{
    for (const QString &section : texts) {
        const QStringList lines = section.split(QLatin1Char('\n'));
        QString folder;
        for (const QString &line : lines) {
            if (folder.isNull() && !line.isEmpty())
                folder = folderOfHeader(line);
            if (!line.startsWith(QLatin1Char('-')) ||
                folder.contains(QLatin1String("backup_restore_logs_do_not_delete")))
                continue;
            const auto file = parseFileLine(line);
            if (!file)
                continue;
            const QString path = folder == QLatin1String("/") ? QLatin1Char('/') + file->name
                                                              : folder + QLatin1Char('/') + file->name;
            mSink({ListingPaths::storedForm(path, {.autosync = true}), file->date, file->size,
                   QStringLiteral("NA"), QStringLiteral("NA"), file->folder, QStringLiteral("NA"),
                   QStringLiteral("NA")});
        }
    }
}

// ---- Requests ----

std::optional<QByteArray> ListingRebuild::post(const QString &address, const QByteArray &body)
{
    URLRequest request{QUrl(address)};
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(body);
    request.setTimeoutInterval(900);
    // One connection per request: no reply of an earlier request reaches this one.
    URLConnection connection;
    URLResponse response;
    URLError error;
    const auto reply = connection.sendSynchronousRequest(request, &response, &error);
    if (!reply || response.statusCode() != 200) {
        mFailure = QStringLiteral("%1 answered %2 %3")
                       .arg(address)
                       .arg(response.statusCode())
                       .arg(error.localizedDescription());
        return std::nullopt;
    }
    return reply;
}

std::optional<QByteArray> ListingRebuild::sendListingRequest(const QString &host, const QByteArray &form,
                                                             bool w2)
{
    const QString address =
        w2 ? QStringLiteral("https://%1/cgi-bin/localdb_list_files_server.cgi").arg(host)
           : QStringLiteral("https://%1/cgi-bin/localdb_list_files_server_long.cgi").arg(host);
    for (int retry = 0;; ++retry) {
        if (auto reply = post(address, form)) {
            mIsInvalidAccount = QString::fromUtf8(*reply).trimmed().contains(QLatin1String("Invalid"));
            return reply;
        }
        if (retry >= mTimings.listingRetries)
            return std::nullopt;
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            ZPLoggerSupport::stringWithFormat(QStringLiteral("Listing Retrying : %ld"), {retry + 1}), true);
        std::this_thread::sleep_for(mTimings.listingRetryPause);
    }
}

bool ListingRebuild::checkForListingInitiation(const QString &host)
{
    // The readiness script is answered by the service's application hosts.
    QString appHost = host;
    if (appHost.startsWith(QLatin1String("web")))
        appHost.replace(QLatin1String("web"), QLatin1String("app"));
    const QString base = QStringLiteral("https://%1/cgi-bin/ldb_file_present.cgi?").arg(appHost);
    const QStringList addresses{QStringLiteral("%1user=%2&num=1").arg(base, ScriptController::formValue(mAccount)),
                                QStringLiteral("%1user=%2&num=2").arg(base, ScriptController::formValue(mAccount))};
    for (int pass = 0; pass < mTimings.readinessPasses; ++pass) {
        if (mIsInvalidAccount)
            return false;
        for (const QString &address : addresses)
            if (const auto reply = ControllerScripts::executeAsynchronousScript(address);
                reply && saysYes(*reply))
                return true;
        std::this_thread::sleep_for(mTimings.readinessPause);
    }
    return false;
}

bool ListingRebuild::ready(const QString &host)
{
    const QString address = QStringLiteral("https://%1/cgi-bin/ldb_file_present.cgi?user=%2&num=2")
                                .arg(host, ScriptController::formValue(mAccount));
    for (int poll = 0; poll < mTimings.presencePolls; ++poll) {
        if (const auto reply = ControllerScripts::executeAsynchronousScript(address);
            reply && saysYes(*reply))
            return true;
        std::this_thread::sleep_for(mTimings.readinessPause);
    }
    return false;
}

QString ListingRebuild::prepareWorkFolder()
{
    // The new listing is built in a folder of its own, never in place of the old one.
    const QString work =
        QDir::cleanPath(format("LDBListingFolder", {mAccount}) + QLatin1Char('/') + mAccount);
    QDir(work).removeRecursively();
    if (!FileModes::makeFolder(work)) {
        mFailure = QStringLiteral("cannot make %1").arg(work);
        return {};
    }
    return work;
}

bool ListingRebuild::startNewListing(QVDatabaseWrapper &fresh, const QString &work)
{
    if (!fresh.initializeDatabaseAtPath(work, mAccount, true, nullptr)) {
        mFailure = QStringLiteral("cannot make the new listing");
        QDir(work).removeRecursively();
        return false;
    }
    fresh.beginTransaction();
    return true;
}

QString ListingRebuild::onlineListing() const
{
    return QDir::cleanPath(format("LDBFolder", {mAccount}) + QStringLiteral("/%1.zp").arg(mAccount));
}

void ListingRebuild::markInstalled()
{
    const QString detailsPath = format("LDBDetailsFilePath", {mAccount});
    QVariantMap after = PropertyList::readDictionary(detailsPath);
    if (after.isEmpty())
        return;
    after.insert(QStringLiteral("Is listing done for recalculate"), true);
    after.insert(QStringLiteral("Login Date"),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
    if (PropertyList::write(detailsPath, after))
        ProfileCopies::listingDetails(mAccount, after);
}

bool ListingRebuild::run()
{
    const QString detailsPath = format("LDBDetailsFilePath", {mAccount});
    const QVariantMap details = PropertyList::readDictionary(detailsPath);
    if (details.value(QStringLiteral("Account Type")).toBool())
        return VornBasedLDBUpdate();
    const QString user = details.value(QStringLiteral("User Name")).toString();
    const QString password = decryptedString(details.value(QStringLiteral("Password")).toString());
    const QString host = details.value(QStringLiteral("WebDAVServer")).toString();
    if (user.isEmpty() || password.isEmpty() || host.isEmpty() || host.contains(QLatin1Char('/'))) {
        mFailure =
            QStringLiteral("the listing details of %1 lack the user, password or server").arg(mAccount);
        trace(QStringLiteral("Listing rebuild: %1").arg(mFailure));
        return false;
    }
    const QString work = prepareWorkFolder();
    if (work.isNull())
        return false;
    const bool w2 = mIsW2Account && mIsW2Account(user);
    const QString form = QStringLiteral("user=%1&password=%2&path1=filelist_final.ldb&path2=filelist.ldb")
                             .arg(ScriptController::formValue(user), ScriptController::formValue(password));
    post(w2 ? QStringLiteral("https://%1/cgi-bin/delete_mac_1206.cgi").arg(host)
            : QStringLiteral("https://%1/cgi-bin/delete_mac_long_1206.cgi").arg(host),
         form.toUtf8());
    mIsInvalidAccount = false;
    const auto listing = sendListingRequest(
        host, QStringLiteral("user=%1&passwd=%2").arg(ScriptController::formValue(user), ScriptController::formValue(password)).toUtf8(), w2);
    if (!listing || mIsInvalidAccount) {
        mFailure = listing ? QStringLiteral("the service refused the account")
                           : QStringLiteral("no listing came: %1").arg(mFailure);
        trace(QStringLiteral("Listing rebuild of %1: %2").arg(mAccount, mFailure));
        QDir(work).removeRecursively();
        return false;
    }
    if (!checkForListingInitiation(host)) {
        mFailure = QStringLiteral("the service never reported the listing as started");
        trace(QStringLiteral("Listing rebuild of %1: %2").arg(mAccount, mFailure));
        QDir(work).removeRecursively();
        return false;
    }
    if (!ready(host)) {
        mFailure = QStringLiteral("the listing never became ready");
        QDir(work).removeRecursively();
        return false;
    }
    // The server listing, kept beside the new database while it is read piece by piece.
    const QString serverFile = work + QStringLiteral("/filelist_final.ldb");
    if (!SafeFile::replace(serverFile, *listing)) {
        mFailure = QStringLiteral("cannot keep the server listing");
        return false;
    }
    QVDatabaseWrapper fresh;
    if (!startNewListing(fresh, work))
        return false;
    Parser parser([&](const QVariantList &row) { fresh.insertRecord(row, false, true, nullptr); });
    QFile file(serverFile);
    if (file.open(QIODevice::ReadOnly)) {
        for (QByteArray chunk = file.read(kChunk); !chunk.isEmpty(); chunk = file.read(kChunk))
            parser.feed(chunk);
    }
    parser.finish();
    // The service's own listing files are no files of the account.
    for (const char *name : {"\\\\filelist_final.ldb", "\\\\filelist.ldb"})
        fresh.dataBaseHandle()->executeUpdate(QStringLiteral("DELETE FROM FILE_TABLE WHERE FILEPATH = ?"),
                                              QString::fromLatin1(name));
    fresh.commitTransaction();
    fresh.closeDatabase();
    const bool installed = install(work + QStringLiteral("/%1.zp").arg(mAccount), onlineListing());
    QDir(work).removeRecursively();
    if (!installed) {
        mFailure = QStringLiteral("the new listing could not be installed");
        return false;
    }
    markInstalled();
    return true;
}

// ---- The storage-service branch ----

bool ListingRebuild::VornBasedLDBUpdate()
{
    const QString folder =
        MultipleComputerState::readFile(MultipleComputerState::machineWidePath()).enabledFolder(mAccount);
    const QString startPath = folder.isEmpty() || folder.contains(QLatin1Char('/'))
                                  ? QStringLiteral("/")
                                  : QLatin1Char('/') + folder;
    const auto text = runVornSyncForPath(startPath);
    if (!text) {
        mFailure = QStringLiteral("the search of the account's files did not run");
        trace(QStringLiteral("Listing rebuild of %1: %2").arg(mAccount, mFailure));
        return false;
    }
    const QString work = prepareWorkFolder();
    if (work.isNull())
        return false;
    QVDatabaseWrapper fresh;
    if (!startNewListing(fresh, work))
        return false;
    const qint64 rows = syncSearchTheVornFile(*text, startPath, fresh);
    fresh.commitTransaction();
    fresh.closeDatabase();
    const bool installed = VornmergeFinalLDBtoLocalLDB(work + QStringLiteral("/%1.zp").arg(mAccount), rows);
    QDir(work).removeRecursively();
    if (installed)
        markInstalled();
    else
        trace(QStringLiteral("Listing rebuild of %1: %2").arg(mAccount, mFailure));
    return installed;
}

std::optional<QString> ListingRebuild::runVornSyncForPath(const QString &startPath)
{
    if (!mVornSearch)
        return std::nullopt;
    return mVornSearch(mAccount, startPath);
}

qint64 ListingRebuild::syncSearchTheVornFile(const QString &text, const QString &startPath,
                                             QVDatabaseWrapper &listing)
{
    (void)startPath; // the search names every file from the account's root
    qint64 rows = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1Char('[')))
            continue;
        QString size, path, date;
        ZPUtility::parsedEntriesForOutputInfoSearch1(line, &size, &path, &date, nullptr);
        // Folders come as paths ending with "/"; the listing keeps files.
        if (path.isEmpty() || path == QLatin1String(".") || path.endsWith(QLatin1Char('/')) ||
            path.contains(QLatin1String("backup_restore_logs_do_not_delete")))
            continue;
        bool sized = false;
        const qint64 bytes = size.trimmed().toLongLong(&sized);
        if (!sized || date.isEmpty())
            continue;
        const QString absolute = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
        if (listing.insertRecord({ListingPaths::storedForm(absolute, {.autosync = true}), date.trimmed(),
                                  bytes, QStringLiteral("NA"), QStringLiteral("NA"), false,
                                  QStringLiteral("NA"), QStringLiteral("NA")},
                                 false, true, nullptr))
            ++rows;
    }
    return rows;
}

bool ListingRebuild::VornmergeFinalLDBtoLocalLDB(const QString &fresh, qint64 rows)
{
    const QString target = onlineListing();
    if (rows == 0 && QFileInfo(target).isFile()) {
        QBDatabase old(target);
        qint64 listed = 0;
        if (old.openWithOutKey()) {
            if (auto count = old.executeQuery(QStringLiteral("SELECT count(*) FROM FILE_TABLE"));
                count && count->next())
                listed = count->longForColumnIndex(0);
            old.close();
        }
        if (listed > 0) {
            mFailure = QStringLiteral("the search found no file; the %1 files listed stay").arg(listed);
            return false;
        }
    }
    if (!install(fresh, target)) {
        mFailure = QStringLiteral("the new listing could not be installed");
        return false;
    }
    return true;
}

bool ListingRebuild::install(const QString &fresh, const QString &target)
{
    if (SafeFile::isSymbolicLink(fresh) || !QFileInfo(fresh).isFile())
        return false;
    {
        QBDatabase db(fresh);
        if (!db.openWithOutKey())
            return false;
        auto check = db.executeQuery(QStringLiteral("SELECT count(*) FROM FILE_TABLE"));
        const bool listing = check && check->next();
        if (check)
            check->close();
        if (!listing) {
            db.close();
            return false;
        }
        if (QFileInfo(target).isFile() && !SafeFile::isSymbolicLink(target) &&
            db.executeUpdate(QStringLiteral("ATTACH DATABASE ? AS old"), target)) {
            // Rows the engine recorded locally lend their dates and sizes to the same path's new row.
            db.beginTransaction();
            db.executeUpdate(QStringLiteral("UPDATE FILE_TABLE SET "
                                            "FILE_LMD = (SELECT o.FILE_LMD FROM old.FILE_TABLE o WHERE "
                                            "o.FILEPATH = FILE_TABLE.FILEPATH), "
                                            "FILE_SIZE = (SELECT o.FILE_SIZE FROM old.FILE_TABLE o WHERE "
                                            "o.FILEPATH = FILE_TABLE.FILEPATH), "
                                            "BKSET_LMD = (SELECT o.BKSET_LMD FROM old.FILE_TABLE o WHERE "
                                            "o.FILEPATH = FILE_TABLE.FILEPATH), "
                                            "SYNC_DATE = (SELECT o.SYNC_DATE FROM old.FILE_TABLE o WHERE "
                                            "o.FILEPATH = FILE_TABLE.FILEPATH) "
                                            "WHERE FILEPATH IN (SELECT FILEPATH FROM old.FILE_TABLE WHERE "
                                            "SYNC_DATE <> 'NA' OR ENC_PSWD <> 'NA' "
                                            "OR BKSET_LMD <> 'NA')"));
            db.commit();
            db.executeUpdate(QStringLiteral("DETACH DATABASE old"));
        }
        db.close();
    }
    if (!FileModes::makeFolder(QFileInfo(target).path()))
        return false;
    // Into place in one step: a copy beside the target, then a rename over it.
    const QString aside = target + QStringLiteral(".new");
    QFile::remove(aside);
    if (!QFile::copy(fresh, aside))
        return false;
    FileModes::setMode(aside, 0600);
    if (::rename(QFile::encodeName(aside).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(aside);
        return false;
    }
    return true;
}
