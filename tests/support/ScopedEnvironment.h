#pragma once

#include <QByteArray>
#include <QtGlobal>

// Sets or unsets one environment variable for a scope and puts back what it was, also when a
// failed assertion leaves the test early.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const char *name) : mName(name), mWas(qgetenv(name)), mWasSet(qEnvironmentVariableIsSet(name)) {}
    ScopedEnvironment(const char *name, const QByteArray &value) : ScopedEnvironment(name) { qputenv(mName, value); }
    ~ScopedEnvironment()
    {
        if (mWasSet)
            qputenv(mName, mWas);
        else
            qunsetenv(mName);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

    void unset() { qunsetenv(mName); }

private:
    const char *mName;
    QByteArray mWas;
    bool mWasSet;
};
