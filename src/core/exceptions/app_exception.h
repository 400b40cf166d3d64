// The application's own failures. what() and toString() give "<TypeName>: <message>",
// the text that short notices show.
#pragma once

#include <QString>
#include <stdexcept>

class AppException : public std::exception {
public:
    explicit AppException(QString message) : m_message(std::move(message)) {}
    ~AppException() override = default;

    const QString &message() const { return m_message; }
    virtual QString typeName() const { return QStringLiteral("AppException"); }
    QString toString() const { return typeName() + QStringLiteral(": ") + m_message; }
    const char *what() const noexcept override;

private:
    QString m_message;
    mutable QByteArray m_what;
};

class RepositoryException : public AppException {
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("RepositoryException"); }
};

// A precondition failure whose message is meant for the user as it stands.
class StateError : public std::runtime_error {
public:
    explicit StateError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// A precondition failure of the account flows: an operation the server side
// cannot do yet. The message is shown to the user as it stands.
class ComingSoonException : public std::runtime_error {
public:
    explicit ComingSoonException(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The text of any caught exception, as notices and log lines show it.
QString errorText(const std::exception &e);
QString currentExceptionText(std::exception_ptr p);
