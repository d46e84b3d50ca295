// The account queries of the transfer engine, each answered with element lines:
// - quota ("--get-quota"): one line {quota_used, files_count, totalquota}; the quota-file form
//   ("--quota-fromfile") gives the used bytes followed by a blank and the word "bytes", as the
//   account's quota file writes them;
// - properties ("--properties"): one line per attribute, in the order create_time, mod_time,
//   access_time, size, files_count; a folder totals the files below it;
// - folder size ("--get-size", "--folder-size" in a snapshot): one line {folder_size, files_count};
// - versions ("--version-info"): one line {ver, size, mod_time} per stored version, newest first;
// - database kind ("--db-type"): one line {message "SUCCESS", desc "new db" or "old db"};
// - speed test ("--trf-uprate", "--trf-downrate"): 2 MiB sent to or read from the service in
//   512 KiB requests, timed; one line {trf_type "upload" or "download", trf_rate} with the rate as
//   a number and a four-character unit ("512.00kb/s", or "2.00mb/s" from 1024 KiB/s on);
// - device rename ("--nick-update"): the device of the session takes "--nick-name=" as its
//   nickname; one line {message "SUCCESS", nick_name};
// - computer registration ("--create-bucket"): this computer ("--uid=") becomes a device of the
//   account named "--nick-name="; one line {message "SUCCESS", device_id, nick_name}; a name
//   another computer has is the failure "Nickname already exists";
// - device list ("--list-device"): one line {device_id, nick_name} per computer of the account
//   (none for an account without computers).
// Times are "yyyy/MM/dd HH:mm:ss". A file or folder the account does not hold is a
// "No such file or directory" failure.
#include "standins/qvornutil/QvornEngine.h"

#include "standins/qvornutil/QvornTransferLine.h"

#include <QElapsedTimer>

