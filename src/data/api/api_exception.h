// The failure of every server call. Code and message come from the reply's
// error object when it has one; status 0 with code "network" means no HTTP
// reply came at all.
#pragma once

#include "core/exceptions/app_exception.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <exception>
#include <optional>

class ApiException : public std::exception, public ShownFailure {
public:
    // `forUser`: the message is a sentence for the user as it stands (the
    // server's own message, or one of ours); otherwise screens show a
    // sentence made from the code and status, and the message goes to the log.
    ApiException(int statusCode, QString code, QString message, std::optional<QJsonObject> details = {},
                 bool forUser = false)
        : m_statusCode(statusCode), m_code(std::move(code)), m_message(std::move(message)),
          m_details(std::move(details)), m_forUser(forUser)
    {
    }

    int statusCode() const { return m_statusCode; }
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    const std::optional<QJsonObject> &details() const { return m_details; }
    // The server's not-found reply (404): what the request names is not (or
    // no longer) there.
    bool isNotFound() const { return m_statusCode == 404; }
    // What a screen shows when it prints the failure: the message itself.
    QString toString() const { return m_message; }
    const char *what() const noexcept override;
    QString userMessage() const override;

    // An error reply: "error" / "Request failed (<status>)" unless the body is
    // {"error": {...}}, whose "code", "message" and "details" replace them.
    static ApiException fromErrorReply(int statusCode, const QByteArray &body);
    // No HTTP reply: writes the breadcrumb "network: offline: <label>".
    static ApiException networkFailure(const QString &label, const QString &error);

private:
    int m_statusCode;
    QString m_code;
    QString m_message;
    std::optional<QJsonObject> m_details;
    bool m_forUser = false;
    mutable QByteArray m_what;
};
