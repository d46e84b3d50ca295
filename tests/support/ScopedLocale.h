#pragma once

#include <QLocale>

#include <clocale>
#include <string>

// Runs a scope under a locale, for Qt's default and for the C library, as a process whose user chose
// it does (QCoreApplication sets the C library's from the environment); both are put back at the
// end. Qt knows every locale; available() is false where the machine lacks the C library's.
class ScopedLocale {
public:
    explicit ScopedLocale(const char *name) : mWas(std::setlocale(LC_ALL, nullptr)), mWasQt(QLocale())
    {
        mAvailable = std::setlocale(LC_ALL, name) != nullptr;
        QLocale::setDefault(QLocale(QString::fromLatin1(name).section(QLatin1Char('.'), 0, 0)));
    }
    ~ScopedLocale()
    {
        std::setlocale(LC_ALL, mWas.c_str());
        QLocale::setDefault(mWasQt);
    }
    ScopedLocale(const ScopedLocale &) = delete;
    ScopedLocale &operator=(const ScopedLocale &) = delete;

    bool available() const { return mAvailable; }

private:
    std::string mWas;
    QLocale mWasQt;
    bool mAvailable = false;
};

// The locales the suite checks number, date and letter-case handling under: a decimal comma, and
// Turkish, where "I" and "i" are not each other's case. scripts/setup makes them.
inline constexpr const char *kDecimalCommaLocales[] = {"de_DE.UTF-8", "tr_TR.UTF-8"};
