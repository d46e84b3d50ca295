// Text tests, exclusion rules, file kinds and e-mail shapes of ZPUtility.
#include "common/utility/ZPUtilityBase.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/StandardPath.h"

#include <QFileInfo>

#include <fnmatch.h>

namespace {
const QString kUserExclusion = QStringLiteral("User specified Exclusion");
const QString kHiddenExclusion = QStringLiteral("enableExcludeHiddenFilesKey");

QString lowerExtension(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

// What QFileInfo::suffix() takes (the text after the name's last '.'), matched against lower-case
// ASCII names without building a file info or a lowered copy: it runs for every file a backup
// records. No character beyond ASCII lowers to one of these names' letters.
bool suffixIsOneOf(const QString &path, std::initializer_list<QLatin1StringView> names)
{
    qsizetype dot = path.size();
    while (dot > 0 && path.at(dot - 1) != u'.') {
        if (path.at(dot - 1) == u'/')
            return false;
        --dot;
    }
    if (dot == 0)
        return false;
    const QStringView suffix = QStringView(path).mid(dot);
    for (const QLatin1StringView name : names) {
        if (name.size() != suffix.size())
            continue;
        qsizetype i = 0;
        for (; i < suffix.size(); ++i) {
            char16_t c = suffix.at(i).unicode();
            if (c >= u'A' && c <= u'Z')
                c += u'a' - u'A';
            if (c != char16_t(name.at(i).unicode()))
                break;
        }
        if (i == suffix.size())
            return true;
    }
    return false;
}

bool emailShape(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('@'));
    if (parts.size() != 2)
        return false;
    const QStringList domain = parts.at(1).split(QLatin1Char('.'));
    return domain.size() >= 2 && !domain.first().isEmpty();
}
} // namespace

bool ZPUtilityBase::isStringContainsKeyString(const QString &text, const QString &key)
{
    if (text.isEmpty() || key.isEmpty())
        return false;
    return text.contains(key, Qt::CaseSensitive);
}

bool ZPUtilityBase::isStringContainsKeyStringCaseInsesitive(const QString &text, const QString &key)
{
    if (text.isEmpty() || key.isEmpty())
        return false;
    return text.contains(key, Qt::CaseInsensitive);
}

bool ZPUtilityBase::isStringMatchesPattern(const QString &text, const QString &pattern)
{
    if (text.isNull() || pattern.isNull())
        return false;
    // No FNM_PATHNAME or FNM_PERIOD: "*" crosses "/" and leading dots are ordinary.
    return fnmatch(pattern.toUtf8().constData(), text.toUtf8().constData(), FNM_CASEFOLD) == 0;
}

bool ZPUtilityBase::CompareString(const QString &first, const QString &second, bool caseSensitive)
{
    if (first.size() != second.size())
        return false;
    for (qsizetype i = 0; i < first.size(); ++i) {
        const int a = first.at(i).unicode();
        const int b = second.at(i).unicode();
        if (a == b)
            continue;
        if (caseSensitive || (a - b != 32 && b - a != 32))
            return false;
    }
    return true;
}

bool ZPUtilityBase::shouldExcludeUserFile(const QString &path, const QVariantMap &settings)
{
    const QVariantMap excluded = settings.value(kUserExclusion).toMap();
    for (auto it = excluded.cbegin(); it != excluded.cend(); ++it) {
        // A plain text prefix, as the selection views store it.
        if (it.value().toBool() && path.startsWith(it.key()))
            return true;
    }
    return false;
}

bool ZPUtilityBase::shouldExcludeHiddenFile(const QString &path, const QVariantMap &settings)
{
    return settings.value(kHiddenExclusion).toBool() && isChildOfHiddenFolder(path);
}

namespace {
// Caches, trash, logs and saved state of the desktop and of this system.
const QStringList &profileSpecificDefaultExcludes()
{
    static const QStringList defaults = {
        QStringLiteral("~/.cache"),
        QStringLiteral("~/.local/share/Trash"),
        QStringLiteral("~/.local/share/Quarvel/Logs"),
        QStringLiteral("~/.local/state"),
        QStringLiteral("/var/cache"),
        QStringLiteral("/var/log"),
        QStringLiteral("~/.thumbnails"),
        QStringLiteral("~/.local/share/recently-used.xbel"),
    };
    return defaults;
}
} // namespace

QStringList ZPUtilityBase::getUserProfileSpecificDefaultExclude()
{
    QStringList out;
    out.reserve(profileSpecificDefaultExcludes().size());
    for (const QString &p : profileSpecificDefaultExcludes())
        out.append(StandardPath::expandTilde(p));
    return out;
}

QStringList ZPUtilityBase::getUserProfileSpecificDefaultExclude(const QString &homeFolder)
{
    if (homeFolder.isEmpty())
        return getUserProfileSpecificDefaultExclude();
    QString home = homeFolder;
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    QStringList out;
    out.reserve(profileSpecificDefaultExcludes().size());
    for (const QString &p : profileSpecificDefaultExcludes())
        out.append(p.startsWith(QLatin1String("~/")) ? home + p.mid(1) : p);
    return out;
}

bool ZPUtilityBase::isSupportedImage(const QString &path)
{
    using namespace Qt::StringLiterals;
    return suffixIsOneOf(path, {"tif"_L1, "tiff"_L1, "bmp"_L1, "dib"_L1, "rle"_L1, "gif"_L1, "jpg"_L1,
                                "jpeg"_L1, "jpe"_L1, "jfif"_L1, "png"_L1, "jp2"_L1, "psd"_L1, "tga"_L1});
}

bool ZPUtilityBase::isSupportedImageFileIsVideoFile(const QString &path, bool isVideoFile)
{
    static const QStringList images = {"tif", "tiff", "bmp", "dib", "png", "jfif",
                                       "jpe", "jpeg", "jpg", "gif", "rle"};
    static const QStringList videos = {"wmv", "avi",  "mov", "mpeg", "m4v",
                                       "mp4", "3gpp", "3gp", "flv",  "mpg"};
    return (isVideoFile ? videos : images).contains(lowerExtension(path));
}

bool ZPUtilityBase::isSupportedImageFileWithExtensions(const QString &path, const QStringList &extensions)
{
    return extensions.contains(lowerExtension(path));
}

bool ZPUtilityBase::isEmailID(const QString &text)
{
    return emailShape(text);
}

bool ZPUtilityBase::isValidEmailID(const QString &text)
{
    if (!emailShape(text))
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '@' || u == '_' || u == '-' || u == '.';
        if (!ok)
            return false;
    }
    return true;
}
