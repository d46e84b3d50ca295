#include "app/settings/LanguageSwitch.h"

#include "common/foundation/QuarvelScheduleFile.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/shell/QVSingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace {

const QStringList kNames = {QStringLiteral("English"), QStringLiteral("French"), QStringLiteral("German"),
                            QStringLiteral("Spanish")};
const QStringList kCodes = {QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("es")};

QString configured(const char *key)
{
    return StandardPath::standardize(ZPLocalizedString(QString::fromLatin1(key)));
}

// Changes the keys of one preference file under its side lock, keeping every other key.
void update(const QString &path, const QStringList &order, const std::optional<int> &index, bool create)
{
    if (path.isEmpty() || (!create && !QFileInfo::exists(path)))
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QuarvelScheduleFile::Lock lock(path);
    const QVariant read = PropertyList::read(path);
    if (QFileInfo::exists(path) && read.metaType().id() != QMetaType::QVariantMap)
        return; // never replace what cannot be read
    QVariantMap root = read.toMap();
    if (order.isEmpty())
        root.remove(QStringLiteral("AppleLanguages"));
    else
        root.insert(QStringLiteral("AppleLanguages"), order);
    if (index)
        root.insert(QStringLiteral("defaultLanguage"), *index);
    PropertyList::write(path, root);
}

} // namespace

QStringList LanguageSwitch::orderFor(const QString &name)
{
    const qsizetype at = kNames.indexOf(name);
    if (at < 0)
        return {};
    QStringList order{kCodes.at(at)};
    for (const QString &code : kCodes)
        if (code != order.constFirst())
            order << code;
    return order;
}

QString LanguageSwitch::nameFor(const QString &code, const QString &other)
{
    const qsizetype at = kCodes.indexOf(code);
    return at < 0 ? other : kNames.at(at);
}

int LanguageSwitch::indexFor(const QString &code)
{
    return int(qMax<qsizetype>(0, kCodes.indexOf(code)));
}

QString LanguageSwitch::firstPreferredLanguage()
{
    const QStringList order =
        PropertyList::readDictionary(configured("ApplicationPreferenceFile")).value(QStringLiteral("AppleLanguages")).toStringList();
    return order.isEmpty() ? QStringLiteral("en") : order.constFirst();
}

QString LanguageSwitch::change(const QString &name, int popupIndex, const QString &account, const QString &profile,
                               const Hooks &hooks)
{
    const QStringList order = orderFor(name);
    // The application's own defaults, then its language preference file when it exists.
    update(configured("ApplicationPreferenceFile"), order, popupIndex, true);
    update(configured("ApplicationPrefLangFilePath"), order, std::nullopt, false);
    QVariantMap info{{QStringLiteral("userName"), account}, {QStringLiteral("profileName"), profile}};
    if (!order.isEmpty())
        info.insert(QStringLiteral("language"), order.constFirst());
    if (hooks.post)
        hooks.post(QStringLiteral("changeLanguage"), info);
    const auto relaunch = hooks.relaunch ? hooks.relaunch : [] { relaunchApplication(); };
    QTimer::singleShot(2000, QCoreApplication::instance(), relaunch);
    return order.isEmpty() ? QString() : nameFor(order.constFirst(), QString());
}

void LanguageSwitch::relaunchApplication()
{
    // The program itself, no shell: the new process reads the stored order at start.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), QVSingleInstance::relaunchArguments({}));
    QCoreApplication::quit();
}
