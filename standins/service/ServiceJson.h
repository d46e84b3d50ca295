#pragma once

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>

#include <string>
#include <vector>

// A JSON request body as QJsonDocument::fromJson(text).object() reads it, with the same answers
// from value(), toString(), toInteger(), toInt() and toBool(); a value that is no object or array
// has no members or items. The batches of a backup's checks and of a restore hold thousands of
// files, and building their QJsonObjects cost more than answering them: the plain texts the
// transfer engine sends are read here, and anything else (numbers with fractions or exponents, rare
// escapes, a key twice, text that is no JSON) by QJsonDocument itself.
class ServiceJson {
public:
    // The object a text holds; an empty one when it holds anything else.
    static ServiceJson objectOf(QByteArrayView text);

    bool isObject() const { return mKind == Kind::Object; }
    // A member, or a value that is undefined.
    const ServiceJson &value(QLatin1StringView key) const;
    // An array's items (none for anything else).
    qsizetype size() const { return mKind == Kind::Array ? qsizetype(mItems.size()) : 0; }
    const ServiceJson &at(qsizetype i) const;
    QString toString() const { return mKind == Kind::String ? mText : QString(); }
    qint64 toInteger(qint64 defaultValue = 0) const { return mIntegral ? mInteger : defaultValue; }
    int toInt(int defaultValue = 0) const
    {
        return mIntegral && qint64(int(mInteger)) == mInteger ? int(mInteger) : defaultValue;
    }
    bool toBool(bool defaultValue = false) const { return mKind == Kind::Bool ? mBool : defaultValue; }

private:
    enum class Kind { Undefined, Null, Bool, Number, String, Array, Object };
    friend class ServiceJsonParser;
    Kind mKind = Kind::Undefined;
    bool mBool = false;
    bool mIntegral = false; // a number toInteger() answers
    qint64 mInteger = 0;
    QString mText;
    std::vector<std::string> mKeys;  // an object's, in UTF-8, beside its values in mItems
    std::vector<ServiceJson> mItems; // an array's items or an object's values
};
