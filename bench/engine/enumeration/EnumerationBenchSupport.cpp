#include "bench/engine/enumeration/EnumerationBenchSupport.h"

#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int kTopFolders = 100;
constexpr int kSubFolders = 10;
constexpr int kFilesPerFolder = 100;

QTemporaryDir &benchDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zp-enum-bench-XXXXXX"));
    return dir;
}

QString sourceDir()
{
    const QString configured = qEnvironmentVariable("ZP_SOURCE_DIR");
    if (!configured.isEmpty())
        return configured;
    // build/bench/<executable>
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")).absolutePath();
}

long maxRssKb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

QString benchRoot()
{
    return benchDir().path();
}

QString benchProfileHome(const QString &profile)
{
    return benchRoot() + QStringLiteral("/homes/") + profile;
}

void prepareBenchBundle()
{
    const QString root = benchRoot();
    const QString bundle = root + QStringLiteral("/bundle");
    QDir().mkpath(bundle);
    QDir().mkpath(root + QStringLiteral("/home"));
    QVariantMap table = PropertyList::readDictionary(
        sourceDir() + QStringLiteral("/resources/ZazivurAvevez/Localizable.plist"));
    if (table.isEmpty())
        std::fprintf(stderr, "The engine's configuration table was not found; set ZP_SOURCE_DIR\n");
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QString value = it.value().toString();
        if (value.startsWith(QLatin1Char('/')))
            it.value() = root + QStringLiteral("/root") + value;
    }
    table.insert(QStringLiteral("ProfileHomeFolderPath"), root + QStringLiteral("/homes/%@"));
    PropertyList::write(bundle + QStringLiteral("/Localizable.plist"), table);
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv(MainBundle::kBundleDirVariable, QFile::encodeName(bundle));
    MainBundle::setApplication(MainBundle::Application::Engine);
}

const BenchTree &benchTree()
{
    static const BenchTree tree = [] {
        BenchTree t;
        t.root = benchRoot() + QStringLiteral("/tree");
        const QByteArray base = QFile::encodeName(t.root);
        ::mkdir(base.constData(), 0755);
        for (int a = 0; a < kTopFolders; ++a) {
            const QByteArray top = base + "/top" + QByteArray::number(a);
            ::mkdir(top.constData(), 0755);
            ++t.folders;
            for (int b = 0; b < kSubFolders; ++b) {
                const QByteArray sub = top + "/sub" + QByteArray::number(b);
                ::mkdir(sub.constData(), 0755);
                ++t.folders;
                for (int f = 0; f < kFilesPerFolder; ++f) {
                    const QByteArray file = sub + "/file" + QByteArray::number(f) + ".txt";
                    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    if (fd < 0)
                        continue;
                    (void)!::write(fd, file.constData(), size_t(file.size() % 64));
                    ::close(fd);
                    ++t.files;
                }
            }
        }
        return t;
    }();
    return tree;
}

namespace {
// CPU time is what the load of a shared machine hardly distorts.
double cpuSecondsOfProcess()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
} // namespace

ChildFigures inForkedChild(const std::function<qint64()> &measure)
{
    ChildFigures figures;
    int fds[2];
    if (::pipe(fds) != 0)
        return figures;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return figures;
    }
    if (pid == 0) {
        ::close(fds[0]);
        ChildFigures own;
        own.peakKbBefore = maxRssKb();
        const double cpuBefore = cpuSecondsOfProcess();
        const auto start = std::chrono::steady_clock::now();
        own.files = measure();
        own.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        own.cpuSeconds = cpuSecondsOfProcess() - cpuBefore;
        own.peakKbAfter = maxRssKb();
        own.ok = true;
        (void)!::write(fds[1], &own, sizeof own);
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildFigures received;
    const ssize_t n = ::read(fds[0], &received, sizeof received);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (n == ssize_t(sizeof received) && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        figures = received;
    return figures;
}
