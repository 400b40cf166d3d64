// Reads the members of a server reply (or a stored JSON object) by name and
// type. A missing or null member gives the caller's default; a member of the
// wrong type fails the whole read with a JsonTypeError that names the record
// and the member, never the value.
#pragma once

#include "core/exceptions/app_exception.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A stored or received JSON value of the wrong shape.
class JsonTypeError : public AppException {
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("TypeError"); }
    QString userMessage() const override { return QStringLiteral("An answer from the server could not be read."); }
};

class JsonReader {
public:
    JsonReader(QJsonObject object, const char *record) : m_object(std::move(object)), m_record(record) {}

    const QJsonObject &object() const { return m_object; }
    // Present and not null.
    bool has(const char *key) const;

    // Texts: required, with a default for missing or null, or absent.
    QString text(const char *key) const;
    QString text(const char *key, const QString &fallback) const;
    std::optional<QString> optText(const char *key) const;
    // Absent also for "".
    std::optional<QString> nonEmptyText(const char *key) const;

    bool flag(const char *key, bool fallback) const;

    // Whole numbers; a decimal is cut to its whole part.
    qint64 whole(const char *key) const;
    qint64 whole(const char *key, qint64 fallback) const;
    std::optional<qint64> optWhole(const char *key) const;

    // An ISO-8601 text; missing, null or a text that is no date give absent.
    std::optional<QDateTime> optDateTime(const char *key) const;

    // Objects: required, or an empty object for missing or null.
    JsonReader child(const char *key, const char *record) const;
    JsonReader childOrEmpty(const char *key, const char *record) const;

    // Lists (missing or null give the empty list); every element must be a
    // text, or an object read by `fromJson`.
    QStringList texts(const char *key) const;
    template <typename T>
    QList<T> list(const char *key, T (*fromJson)(const QJsonObject &)) const
    {
        QList<T> out;
        const QJsonArray array = arrayOrEmpty(key);
        out.reserve(array.size());
        for (const QJsonValue &element : array) {
            if (!element.isObject())
                fail(key, "a list of objects");
            out.append(fromJson(element.toObject()));
        }
        return out;
    }

    // Members that must have a type but are not kept.
    void checkText(const char *key) const { (void)optText(key); }
    void checkNumber(const char *key, bool required = false) const;
    void checkFlag(const char *key) const { (void)flag(key, false); }
    void checkTexts(const char *key) const { (void)texts(key); }

    [[noreturn]] void fail(const char *key, const char *expected) const;

private:
    QJsonArray arrayOrEmpty(const char *key) const;

    QJsonObject m_object;
    const char *m_record;
};
