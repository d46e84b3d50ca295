#include "common/utility/ZPUtilityBase.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/MachineIdentity.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"

#include <QLocale>
#include <QTime>

#include <algorithm>

namespace {

// Letters and digits as the original's alphanumeric set counts them: letters, marks and numbers
// of any script.
bool isAlphanumeric(char32_t cp)
{
    return QChar::isLetterOrNumber(cp) || QChar::isMark(cp);
}

QList<char32_t> codePoints(const QString &text)
{
    QList<char32_t> cps;
    for (uint cp : text.toUcs4())
        cps.append(char32_t(cp));
    return cps;
}

QString keepOnly(const QString &text, bool (*keep)(char32_t))
{
    QList<char32_t> kept;
    for (char32_t cp : codePoints(text)) {
        if (keep(cp))
            kept.append(cp);
    }
    return kept.isEmpty() ? QStringLiteral("") : QString::fromUcs4(kept.constData(), kept.size());
}

// The original's reduction: split at every character that is not a letter or digit, join again.
QString lettersAndDigits(const QString &text)
{
    return keepOnly(text, isAlphanumeric);
}

template <typename Predicate> void trimWhere(QList<char32_t> &cps, Predicate drop)
{
    while (!cps.isEmpty() && drop(cps.front()))
        cps.removeFirst();
    while (!cps.isEmpty() && drop(cps.back()))
        cps.removeLast();
}

bool isMainApplication()
{
    return MainBundle::application() == MainBundle::Application::Windowed;
}

// Up to three numbers of the system's release version; empty when the system does not say.
QList<int> systemVersionNumbers()
{
    const QString version = MachineIdentity::systemVersion();
    if (version.isEmpty())
        return {};
    QList<int> numbers;
    for (const QString &part : version.split(QLatin1Char('.'))) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (!ok)
            break;
        numbers.append(n);
        if (numbers.size() == 3)
            break;
    }
    if (numbers.isEmpty())
        return {};
    while (numbers.size() < 3)
        numbers.append(0);
    return numbers;
}

bool systemIsAtLeast(const QList<int> &minimum)
{
    const QList<int> numbers = systemVersionNumbers();
    return !numbers.isEmpty() &&
           !std::lexicographical_compare(numbers.begin(), numbers.end(), minimum.begin(), minimum.end());
}

} // namespace

QString ZPUtilityBase::currentConsoleUserName()
{
    return ConsoleUser::currentConsoleUserName();
}

QString ZPUtilityBase::lastConsoleUserName()
{
    return ConsoleUser::lastConsoleUserName();
}

QString ZPUtilityBase::getConsoleUserPathForUser(const QString &user)
{
    if (user.isNull())
        return {};
    return SystemLocations::homeDirectoryForProfile(user);
}

QString ZPUtilityBase::userPreferencePath()
{
    return SystemLocations::userPreferencesFolder(StandardPath::homeDirectory());
}

QString ZPUtilityBase::machineID()
{
    const QVariantMap info = PropertyList::readDictionary(
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("RootMachineInfoPath"))));
    const QString stored = info.value(QStringLiteral("machineId")).toString();
    if (!stored.isEmpty())
        return stored;
    const QString serial = MachineIdentity::platformSerialNumber();
    if (!serial.isEmpty())
        return serial;
    return isMainApplication() ? QStringLiteral("null") : QString();
}

QString ZPUtilityBase::syncLinkMachineID()
{
    const QString id = machineID();
    return id.isEmpty() ? QStringLiteral("null") : id;
}

QString ZPUtilityBase::currentMachineName()
{
    const QString name = MachineIdentity::computerName();
    if (!isMainApplication() && lettersAndDigits(name).isEmpty()) {
        const QString host = MachineIdentity::localHostName();
        ZPBackupProgressLogger::progressLogger()->logRemoteTrace(
            QStringLiteral("Computer name is empty hence using local host name: %1").arg(host), false);
        return host;
    }
    return name.isNull() ? QStringLiteral("(null)") : name;
}

QString ZPUtilityBase::getMachineName()
{
    const QString raw = MachineIdentity::computerName();
    const QString cleaned = getRemoteFolderName(raw);
    if (!raw.isEmpty() && !cleaned.isEmpty())
        return cleaned;
    const QString host = MachineIdentity::localHostName();
    const QString cleanedHost = getRemoteFolderName(host);
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        QStringLiteral("Computer name is empty computername:%1 lHostname:%2 nName:%3")
            .arg(raw.isNull() ? QStringLiteral("(null)") : raw, host, cleanedHost),
        true);
    return cleanedHost;
}

QString ZPUtilityBase::getValidMachineName()
{
    return getValidRemoteFolderName(MachineIdentity::computerName());
}

