#include "common/account/QVSupportFileManager.h"

#include "common/account/User.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLatin1String kPasswordFileOption("--password-file=");
const QLatin1String kPrivateKeyOption("--pvt-key=");
// Where the location of this computer is fixed rather than asked for.
const QLatin1String kFixedLocation("Earth");
constexpr int kPageLimit = 1000;
// Files left behind by runs that never cleaned up (a crash) go after a day.
constexpr qint64 kStaleSecretSeconds = 24 * 60 * 60;

// A private folder of ours: a real folder (not a link), owned by us, 0700.
bool preparePrivateFolder(const QString &folder)
{
    if (!folder.startsWith(QLatin1Char('/')))
        return false;
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (!QDir().mkpath(QFileInfo(folder).absolutePath()) || ::mkdir(path.constData(), 0700) != 0)
            return false;
        if (::lstat(path.constData(), &st) != 0)
            return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 0777) == 0700 || ::chmod(path.constData(), 0700) == 0;
}

void removeStaleSecrets(const QString &folder)
{
    const QDateTime limit = QDateTime::currentDateTime().addSecs(-kStaleSecretSeconds);
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : files) {
        if (file.lastModified() < limit)
            QFile::remove(file.absoluteFilePath());
    }
}

// Writes the value into a new owner-only file of the secrets folder; its path, or "" when the
// folder or the file cannot be made (the engine then reports the missing secret).
QString writeSecretFile(const QString &kind, const QString &value)
{
    const QString folder = QVSupportFileManager::secretFolderPath();
    if (!preparePrivateFolder(folder)) {
        qWarning("Secret for the transfer engine not written: %s is not a private folder of this user",
                 qPrintable(folder));
        return QStringLiteral("");
    }
    removeStaleSecrets(folder);
    QByteArray name = QFile::encodeName(folder + QLatin1Char('/') + kind) + "-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC); // exclusive, 0600
    if (fd < 0) {
        qWarning("Secret for the transfer engine not written in %s", qPrintable(folder));
        return QStringLiteral("");
    }
    const bool written = SafeFile::writeAll(fd, value.toUtf8());
    ::close(fd);
    if (!written) {
        ::unlink(name.constData());
        qWarning("Secret for the transfer engine not written in %s", qPrintable(folder));
        return QStringLiteral("");
    }
    return QFile::decodeName(name);
}

class Builder {
public:
    Builder(const QVariantMap &details, bool withPrivateKey)
        : mDetails(details), mWithPrivateKey(withPrivateKey)
    {
        const User *user = User::sharedUser();
        mUserName = user->UserName();
        const QString lowered = mUserName.toLower();
        const QString server = user->VornServerIP();
        mHome = QStringLiteral("%1@%2::home/").arg(lowered, server);
        mHomeShort = mHome.chopped(1);
        mRename = QStringLiteral("%1@%2::zephane").arg(lowered, server);
        mPort = orEmpty(user->Port());
        mEncodedPassword = user->EncodedPwd();
        mEncodedKey = user->EncodedPrivKey();
        mDefaultKey = user->isDefaultKey();
    }

    QStringList head() const
    {
        QStringList list{QStringLiteral("--encode"),
                         kPasswordFileOption + writeSecretFile(QStringLiteral("pw"), mEncodedPassword),
                         QStringLiteral("--xml-output")};
        if (mWithPrivateKey)
            list.append(kPrivateKeyOption + writeSecretFile(QStringLiteral("key"), mEncodedKey));
        if (!mDetails.isEmpty() && mDetails.contains(QStringLiteral("proxyargument")))
            list.append(d("proxyargument"));
        return list;
    }

    QString d(const char *key) const { return orEmpty(mDetails.value(QLatin1String(key)).toString()); }
    QString option(const char *name, const char *key) const { return QLatin1String(name) + d(key); }
    QString number(const char *name, const char *key) const
    {
        return QLatin1String(name) + QString::number(int(mDetails.value(QLatin1String(key)).toLongLong()));
    }
    QString deviceId() const { return option("--device-id=", "deviceid"); }
    QString filesFrom() const { return option("--files-from=", "filesfrom"); }
    QString limit() const { return QStringLiteral("--limit=%1").arg(kPageLimit); }
    QString home(const QString &tail = QString()) const { return mHome + tail; }
    QString homeShort(const QString &tail = QString()) const { return mHomeShort + tail; }
    QString searchTail() const { return d("root") + d("serachkey"); }

    QString mUserName;
    QString mHome;
    QString mHomeShort;
    QString mRename;
    QString mPort;
    bool mDefaultKey = false;

private:
    static QString orEmpty(const QString &text) { return text.isNull() ? QStringLiteral("") : text; }

    const QVariantMap &mDetails;
    bool mWithPrivateKey;
    QString mEncodedPassword;
    QString mEncodedKey;
};

const QString kTimeout = QStringLiteral("--timeout=900");

} // namespace

