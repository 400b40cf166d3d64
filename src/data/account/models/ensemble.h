// The ensembles this device knows and their parts, as plain values. The stored
// form (lower camel case keys) is the device's own and never goes to the server.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "core/util/display_text.h"
#include "data/api/json_reader.h"

// The texts these records show in QML are the server's in their display form
// (core/util/display_text.h); C++ reads them as they came.

class EnsemblePart {
    Q_GADGET
    QML_VALUE_TYPE(ensemblePart)
    Q_PROPERTY(QString id READ id CONSTANT FINAL)
    Q_PROPERTY(QString name READ shownName CONSTANT FINAL)
public:
    EnsemblePart() = default;
    EnsemblePart(QString id, QString name) : m_id(std::move(id)), m_name(std::move(name)) {}

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    QString shownName() const { return displayText(m_name); }

    QJsonObject toJson() const;
    // Throws JsonTypeError unless "id" and "name" are texts.
    static EnsemblePart fromJson(const QJsonObject &object);

private:
    QString m_id;
    QString m_name;
};

class Ensemble {
    Q_GADGET
    QML_VALUE_TYPE(ensemble)
    Q_PROPERTY(QString id READ id CONSTANT FINAL)
    Q_PROPERTY(QString name READ shownName CONSTANT FINAL)
    Q_PROPERTY(QString email READ shownEmail CONSTANT FINAL)
    Q_PROPERTY(QString avatarUrl READ avatarUrlText CONSTANT FINAL)
    Q_PROPERTY(QString role READ roleText CONSTANT FINAL)
    Q_PROPERTY(QString avatarId READ avatarIdText CONSTANT FINAL)
    Q_PROPERTY(bool isAdmin READ isAdmin CONSTANT FINAL)
public:
    using Opt = std::optional<QString>;

    Ensemble() = default;
    Ensemble(QString id, QString name, Opt email = {}, Opt avatarUrl = {}, Opt role = {},
             Opt avatarId = {}, QList<EnsemblePart> parts = {})
        : m_id(std::move(id)), m_name(std::move(name)), m_email(std::move(email)),
          m_avatarUrl(std::move(avatarUrl)), m_role(std::move(role)), m_avatarId(std::move(avatarId)),
          m_parts(std::move(parts))
    {
    }

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    const Opt &email() const { return m_email; }
    const Opt &avatarUrl() const { return m_avatarUrl; }
    const Opt &role() const { return m_role; }
    const Opt &avatarId() const { return m_avatarId; }
    const QList<EnsemblePart> &parts() const { return m_parts; }
    QString shownName() const { return displayText(m_name); }
    QString shownEmail() const { return displayText(emailText()); }
    // Exact comparison: "Admin", "" and an absent role are not admins.
    bool isAdmin() const { return m_role && *m_role == QLatin1String("admin"); }

    // QML sees an absent field as "".
    QString emailText() const { return m_email.value_or(QString()); }
    QString avatarUrlText() const { return m_avatarUrl.value_or(QString()); }
    QString roleText() const { return m_role.value_or(QString()); }
    QString avatarIdText() const { return m_avatarId.value_or(QString()); }

    // The six stored members in order, absent ones as null; parts are never written.
    QJsonObject toJson() const;
    // Throws JsonTypeError when "id"/"name" are not texts or an optional member
    // is neither a text nor null.
    static Ensemble fromJson(const QJsonObject &object);

private:
    QString m_id;
    QString m_name;
    Opt m_email;
    Opt m_avatarUrl;
    Opt m_role;
    Opt m_avatarId;
    QList<EnsemblePart> m_parts;
};

Q_DECLARE_METATYPE(Ensemble)
Q_DECLARE_METATYPE(EnsemblePart)