QString ZPUtilityBase::reducedComputerName()
{
    const QString reduced = lettersAndDigits(MachineIdentity::computerName());
    if (!reduced.isEmpty())
        return reduced;
    const QString host = MachineIdentity::localHostName();
    const QString reducedHost = lettersAndDigits(host);
    ZPBackupProgressLogger::progressLogger()->logRemoteTrace(
        QStringLiteral("Computer name is empty hence using local Hostname:%1 nName:%2")
            .arg(host, reducedHost),
        true);
    return reducedHost;
}

QString ZPUtilityBase::remoteManageComputereName()
{
    const QString reduced = lettersAndDigits(MachineIdentity::computerName());
    return reduced.isEmpty() ? lettersAndDigits(MachineIdentity::localHostName()) : reduced;
}

QString ZPUtilityBase::getRemoteFolderName(const QString &text)
{
    if (isDedupServer())
        return validateText(text);
    QString name = text;
    QStringList words = name.split(QLatin1Char(' '));
    const QString &last = words.constLast();
    if (last.startsWith(QLatin1Char('(')) && last.endsWith(QLatin1Char(')'))) {
        words.removeLast();
        name = words.join(QLatin1Char(' '));
    }
    static const QStringList kRemoved = {
        QStringLiteral("$"), QStringLiteral("%"),      QStringLiteral("^"), QStringLiteral("`"),
        QStringLiteral("~"), QStringLiteral("!"),      QStringLiteral("#"), QStringLiteral("&"),
        QStringLiteral("*"), QStringLiteral("("),      QStringLiteral(")"), QStringLiteral("["),
        QStringLiteral("]"), QStringLiteral("?"),      QStringLiteral(";"), QStringLiteral("<"),
        QStringLiteral(">"), QStringLiteral("\u2019"), QStringLiteral(" "), QStringLiteral("'"),
    };
    for (const QString &removed : kRemoved)
        name.remove(removed, Qt::CaseInsensitive);
    if (name.isEmpty())
        return name.isNull() ? QStringLiteral("") : name;
    QList<char32_t> cps = codePoints(name);
    trimWhere(cps, [](char32_t cp) { return !isAlphanumeric(cp); });
    trimWhere(cps, [](char32_t cp) { return QChar::isSymbol(cp); });
    trimWhere(cps, [](char32_t cp) { return QChar::isMark(cp); });
    return QString::fromUcs4(cps.constData(), cps.size());
}

QString ZPUtilityBase::getValidRemoteFolderName(const QString &text)
{
    return validateText(text);
}

QString ZPUtilityBase::validateText(const QString &text)
{
    return keepOnly(
        text, [](char32_t cp) { return isAlphanumeric(cp) || cp == U'_' || cp == U'-' || cp == U'\u2013'; });
}

QString ZPUtilityBase::MacOSVersion()
{
    const QList<int> n = systemVersionNumbers();
    return n.isEmpty() ? QStringLiteral("0.0") : QStringLiteral("%1.%2").arg(n[0]).arg(n[1]);
}

QString ZPUtilityBase::MacOSVersionWithAllDigits()
{
    const QList<int> n = systemVersionNumbers();
    return n.isEmpty() ? QStringLiteral("0.0.0") : QStringLiteral("%1.%2.%3").arg(n[0]).arg(n[1]).arg(n[2]);
}

QString ZPUtilityBase::getOSVersion()
{
    const QString version = MachineIdentity::systemVersion();
    return version.isNull() ? QStringLiteral("") : version;
}

bool ZPUtilityBase::isMojaveOrLaterOS()
{
    return systemIsAtLeast({10, 14, 0});
}

bool ZPUtilityBase::isVenturaOrLaterOS()
{
    return systemIsAtLeast({13, 0, 0});
}

QString ZPUtilityBase::getHardwareType()
{
    return MachineIdentity::hardwareMachine();
}

QString ZPUtilityBase::systemArchitecture()
{
    return MachineIdentity::hardwareMachine();
}

bool ZPUtilityBase::optimizeCpuDefaultValue()
{
    return systemArchitecture() == QLatin1String("x86_64");
}

bool ZPUtilityBase::is24HourTimeFormatEnabled()
{
    const QLocale locale = QLocale::system();
    const QString now = locale.toString(QTime::currentTime(), QLocale::ShortFormat);
    const auto shows = [&now](const QString &symbol) { return !symbol.isEmpty() && now.contains(symbol); };
    return !shows(locale.amText()) && !shows(locale.pmText());
}

QString ZPUtilityBase::applicationName()
{
    return ZPLocalizedString(QStringLiteral("ApplicationName"));
}

bool ZPUtilityBase::isQuarvelApplication()
{
    return applicationName() == QLatin1String("Quarvel");
}

QString ZPUtilityBase::getUserAgent()
{
    const QVariantMap info = PropertyList::readDictionary(
        MainBundle::pathForResource(QStringLiteral("Info"), QStringLiteral("plist")));
    const QVariant version = info.value(QStringLiteral("CFBundleVersion"));
    return QStringLiteral("Quarvel Mac:") +
           (version.isValid() ? version.toString() : QStringLiteral("(null)"));
}
