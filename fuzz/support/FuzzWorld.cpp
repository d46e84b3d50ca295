#include "fuzz/support/FuzzWorld.h"

#include "common/platform/KeyedArchive.h"
#include "common/platform/PropertyList.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace fuzzworld {

namespace {

QTemporaryDir *gRoot = nullptr;
std::atomic<quint64> gFolders{0};

void removeRoot()
{
    delete gRoot;
    gRoot = nullptr;
}

} // namespace

void setUp(MainBundle::Application app, const QVariantMap &overrides)
{
    if (gRoot)
        return;
    static int argc = 1;
    static char name[] = "fuzzer";
    static char *argv[] = {name, nullptr};
    // Lives until the process ends: timers, sockets and queued deletions need it.
    new QCoreApplication(argc, argv);
    gRoot = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/zpfuzz-XXXXXX"));
    if (!gRoot->isValid())
        violated("no temporary folder for the fuzzer's world");
    // The world outlives every input, so its folder goes when the process exits (and before a
    // failed check aborts it): registered after Qt's own globals, this runs before they go.
    std::atexit(removeRoot);
    const QString home = root() + QStringLiteral("/home");
    const QString bundle = root() + QStringLiteral("/bundle");
    QDir().mkpath(home);
    QDir().mkpath(bundle);
    qputenv("HOME", QFile::encodeName(home));
    qputenv(MainBundle::kBundleDirVariable, QFile::encodeName(bundle));
    qputenv("ZP_CONSOLE_USER", "");
    MainBundle::setApplication(app);

    const QString source = QStringLiteral(ZP_SOURCE_DIR) + QStringLiteral("/resources/") +
                           MainBundle::applicationName(app) + QStringLiteral("/Localizable.plist");
    const QVariantMap original = PropertyList::readDictionary(source);
    if (original.isEmpty())
        violated("no configuration table", source);
    QVariantMap table;
    for (auto it = original.cbegin(); it != original.cend(); ++it) {
        const QString value = it.value().toString();
        table.insert(it.key(), value.startsWith(QLatin1Char('/')) ? root() + QStringLiteral("/root") + value
                                                                  : it.value());
    }
    table.insert(QStringLiteral("ProfileHomeFolderPath"), root() + QStringLiteral("/homes/%@"));
    table.insert(overrides);
    if (!PropertyList::write(bundle + QStringLiteral("/Localizable.plist"), table))
        violated("cannot write the configuration table");
}

QString root()
{
    return gRoot ? gRoot->path() : QString();
}

QString freshFolder(const QString &label)
{
    const QString path =
        root() + QStringLiteral("/") + label + QStringLiteral("-") + QString::number(++gFolders);
    QDir().mkpath(path);
    return path;
}

void removeFolder(const QString &path)
{
    if (path.startsWith(root() + QLatin1Char('/')))
        QDir(path).removeRecursively();
}

QString describe(const QVariant &value)
{
    QString text;
    QDebug(&text) << value;
    return text.left(4000);
}

int nestingDepth(const QVariant &value)
{
    std::vector<std::pair<QVariant, int>> pending{{value, 1}};
    int deepest = 0;
    while (!pending.empty()) {
        const auto [current, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        QVariantList children;
        if (current.metaType() == QMetaType::fromType<ArchivedObject>())
            children = current.value<ArchivedObject>().fields.values();
        else if (current.typeId() == QMetaType::QVariantList)
            children = current.toList();
        else if (current.typeId() == QMetaType::QVariantMap)
            children = current.toMap().values();
        for (const QVariant &child : children)
            pending.emplace_back(child, depth + 1);
    }
    return deepest;
}

void violated(const char *what, const QString &detail)
{
    std::fprintf(stderr, "==FUZZ CHECK FAILED== %s%s%s\n", what, detail.isEmpty() ? "" : ": ",
                 detail.toUtf8().constData());
    std::fflush(stderr);
    removeRoot();
    std::abort();
}

} // namespace fuzzworld
