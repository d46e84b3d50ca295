#pragma once

#include <QString>

#include <optional>
#include <utility>

// A value or the reason there is none.
template <typename T> class [[nodiscard]] Result {
public:
    static Result success(T value) { return Result(std::move(value), QString()); }
    static Result failure(const QString &reason) { return Result(std::nullopt, reason); }

    bool ok() const { return mValue.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const { return *mValue; }
    T &value() { return *mValue; }
    const T *operator->() const { return &*mValue; }
    const QString &error() const { return mError; }

private:
    Result(std::optional<T> value, QString reason) : mValue(std::move(value)), mError(std::move(reason)) {}

    std::optional<T> mValue;
    QString mError;
};
