#include "core/exceptions/app_exception.h"

#include "core/diagnostics/app_log.h"

#include <new>

const char *AppException::what() const noexcept
{
    if (m_what.isEmpty())
        m_what = toString().toUtf8();
    return m_what.constData();
}

QString errorText(const std::exception &e)
{
    if (auto *app = dynamic_cast<const AppException *>(&e))
        return app->toString();
    return QString::fromUtf8(e.what());
}

QString currentExceptionText(std::exception_ptr p)
{
    if (!p)
        return {};
    try {
        std::rethrow_exception(p);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

namespace {
QString sentenceFor(const std::exception &e)
{
    if (auto *shown = dynamic_cast<const ShownFailure *>(&e))
        return shown->userMessage();
    // Preconditions whose messages are written for the user.
    if (auto *state = dynamic_cast<const StateError *>(&e))
        return state->message();
    if (auto *soon = dynamic_cast<const ComingSoonException *>(&e))
        return soon->message();
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return QStringLiteral("There was not enough memory for this.");
    return QStringLiteral("Something went wrong. Please try again.");
}
} // namespace

QString userErrorText(const std::exception &e)
{
    const QString sentence = sentenceFor(e);
    AppLog::breadcrumb(QStringLiteral("ui"), QStringLiteral("shown \"%1\" for %2").arg(sentence, errorText(e)));
    return sentence;
}

QString userErrorText(std::exception_ptr p)
{
    if (!p)
        return {};
    try {
        std::rethrow_exception(p);
    } catch (const std::exception &e) {
        return userErrorText(e);
    } catch (...) {
        AppLog::breadcrumb(QStringLiteral("ui"), QStringLiteral("shown a failure of no known type"));
        return QStringLiteral("Something went wrong. Please try again.");
    }
}

QString userSentence(std::exception_ptr p)
{
    if (!p)
        return {};
    try {
        std::rethrow_exception(p);
    } catch (const std::exception &e) {
        return sentenceFor(e);
    } catch (...) {
        return QStringLiteral("Something went wrong. Please try again.");
    }
}