QString QVSupportFileManager::writeSecretArgumentsFile(const QStringList &arguments)
{
    return writeSecretFile(QStringLiteral("args"), arguments.join(QLatin1Char('\n')));
}

QStringList QVSupportFileManager::reindexArguments(const QString &userName, const QVariantMap &details,
                                                   bool dedup)
{
    const auto value = [&details](const char *key) {
        const QString text = details.value(QLatin1String(key)).toString();
        return text.isNull() ? QStringLiteral("") : text;
    };
    QStringList list{value("cluPath"), QStringLiteral("--drovikdb-recreate"),
                     QStringLiteral("--user=") + userName.toLower(),
                     QStringLiteral("--portable-dest=") + value("poratbleDest")};
    if (details.contains(QStringLiteral("output")))
        list.append(QStringLiteral("--o=") + value("output"));
    if (details.contains(QStringLiteral("error")))
        list.append(QStringLiteral("--e=") + value("error"));
    if (dedup)
        list.append(QStringLiteral("--server-root=") + value("server-root"));
    return list;
}

QString QVSupportFileManager::secretFolderPath()
{
    return StandardPath::standardize(ZPLocalizedString(QStringLiteral("EngineSecretFolderPath")));
}

void QVSupportFileManager::removeSecretFiles(const QStringList &arguments)
{
    const QString folder = secretFolderPath();
    for (const QString &argument : arguments) {
        QString path;
        if (argument.startsWith(kPasswordFileOption))
            path = argument.mid(kPasswordFileOption.size());
        else if (argument.startsWith(kPrivateKeyOption))
            path = argument.mid(kPrivateKeyOption.size());
        if (!path.isEmpty() && QFileInfo(path).absolutePath() == folder)
            QFile::remove(path);
    }
}

