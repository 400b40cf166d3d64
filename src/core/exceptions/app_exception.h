// The application's own failures. what() and toString() give "<TypeName>: <message>",
// the text that log lines show; userSentence() gives the sentence a screen shows.
#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

// A failure that knows the sentence a screen shows for it.
class ShownFailure {
public:
    virtual ~ShownFailure() = default;
    virtual QString userMessage() const = 0;
};

class AppException : public std::exception, public ShownFailure {
public:
    explicit AppException(QString message) : m_message(std::move(message)) {}
    // A technical message for the log and the sentence a screen shows.
    AppException(QString message, QString userMessage)
        : m_message(std::move(message)), m_userMessage(std::move(userMessage))
    {
    }
    ~AppException() override = default;

    const QString &message() const { return m_message; }
    virtual QString typeName() const { return QStringLiteral("AppException"); }
    // The message, which for most of these is written for the user; failures
    // whose message is technical give a sentence of their own.
    QString userMessage() const override { return m_userMessage.isEmpty() ? m_message : m_userMessage; }
    QString toString() const { return typeName() + QStringLiteral(": ") + m_message; }
    const char *what() const noexcept override;

private:
    QString m_message;
    QString m_userMessage;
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

// The text of any caught exception as log lines show it: the type's name and
// the technical detail.
QString errorText(const std::exception &e);
QString currentExceptionText(std::exception_ptr p);

// The sentence a screen shows for a failure, as it stands: never a class name
// or a library's message. Screens show it through userErrorText
// (core/util/user_error_text.h), which logs the technical text and puts the
// sentence in its display form; this is the same sentence without the log
// line, for a failure wrapped into another.
QString userSentence(std::exception_ptr p);
QString userSentence(const std::exception &e);
