#include "utility/BuiltInSecrets.h"

#include "platform/PropertyList.h"
#include "platform/StandardPath.h"
#include "utility/ZPLocalizedString.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace {
// The keyed listing databases in the field were written with this key; it must not change.
constexpr char kBuiltInDatabaseKey[] = "9e3d2a64";

QString secretsFilePath()
{
    const QString path =
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("BuiltInSecretsFilePath")));
    return QFileInfo(path).isAbsolute() ? path : QString();
}

// A file that anyone could have written is no place to take a key from.
bool isTrustworthy(const QString &path)
{
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
} // namespace

QString BuiltInSecrets::value(const QString &name, const QString &builtIn)
{
    const QString path = secretsFilePath();
    if (path.isEmpty() || !isTrustworthy(path))
        return builtIn;
    const QVariant stored = PropertyList::readDictionary(path).value(name);
    if (stored.metaType().id() != QMetaType::QString || stored.toString().isEmpty())
        return builtIn;
    return stored.toString();
}

QByteArray BuiltInSecrets::databaseKey()
{
    return value(QString::fromLatin1(kDatabaseKeyName), QString::fromLatin1(kBuiltInDatabaseKey)).toUtf8();
}
