#include "tests/support/TestBundle.h"
#include "tests/support/TestUsers.h"

#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Makes the folder and the missing ones above it open to every user to read and pass through, as a
// machine's /var, /var/lib and the like are, whatever the umask of the run.
void makeMachineFolder(const QString &folder)
{
    QString first = QFileInfo(folder).absoluteFilePath();
    while (!QFileInfo::exists(QFileInfo(first).path()))
        first = QFileInfo(first).path();
    if (QFileInfo::exists(first) || !QDir().mkpath(folder))
        return;
    for (QString path = QFileInfo(folder).absoluteFilePath();; path = QFileInfo(path).path()) {
        ::chmod(QFile::encodeName(path).constData(), 0755);
        if (path == first)
            break;
    }
}

} // namespace

QString TestBundle::sourceDir()
{
    const QByteArray env = qgetenv("ZP_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(ZP_SOURCE_DIR_DEFAULT) : QString::fromLocal8Bit(env);
}

TestBundle::TestBundle(MainBundle::Application app, const QVariantMap &overrides)
{
    EXPECT_TRUE(mDir.isValid());
    mOldHome = qgetenv("HOME");
    mOldBundle = qgetenv(MainBundle::kBundleDirVariable);
    QDir().mkpath(home());
    QDir().mkpath(bundlePath());
    qputenv("HOME", home().toLocal8Bit());
    qputenv(MainBundle::kBundleDirVariable, bundlePath().toLocal8Bit());
    MainBundle::setApplication(app);

    const QString source = sourceDir() + QStringLiteral("/resources/") + MainBundle::applicationName(app)
                           + QStringLiteral("/Localizable.plist");
    const QVariantMap original = PropertyList::readDictionary(source);
    EXPECT_FALSE(original.isEmpty()) << "no configuration table at " << source.toStdString();
    for (auto it = original.cbegin(); it != original.cend(); ++it) {
        const QString value = it.value().toString();
        mTable.insert(it.key(), value.startsWith(QLatin1Char('/')) ? relocated(value) : it.value());
    }
    // The test world's own user database: the running user (HOME below), root, nobody and the
    // suite's test accounts, whose homes are all in this folder; whatever accounts the machine
    // has otherwise, a profile name of a test is none of them.
    const QString users = mDir.path() + QStringLiteral("/passwd");
    QFile usersFile(users);
    EXPECT_TRUE(usersFile.open(QIODevice::WriteOnly) &&
                usersFile.write(TestUsers::passwdFile(home(), mDir.path() + QStringLiteral("/homes"))) >= 0);
    usersFile.close();
    // Readable for code that runs with a test user's file-system rights and looks an account up.
    usersFile.setPermissions(usersFile.permissions() | QFileDevice::ReadOther);
    TestUsers::allowTraversal(mDir.path());
    // The engine's state and log folders, as its service unit has them made (0755) before it starts.
    for (const char *folder : {"/var/lib/Quarvel", "/var/log/Quarvel"})
        makeMachineFolder(relocated(QLatin1String(folder)));
    mTable.insert(QStringLiteral("UsersFilePath"), users);
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        mTable.insert(it.key(), it.value());
    EXPECT_TRUE(PropertyList::write(bundlePath() + QStringLiteral("/Localizable.plist"), mTable));
    // A process keeps the table it read first; each world reads its own.
    reloadZPLocalizedStringTable();
}

TestBundle::~TestBundle()
{
    // The windowed application hands some listing writes to the shared thread pool. They end
    // before the folder goes and HOME is given back: one that ran later failed on the vanished
    // folder and wrote its trace into the real home.
    if (MainBundle::application() == MainBundle::Application::Windowed)
        QThreadPool::globalInstance()->waitForDone(30000);
    qputenv("HOME", mOldHome);
    if (mOldBundle.isNull())
        qunsetenv(MainBundle::kBundleDirVariable);
    else
        qputenv(MainBundle::kBundleDirVariable, mOldBundle);
    reloadZPLocalizedStringTable();
}

QString TestBundle::root() const
{
    return mDir.path();
}

QString TestBundle::home() const
{
    return mDir.path() + QStringLiteral("/home");
}

QString TestBundle::bundlePath() const
{
    return mDir.path() + QStringLiteral("/bundle");
}

QString TestBundle::relocated(const QString &absolutePath) const
{
    return mDir.path() + QStringLiteral("/root") + absolutePath;
}

QVariantMap TestBundle::table() const
{
    return mTable;
}

QString TestBundle::pathForKey(const QString &key) const
{
    const QString path = StandardPath::standardize(mTable.value(key).toString());
    if (path.startsWith(mDir.path() + QStringLiteral("/root/")))
        makeMachineFolder(QFileInfo(path).absolutePath());
    else
        QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}
