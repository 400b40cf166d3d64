#include "core/exceptions/app_exception.h"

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
        // A type test: it reads what failed; the caller handles the failure.
        return errorText(e);
    } catch (...) {
        // Not a std::exception: there is no text to give.
        return QStringLiteral("unknown error");
    }
}

QString userSentence(const std::exception &e)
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

QString userSentence(std::exception_ptr p)
{
    if (!p)
        return {};
    try {
        std::rethrow_exception(p);
    } catch (const std::exception &e) {
        // A type test: it reads what failed; the caller handles the failure.
        return userSentence(e);
    } catch (...) {
        // Not one of ours: the general sentence.
        return QStringLiteral("Something went wrong. Please try again.");
    }
}
