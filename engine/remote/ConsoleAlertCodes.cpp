#include "engine/remote/ConsoleAlertCodes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

struct Phrase {
    const char *text;
    int code;
};

// Order matters: the first phrase found wins.
constexpr Phrase kPhrases[] = {
    {"there are no files to backup", 103},
    {"there are no items found in the backup set", 103},
    {"account has been cancelled", 104},
    {"has been canceled", 104},
    {"account is under maintenance", 105},
    {"under maintenance", 105},
    {"account has been blocked", 106},
    {"account has been expired", 107},
    {"write permission is denied to local destination", 108},
    {"destination volume has been ejected or lack proper permissions. please choose another volume", 108},
    {"Kindly load the disk again", 108},
    {"destination drive is not connected", 109},
    {"destination wi-fi device is not connected", 110},
    {"backup engine on this computer has stopped", 111},
    {"ensure that you do not have an intermittent internet connection", 112},
    {"check if you have granted the necessary privileges on local firewall settings for it to run correctly", 112},
    {"show desktop notification option is not selected", 201},
    {"start the missed backup when computer is turned on option is not selected", 202},
    {"there are no scheduled jobs", 203},
    {"the most common reason for a scheduled backup not to take place is that the computer is shut down at the time "
     "of schedule",
     101},
    {"you have not scheduled any backups. to protect your data automatically, we recommend you to schedule your "
     "important files / folders backup",
     102},
    {"some files / folders could not be backed up due to an unexpected error", 100},
    {"password mismatch", 113},
};

} // namespace

int ConsoleAlertCodes::codeForAlert(const QString &text)
{
    for (const Phrase &phrase : kPhrases)
        if (text.contains(QLatin1String(phrase.text), Qt::CaseInsensitive))
            return phrase.code;
    return kUnknown;
}

QString ConsoleAlertCodes::alertListText(const QList<int> &codes)
{
    QJsonArray list;
    QSet<int> seen;
    for (const int code : codes) {
        if (seen.contains(code))
            continue;
        seen.insert(code);
        list.append(QJsonObject{{QStringLiteral("type"), typeOf(code)}, {QStringLiteral("errcode"), code}});
    }
    if (list.isEmpty())
        return {};
    return QString::fromLatin1(QJsonDocument(list).toJson(QJsonDocument::Compact).toBase64());
}
