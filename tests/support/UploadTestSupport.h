#pragma once

#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include <gtest/gtest.h>

// Helpers of the uploader's and the session-log controllers' tests.
namespace uploadtest {

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline QString readText(const QString &path)
{
    return QString::fromUtf8(readBytes(path));
}

inline mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The engine's encoded form of a password, as its password file holds it.
inline QString encodedSecret(const QString &plain)
{
    return QStringLiteral("QVE1") + QString::fromLatin1(plain.toUtf8().toBase64());
}

// A program in place of the transfer engine: it records its arguments, its environment and the
// secrets its files hold into `folder`, then writes "stdout" and "stderr" of that folder to its
// own streams (the error text to the "--errlog-from" file too) and exits with "status" (0).
inline QString writeFakeEngine(const QString &folder)
{
    const QString script = folder + QStringLiteral("/fake-engine");
    const QString text = QStringLiteral(R"(#!/bin/sh
rec='%1'
: > "$rec/args"
errlog=
for a in "$@"; do
  printf '%s\n' "$a" >> "$rec/args"
  case "$a" in
    --password-file=*) /bin/cat "${a#--password-file=}" > "$rec/password" ;;
    --pvt-key=*) /bin/cat "${a#--pvt-key=}" > "$rec/key" ;;
    --utf8-cmd=*) /bin/cat "${a#--utf8-cmd=}" > "$rec/cmd" ;;
    --errlog-from=*) errlog="${a#--errlog-from=}" ;;
  esac
done
/usr/bin/env > "$rec/env"
if [ -f "$rec/stderr" ]; then
  /bin/cat "$rec/stderr" >&2
  if [ -n "$errlog" ]; then /bin/cat "$rec/stderr" >> "$errlog"; fi
fi
if [ -f "$rec/stdout" ]; then /bin/cat "$rec/stdout"; fi
status=0
if [ -f "$rec/status" ]; then status=$(/bin/cat "$rec/status"); fi
exit "$status"
)")
                             .arg(folder);
    writeBytes(script, text.toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

inline QStringList lines(const QString &path)
{
    QString text = readText(path);
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

} // namespace uploadtest
