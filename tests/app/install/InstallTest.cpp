#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QString buildDir()
{
    const QByteArray fromTest = qgetenv("ZP_BUILD_DIR");
    return fromTest.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(fromTest);
}

QString sourceDir()
{
    const QByteArray fromTest = qgetenv("ZP_SOURCE_DIR");
    return fromTest.isEmpty() ? QStringLiteral(ZP_SOURCE_DIR_DEFAULT) : QString::fromLocal8Bit(fromTest);
}

int run(const QString &program, const QStringList &arguments, QString *output = nullptr, mode_t umaskOfRun = 022)
{
    QProcess process;
    process.setChildProcessModifier([umaskOfRun] { ::umask(umaskOfRun); });
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(300000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST(Install, TheDesktopEntryIsValid)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (package desktop-file-utils)";
    QString output;
    EXPECT_EQ(run(validator, {sourceDir() + QStringLiteral("/resources/system/Quarvel.desktop")}, &output), 0)
        << qPrintable(output);
}

bool everyProgramIsBuilt()
{
    for (const char *program :
         {"Quarvel", "ZazivurAvevez", "VurivevAzoveri", "qvornutil", "qvornutil-dedup", "standin-service"})
        if (!QFileInfo::exists(buildDir() + QStringLiteral("/bin/") + QLatin1String(program)))
            return false;
    return true;
}

TEST(Install, TheApplicationItsBundleEntryAndIconLandInTheirPlaces)
{
    if (!everyProgramIsBuilt())
        GTEST_SKIP() << "the programs are not all built, so the tree cannot be installed";
    QTemporaryDir prefix;
    QString output;
    ASSERT_EQ(run(QStringLiteral("cmake"),
                  {QStringLiteral("--install"), buildDir(), QStringLiteral("--prefix"), prefix.path()},
                  &output),
              0)
        << qPrintable(output);
    for (const char *installed :
         {"bin/Quarvel", "share/Quarvel/Localizable.plist", "share/Quarvel/Quarvel.svg",
          "share/applications/Quarvel.desktop", "share/icons/hicolor/scalable/apps/Quarvel.svg"})
        EXPECT_TRUE(QFileInfo::exists(prefix.filePath(QLatin1String(installed)))) << installed;
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validator.isEmpty()) {
        EXPECT_EQ(
            run(validator, {prefix.filePath(QStringLiteral("share/applications/Quarvel.desktop"))}, &output),
            0)
            << qPrintable(output);
    }
}

// An installer whose umask is 077 still leaves a tree every user can read: the application runs as
// a user and reads its bundle from it.
TEST(Install, TheTreeIsReadableByEveryUserWhateverTheUmask)
{
    if (!everyProgramIsBuilt())
        GTEST_SKIP() << "the programs are not all built, so the tree cannot be installed";
    QTemporaryDir root;
    const QString prefix = root.filePath(QStringLiteral("usr"));
    QString output;
    ASSERT_EQ(run(QStringLiteral("cmake"), {QStringLiteral("--install"), buildDir(), QStringLiteral("--prefix"), prefix},
                  &output, 077),
              0)
        << qPrintable(output);
    int checked = 0;
    QDirIterator it(prefix, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    const auto check = [&checked](const QString &path) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << qPrintable(path);
        ++checked;
        if (S_ISDIR(st.st_mode)) {
            EXPECT_EQ(st.st_mode & 07777, 0755u) << qPrintable(path);
        } else if (S_ISREG(st.st_mode)) {
            EXPECT_EQ(st.st_mode & 0044, 0044u) << qPrintable(path);
        }
    };
    check(prefix);
    while (it.hasNext())
        check(it.next());
    EXPECT_GT(checked, 20);
}

} // namespace

// The program paths of the shipped tables (each program's "...ExecPath" and "ExecuterPath..."
// entries) name programs the package installs: a table naming /usr/sbin for an engine installed in
// /usr/bin sent every reader of the entry to nothing.
TEST(Install, TheTablesNameTheProgramsWhereThePackagePutsThem)
{
    if (!everyProgramIsBuilt())
        GTEST_SKIP() << "the programs are not all built, so the tree cannot be installed";
    QTemporaryDir prefix;
    QString output;
    ASSERT_EQ(run(QStringLiteral("cmake"), {QStringLiteral("--install"), buildDir(), QStringLiteral("--prefix"), prefix.path()},
                  &output),
              0)
        << qPrintable(output);
    const QRegularExpression entry(QStringLiteral("<key>(\\w*Exec\\w*)</key>\\s*<string>([^<]*)</string>"));
    int checked = 0;
    for (const char *application : {"ZazivurAvevez", "Quarvel", "VurivevAzoveri"}) {
        QFile table(prefix.filePath(QStringLiteral("share/%1/Localizable.plist").arg(QLatin1String(application))));
        ASSERT_TRUE(table.open(QIODevice::ReadOnly)) << application;
        const QString text = QString::fromUtf8(table.readAll());
        for (auto it = entry.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QString path = match.captured(2);
            // Programs of the system (rsync) are not the package's.
            if (!path.startsWith(QLatin1String("/usr/")) || QFileInfo(path).fileName() == QLatin1String("rsync"))
                continue;
            EXPECT_TRUE(QFileInfo(prefix.path() + path.mid(4)).isExecutable())
                << application << " " << qPrintable(match.captured(1)) << " = " << qPrintable(path);
            ++checked;
        }
    }
    EXPECT_GE(checked, 15);
}