namespace {
QString text(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

QvornTransferLine one(const QString &key, const QString &value)
{
    QvornTransferLine line;
    line.set(key, value);
    return line;
}
} // namespace

int QvornEngine::query()
{
    if (mArgs.isQuota())
        return quota();
    if (mArgs.properties)
        return properties();
    if (mArgs.versionInfo)
        return versionInfo();
    if (mArgs.dbType)
        return databaseType();
    if (mArgs.trfUpRate || mArgs.trfDownRate)
        return transferRate();
    if (mArgs.nickUpdate)
        return nickUpdate();
    if (mArgs.listDevice)
        return listDevices();
    if (mArgs.createBucket)
        return createBucket();
    if (mArgs.linkBucket)
        return linkBucket();
    return folderSize();
}

int QvornEngine::quota()
{
    const QvornClient::Reply reply = mClient->get(QStringLiteral("/qvorn/quota"), {});
    if (!reply.ok()) {
        handleFailure(reply, QString());
        return mExit;
    }
    QvornTransferLine line;
    const QString used = text(reply.json(), "used");
    line.set(QStringLiteral("quota_used"), mArgs.quotaFromFile ? used + QStringLiteral(" bytes") : used);
    line.set(QStringLiteral("files_count"), text(reply.json(), "files"));
    line.set(QStringLiteral("totalquota"), text(reply.json(), "total"));
    writeElement(line);
    return finish();
}

int QvornEngine::databaseType()
{
    const QvornClient::Reply reply = mClient->get(QStringLiteral("/qvorn/db-type"), {});
    if (!reply.ok()) {
        handleFailure(reply, QString());
        return mExit;
    }
    QvornTransferLine line;
    line.set(QStringLiteral("message"), QStringLiteral("SUCCESS"));
    line.set(QStringLiteral("desc"), reply.json().value(QStringLiteral("newDatabase")).toBool()
                                         ? QStringLiteral("new db")
                                         : QStringLiteral("old db"));
    writeElement(line);
    return finish();
}

int QvornEngine::properties()
{
    const QString path = mRemote.path;
    qint64 created = -1;
    qint64 modified = -1;
    qint64 accessed = -1;
    qint64 size = 0;
    qint64 count = 0;
    const auto add = [&](const QVariantMap &oldest, const QVariantMap &newest) {
        const qint64 stored = oldest.value(QStringLiteral("stored")).toLongLong();
        const qint64 mtime = newest.value(QStringLiteral("mtime")).toLongLong();
        const qint64 last = newest.value(QStringLiteral("stored")).toLongLong();
        created = created < 0 ? stored : qMin(created, stored);
        modified = qMax(modified, mtime);
        accessed = qMax(accessed, last);
        size += newest.value(QStringLiteral("size")).toLongLong();
        ++count;
    };
    // A file first; a path that is no file may be a folder.
    const QvornClient::Reply reply =
        mClient->get(QStringLiteral("/qvorn/versions"),
                     {{QStringLiteral("path"), path},
                      {QStringLiteral("trash"), mArgs.trash ? QStringLiteral("1") : QString()}});
    if (reply.ok()) {
        const QVariantList versions = reply.json().value(QStringLiteral("versions")).toList();
        if (!versions.isEmpty())
            add(versions.constFirst().toMap(), versions.constLast().toMap());
    } else if (reply.status != 404) {
        handleFailure(reply, QString());
        return mExit;
    } else if (!walkFolder(path, mArgs.trash, [&](const QVariantMap &entry) {
                   const QVariantList versions = entry.value(QStringLiteral("versions")).toList();
                   if (!versions.isEmpty())
                       add(versions.constFirst().toMap(), chooseVersion(entry, -1, 0));
                   return true;
               })) {
        return mExit;
    }
    if (count == 0) {
        fileError(path, QStringLiteral("No such file or directory"));
        return finishWith(QStringLiteral("qvorn error: some files could not be transferred (code 23)"));
    }
    writeElement(one(QStringLiteral("create_time"), QvornTransferLine::timeText(created)));
    writeElement(one(QStringLiteral("mod_time"), QvornTransferLine::timeText(modified)));
    writeElement(one(QStringLiteral("access_time"), QvornTransferLine::timeText(accessed)));
    writeElement(one(QStringLiteral("size"), QString::number(size)));
    writeElement(one(QStringLiteral("files_count"), QString::number(count)));
    return finish();
}

int QvornEngine::folderSize()
{
    const qint64 endMs = snapshotEndMs();
    if (endMs == -2)
        return mExit;
    qint64 size = 0;
    qint64 count = 0;
    const bool walked = walkFolder(mRemote.path, false, [&](const QVariantMap &entry) {
        const QVariantMap chosen = chooseVersion(entry, endMs, 0);
        if (!chosen.isEmpty()) {
            size += chosen.value(QStringLiteral("size")).toLongLong();
            ++count;
        }
        return true;
    });
    if (!walked)
        return mExit;
    QvornTransferLine line;
    line.set(QStringLiteral("folder_size"), QString::number(size));
    line.set(QStringLiteral("files_count"), QString::number(count));
    writeElement(line);
    return finish();
}

int QvornEngine::versionInfo()
{
    const QvornClient::Reply reply =
        mClient->get(QStringLiteral("/qvorn/versions"),
                     {{QStringLiteral("path"), mRemote.path},
                      {QStringLiteral("trash"), mArgs.trash ? QStringLiteral("1") : QString()}});
    if (!reply.ok()) {
        if (handleFailure(reply, mRemote.path) == Outcome::FileError)
            return finishWith(QStringLiteral("qvorn error: some files could not be transferred (code 23)"));
        return mExit;
    }
    const QVariantList versions = reply.json().value(QStringLiteral("versions")).toList();
    for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
        const QVariantMap version = it->toMap();
        QvornTransferLine line;
        line.set(QStringLiteral("ver"), text(version, "version"));
        line.set(QStringLiteral("size"), text(version, "size"));
        line.set(QStringLiteral("mod_time"),
                 QvornTransferLine::timeText(version.value(QStringLiteral("mtime")).toLongLong()));
        writeElement(line);
    }
    return finish();
}

