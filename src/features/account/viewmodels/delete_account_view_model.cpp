/*
 * Runs the account deletion request and sorts its failures into two outcomes. deleteAccount()
 * hands run() the busy flag, the request and one handler each for success and failure. A
 * sole-admin refusal stores the ensembles and switches the dialog to its second step, while any
 * other failure ends as error text. soleAdminText() builds its sentence from the stored list
 * whenever it is read.
 */
#include "features/account/viewmodels/delete_account_view_model.h"

#include "core/exceptions/app_exception.h"
#include "core/util/display_text.h"
#include "core/util/user_error_text.h"
#include "data/api/api_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {
// A key missing from the object arrives here as Undefined and becomes the text "null", not an
// empty string. Arrays and objects become compact JSON.
QString asText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers go through qint64 because QString::number(double) keeps six significant
        // digits: 1234567 would read "1.23457e+06".
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    default:
        return QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
    }
}
} // namespace

QVariantList DeleteAccountViewModel::ensemblesOf(const QJsonObject &details)
{
    QVariantList list;
    const QJsonValue ensembles = details.value(QStringLiteral("ensembles"));
    if (!ensembles.isArray())
        return list;
    for (const QJsonValue &entry : ensembles.toArray()) {
        if (!entry.isObject())
            continue;
        const QJsonObject object = entry.toObject();
        list.append(QVariantMap{{QStringLiteral("id"), asText(object.value(QStringLiteral("id")))},
                                {QStringLiteral("name"), displayText(asText(object.value(QStringLiteral("name"))))}});
    }
    return list;
}

QString DeleteAccountViewModel::soleAdminText() const
{
    QStringList names;
    for (const QVariant &entry : m_soleAdminEnsembles)
        names << entry.toMap().value(QStringLiteral("name")).toString();
    // With the names A and B this ends in "those ensembles", with one name in "that ensemble".
    return QStringLiteral("You're the only admin of ") + names.join(QStringLiteral(", ")) +
           QStringLiteral(". Hand over the admin role or delete ") +
           (names.size() > 1 ? QStringLiteral("those ensembles") : QStringLiteral("that ensemble")) +
           QStringLiteral(" first.");
}

void DeleteAccountViewModel::deleteAccount(const QString &password)
{
    // Nothing here resets m_soleAdmin, so after that refusal further calls return at once.
    if (m_busy || m_soleAdmin || password.isEmpty() || !ready())
        return;
    setErrorText({});
    run(
        m_busy, [this] { Q_EMIT busyChanged(); }, [this, password] { return account().deleteAccount(password); },
        [this] { Q_EMIT deleted(); },
        [this](std::exception_ptr error) {
            try {
                // Rethrowing lets the handler choose by exception type; the ApiException branch
                // must stay ahead of the catch-all.
                std::rethrow_exception(error);
            } catch (const ApiException &e) {
                if (e.code() == QLatin1String("wrong_password")) {
                    setErrorText(QStringLiteral("Wrong password"));
                } else if (e.code() == QLatin1String("sole_admin")) {
                    // Filled before the signal, since the flag, the list and the text all notify
                    // through soleAdminChanged.
                    m_soleAdminEnsembles = ensemblesOf(e.details().value_or(QJsonObject()));
                    m_soleAdmin = true;
                    Q_EMIT soleAdminChanged();
                } else {
                    setErrorText(QStringLiteral("Could not delete account: ") + displayText(e.message()));
                }
            } catch (...) {
                setErrorText(QStringLiteral("Could not delete account: ") + userErrorText(error));
            }
        });
}
