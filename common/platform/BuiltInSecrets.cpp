#include "common/platform/BuiltInSecrets.h"

#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the settings file without following a link and only when nobody but root or the
// running user can have written it.
QVariantMap trustedSettings()
{
    const QString path =
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("BuiltInSecretsFilePath")));
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            qWarning("Secrets settings %s cannot be opened; using built-in values", qPrintable(path));
        return {};
    }
    struct stat st {};
    const bool statted = fstat(fd, &st) == 0;
    const bool trusted = statted && S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid()) &&
                         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (!trusted) {
        close(fd);
        qWarning("Secrets settings %s ignored: not a private regular file of root or this user",
                 qPrintable(path));
        return {};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        close(fd);
        return {};
    }
    const QVariant root = PropertyList::fromData(file.readAll());
    if (root.metaType().id() != QMetaType::QVariantMap) {
        qWarning("Secrets settings %s is not a dictionary; using built-in values", qPrintable(path));
        return {};
    }
    return root.toMap();
}

} // namespace

QString BuiltInSecrets::value(const QString &name, const QString &builtIn)
{
    const QVariant stored = trustedSettings().value(name);
    if (stored.metaType().id() == QMetaType::QString && !stored.toString().isEmpty())
        return stored.toString();
    return builtIn;
}

QString BuiltInSecrets::clientIdentityPassphrase()
{
    return value(QStringLiteral("ClientIdentityPassphrase"), QStringLiteral("mango-tulip-fox-hum-bravo"));
}

QByteArray BuiltInSecrets::databaseKey()
{
    // The keyed listing databases in the field were written with this key; it must not change.
    return value(QString::fromLatin1(kDatabaseKeyName), QStringLiteral("9e3d2a64")).toUtf8();
}

QString BuiltInSecrets::trustArchivePasswordSuffix()
{
    // Archives already written carry this suffix in their password; it must not change.
    return value(QStringLiteral("TrustArchivePasswordSuffix"), QStringLiteral("k7#Qz"));
}

QString BuiltInSecrets::transferEngineStringPrefix()
{
    // Shared with the transfer engine, which refuses a text without it.
    return value(QStringLiteral("TransferEngineStringPrefix"), QStringLiteral("Q7vR2nE8kT"));
}

QString BuiltInSecrets::accountServerJsonKey()
{
    // The account server decrypts with this key; it changes only together with the server.
    return value(QStringLiteral("AccountServerJsonKey"), QStringLiteral("Zq4#tW9uLm2!xR7v"));
}

QString BuiltInSecrets::urlComponentKey()
{
    // The web application server decrypts with this key; it changes only together with the server.
    return value(QStringLiteral("URLComponentKey"), QStringLiteral("Q7#pZ2&wM9!kT4@x"));
}
