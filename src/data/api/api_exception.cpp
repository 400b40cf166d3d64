#include "data/api/api_exception.h"

#include "core/diagnostics/app_log.h"

#include <QJsonDocument>

const char *ApiException::what() const noexcept
{
    if (m_what.isEmpty())
        m_what = m_message.toUtf8();
    return m_what.constData();
}

ApiException ApiException::fromErrorReply(int statusCode, const QByteArray &body)
{
    QString code = QStringLiteral("error");
    QString message = QStringLiteral("Request failed (%1)").arg(statusCode);
    std::optional<QJsonObject> details;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject() && doc.object().value(QStringLiteral("error")).isObject()) {
        const QJsonObject error = doc.object().value(QStringLiteral("error")).toObject();
        // Members of the wrong type are ignored rather than shown as garbage.
        if (error.value(QStringLiteral("code")).isString())
            code = error.value(QStringLiteral("code")).toString();
        if (error.value(QStringLiteral("message")).isString())
            message = error.value(QStringLiteral("message")).toString();
        if (error.value(QStringLiteral("details")).isObject())
            details = error.value(QStringLiteral("details")).toObject();
    }
    return ApiException(statusCode, code, message, details);
}

ApiException ApiException::networkFailure(const QString &label, const QString &error)
{
    AppLog::breadcrumb(QStringLiteral("network"), QStringLiteral("offline: ") + label);
    return ApiException(0, QStringLiteral("network"), label + QStringLiteral(": Network error: ") + error);
}
