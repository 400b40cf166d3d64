/*
 * Turns failed server calls into one exception type and chooses the sentence a screen shows for
 * them. The two factories fill in status, code and message; userMessage later reads these to
 * decide between the message itself and a general sentence.
 */
#include "data/api/api_exception.h"

#include "core/diagnostics/app_log.h"

#include <QJsonDocument>

const char *ApiException::what() const noexcept
{
    // The returned pointer needs bytes that outlive this call, so the UTF-8 form is made once and
    // kept in the mutable m_what.
    if (m_what.isEmpty())
        m_what = m_message.toUtf8();
    return m_what.constData();
}

QString ApiException::userMessage() const
{
    if (m_forUser)
        return m_message;
    // Codes are tested before statuses: a network failure has status 0, which would otherwise fall
    // through to the last sentence.
    if (m_code == QLatin1String("network"))
        return QStringLiteral("The server could not be reached. Check your connection and try again.");
    if (m_code == QLatin1String("download_failed"))
        return QStringLiteral("The file could not be downloaded. Try again later.");
    if (m_statusCode == 401)
        return QStringLiteral("Your session has expired. Sign in again.");
    if (m_statusCode == 403)
        return QStringLiteral("You don't have access to this.");
    if (m_statusCode == 404)
        return QStringLiteral("The server no longer has this.");
    // Integer division: 503 / 100 gives 5 and lands here, while 409 gives 4 and gets the sentence
    // below.
    if (m_statusCode / 100 == 5)
        return QStringLiteral("The server ran into a problem. Try again later.");
    return QStringLiteral("The server could not do this. Try again later.");
}

ApiException ApiException::fromErrorReply(int statusCode, const QByteArray &body)
{
    QString code = QStringLiteral("error");
    QString message = QStringLiteral("Request failed (%1)").arg(statusCode);
    std::optional<QJsonObject> details;
    bool serverMessage = false;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject() && doc.object().value(QStringLiteral("error")).isObject()) {
        const QJsonObject error = doc.object().value(QStringLiteral("error")).toObject();
        // Members of the wrong type are ignored rather than shown as garbage.
        if (error.value(QStringLiteral("code")).isString())
            code = error.value(QStringLiteral("code")).toString();
        // A blank message keeps the default "Request failed (...)" and leaves serverMessage false,
        // so userMessage picks a sentence by code and status instead.
        if (error.value(QStringLiteral("message")).isString() &&
            !error.value(QStringLiteral("message")).toString().trimmed().isEmpty()) {
            message = error.value(QStringLiteral("message")).toString();
            serverMessage = true;
        }
        if (error.value(QStringLiteral("details")).isObject())
            details = error.value(QStringLiteral("details")).toObject();
    }
    return ApiException(statusCode, code, message, details, serverMessage);
}

ApiException ApiException::networkFailure(const QString &label, const QString &error)
{
    AppLog::breadcrumb(lcNetwork, QStringLiteral("offline: ") + label);
    return ApiException(0, QStringLiteral("network"), label + QStringLiteral(": Network error: ") + error);
}