int QvornEngine::transferRate()
{
    constexpr int kPiece = 512 * 1024;
    constexpr int kPieces = 4;
    const bool upload = mArgs.trfUpRate;
    const QByteArray payload(kPiece, 'q');
    QElapsedTimer timer;
    timer.start();
    qint64 moved = 0;
    for (int i = 0; i < kPieces; ++i) {
        const QvornClient::Reply reply =
            upload ? mClient->post(QStringLiteral("/qvorn/speed"), {}, payload)
                   : mClient->get(QStringLiteral("/qvorn/speed"), {{QStringLiteral("bytes"), QString::number(kPiece)}});
        if (!reply.ok()) {
            handleFailure(reply, QString());
            return mExit;
        }
        moved += upload ? kPiece : reply.body.size();
    }
    const double seconds = qMax<qint64>(1, timer.nsecsElapsed()) / 1e9;
    const double kilobytes = moved / 1024.0 / seconds;
    QvornTransferLine line;
    line.set(QStringLiteral("trf_type"), upload ? QStringLiteral("upload") : QStringLiteral("download"));
    line.set(QStringLiteral("trf_rate"), kilobytes >= 1024
                                             ? QString::number(kilobytes / 1024, 'f', 2) + QStringLiteral("mb/s")
                                             : QString::number(kilobytes, 'f', 2) + QStringLiteral("kb/s"));
    writeElement(line);
    return finish();
}

int QvornEngine::nickUpdate()
{
    const QvornClient::Reply reply =
        mClient->post(QStringLiteral("/qvorn/nick"), {{QStringLiteral("nick"), mArgs.nickName}}, QByteArray());
    if (!reply.ok()) {
        handleFailure(reply, QString());
        return mExit;
    }
    QvornTransferLine line;
    line.set(QStringLiteral("message"), QStringLiteral("SUCCESS"));
    line.set(QStringLiteral("nick_name"), mArgs.nickName);
    writeElement(line);
    return finish();
}

int QvornEngine::createBucket()
{
    const QvornClient::Reply reply = mClient->post(
        QStringLiteral("/qvorn/create-bucket"),
        {{QStringLiteral("nick"), mArgs.nickName}, {QStringLiteral("uid"), mArgs.uid}}, QByteArray());
    if (!reply.ok()) {
        handleFailure(reply, QString());
        return mExit;
    }
    QvornTransferLine line;
    line.set(QStringLiteral("message"), QStringLiteral("SUCCESS"));
    line.set(QStringLiteral("device_id"), reply.json().value(QStringLiteral("device_id")).toString());
    line.set(QStringLiteral("nick_name"), mArgs.nickName);
    writeElement(line);
    return finish();
}

int QvornEngine::linkBucket()
{
    QString device = mArgs.deviceId;
    if (device.startsWith(QLatin1String("0r4t")) && device.endsWith(QLatin1String("6m9p")) && device.size() > 8)
        device = device.mid(4, device.size() - 8);
    const QvornClient::Reply reply = mClient->post(
        QStringLiteral("/qvorn/link-bucket"),
        {{QStringLiteral("device"), device}, {QStringLiteral("nick"), mArgs.nickName}, {QStringLiteral("uid"), mArgs.uid}},
        QByteArray());
    if (!reply.ok()) {
        handleFailure(reply, QString());
        return mExit;
    }
    QvornTransferLine line;
    line.set(QStringLiteral("message"), QStringLiteral("SUCCESS"));
    line.set(QStringLiteral("device_id"), device);
    line.set(QStringLiteral("nick_name"), mArgs.nickName);
    writeElement(line);
    return finish();
}

int QvornEngine::listDevices()
{
    const QvornClient::Reply reply = mClient->get(QStringLiteral("/qvorn/devices"), {});
    if (!reply.ok()) {
        handleFailure(reply, QString());
        return mExit;
    }
    for (const QVariant &device : reply.json().value(QStringLiteral("devices")).toList()) {
        QvornTransferLine line;
        line.set(QStringLiteral("device_id"), device.toMap().value(QStringLiteral("device_id")).toString());
        line.set(QStringLiteral("nick_name"), device.toMap().value(QStringLiteral("nick_name")).toString());
        writeElement(line);
    }
    return finish();
}