QStringList QVSupportFileManager::getArgumentsForOperationType(int type, bool, const QVariantMap &details,
                                                               bool shouldAddPrivateKeyArg) const
{
    const Builder b(details, shouldAddPrivateKeyArg);
    const bool dedup = ZPUtilityBase::isDedupServer();
    const QString &P = b.mPort;
    QStringList list;
    const auto add = [&list](std::initializer_list<QString> items) { list.append(QStringList(items)); };

    if (type == 3) {
        list = reindexArguments(b.mUserName, details, dedup);
        list.append(b.head());
        return list;
    }

    list = b.head();
    switch (unsigned(type)) {
    case 0:
        add({QStringLiteral("--list-device"), P, b.home()});
        break;
    case 1:
        add({QStringLiteral("--nick-update"), b.option("--nick-name=", "nickname"), b.deviceId(),
             b.option("--os=", "version"), QStringLiteral("--location=") + kFixedLocation, P, b.home()});
        break;
    case 2:
        add({QStringLiteral("--db-type"), P, b.home()});
        break;
    case 4:
        add({QStringLiteral("--get-quota"), kTimeout, P, b.home()});
        break;
    case 5:
        add({QStringLiteral("--quota-fromfile"), kTimeout, P, b.home()});
        break;
    case 6:
        add({QStringLiteral("--moveto-original"), QStringLiteral("--no-relative"), kTimeout});
        if (dedup)
            list.append(b.deviceId());
        add({b.filesFrom(), P, b.home()});
        break;
    case 7:
        add({QStringLiteral("--auth-list"), b.deviceId(), P, b.home(b.d("filepath"))});
        break;
    case 8:
        add({QStringLiteral("--auth-list"), QStringLiteral("--trash")});
        if (details.contains(QStringLiteral("deviceid")))
            list.append(b.deviceId());
        add({P, b.home(b.d("filepath"))});
        break;
    case 9:
        add({kTimeout, QStringLiteral("--snap-shot2"), QStringLiteral("--snapshot-sdate=0"),
             b.option("--snapshot-edate=", "enddate"), b.deviceId(), P, b.home(b.d("filepath"))});
        break;
    case 10:
        add({kTimeout, QStringLiteral("--auth-list2"), P, b.home(b.d("filepath"))});
        break;
    case 11:
        add({QStringLiteral("--create-bucket"), kTimeout, b.option("--nick-name=", "nickname"),
             QStringLiteral("--uid=") + ZPUtilityBase::machineID(), b.option("--os=", "version"),
             b.option("--location=", "location"), QStringLiteral("--bucket-type=D"), P, b.home()});
        break;
    case 12:
        add({QStringLiteral("--link-bucket"), b.option("--nick-name=", "nickname"),
             QStringLiteral("--uid=") + ZPUtilityBase::machineID(),
             QStringLiteral("--device-id=0r4t") + b.d("deviceid") + QStringLiteral("6m9p"),
             b.option("--os=", "version"), b.option("--location=", "location"),
             QStringLiteral("--bucket-type=D"), P, b.home()});
        break;
    case 13:
        add({QStringLiteral("--trf-uprate"), P, b.home()});
        break;
    case 14:
        add({kTimeout, QStringLiteral("--search"), P, b.home(b.searchTail())});
        break;
    case 15:
        add({kTimeout, QStringLiteral("--search"), QStringLiteral("--file"),
             QStringLiteral("--prv-versions=%1")
                 .arg(details.value(QStringLiteral("folderVersion")).toLongLong()),
             P, b.home(b.searchTail())});
        break;
    case 16:
        add({kTimeout, QStringLiteral("--search"), QStringLiteral("--trash"), P, b.home(b.searchTail())});
        break;
    case 17:
        add({kTimeout, QStringLiteral("--file"), QStringLiteral("--search")});
        if (dedup)
            add({b.number("--fld-rowid=", "flrowid"), b.number("--rowid=", "rowid"), b.limit(),
                 b.deviceId()});
        else
            add({b.number("--rowid=", "rowid"), b.limit()});
        add({P, b.homeShort(b.searchTail())});
        break;
    case 18:
        add({kTimeout, QStringLiteral("--file"), QStringLiteral("--search"), QStringLiteral("--trash")});
        if (details.contains(QStringLiteral("root")) && details.contains(QStringLiteral("serachkey")))
            // Every account's page of a trash search names a folder row and a device; a standard
            // account has neither, so they go as 0 and empty.
            add({b.number("--fld-rowid=", "flrowid"), b.number("--rowid=", "rowid"), b.limit(), b.deviceId(),
                 P, b.homeShort(b.searchTail())});
        else
            add({b.number("--rowid=", "rowid"), b.limit(), P, b.homeShort()});
        break;
    case 19:
        add({QStringLiteral("-v"), QStringLiteral("--get-size"), kTimeout});
        if (ZPUtilityBase::isDedupUser())
            list.append(b.deviceId());
        add({P, b.homeShort(b.d("filepath"))});
        break;
    case 20:
        add({kTimeout, QStringLiteral("--snap-shot2"), QStringLiteral("--snapshot-sdate=0"),
             b.option("--snapshot-edate=", "enddate"), QStringLiteral("--folder-size"), b.deviceId(), P,
             b.homeShort(b.d("filepath"))});
        break;
    case 21:
        if (dedup)
            add({QStringLiteral("--delete-items"), b.deviceId(), b.filesFrom(), P,
                 b.home(b.d("poratbleDest"))});
        else
            add({QStringLiteral("--delete-items"), QStringLiteral("--no-relative"), kTimeout, b.filesFrom(),
                 P, b.home(b.d("poratbleDest"))});
        break;
    case 22:
        if (dedup)
            add({QStringLiteral("--empty-trash"), kTimeout, b.deviceId(), b.filesFrom(), P, b.home()});
        else if (User::sharedUser()->isNewDBVornUser())
            add({QStringLiteral("--empty-trash"), kTimeout, b.filesFrom(), P, b.home()});
        else
            add({QStringLiteral("--deletefrom-trash"), kTimeout, b.filesFrom(), P,
                 b.home(b.d("poratbleDest"))});
        break;
    case 23:
        add({QStringLiteral("-v"), QStringLiteral("--rename2"), QStringLiteral("--timeout=90")});
        if (dedup)
            list.append(b.deviceId());
        add({b.filesFrom(), P, b.mRename});
        break;
    case 24:
        add({QStringLiteral("--version-info"), QStringLiteral("--no-relative"), kTimeout, b.deviceId(), P,
             b.homeShort(b.d("filepath"))});
        break;
    case 25:
        add({QStringLiteral("--version-info"), QStringLiteral("--no-relative"), kTimeout,
             QStringLiteral("--trash"), b.deviceId(), P, b.homeShort(b.d("filepath"))});
        break;
    case 26:
        add({QStringLiteral("--version-info"), QStringLiteral("--no-relative"), kTimeout, P,
             b.home(b.d("filepath"))});
        break;
    case 27:
        add({QStringLiteral("--version-info"), QStringLiteral("--no-relative"), kTimeout,
             QStringLiteral("--trash"), P, b.homeShort(b.d("filepath"))});
        break;
    case 28: {
        const QString defLocal = QStringLiteral("--def-local=%1").arg(b.mDefaultKey ? 1 : 0);
        add({QStringLiteral("--version-info"), QStringLiteral("--no-relative"), QStringLiteral("--enc-opt"),
             QStringLiteral("--mask-name"), QStringLiteral("--portable"), defLocal,
             b.option("--portable-dest=", "poratbleDest"), kTimeout, P,
             b.homeShort(b.d("poratbleDest") + b.d("filepath"))});
        // Without agreeing check files the stored key is not this account's: no default-key use.
        if (!ZPUtilityBase::validateCheckSums(b.mUserName))
            list.removeOne(defLocal);
        break;
    }
    default:
        break;
    }
    return list;
}
