// Screen text for a failure, with the technical text kept for the log. Above
// the exception types, which the log itself and code built without it (the
// picture header fuzzer) use.
#include "core/util/user_error_text.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/util/display_text.h"

QString userErrorText(const std::exception &e)
{
    // A server's message is someone else's text: shown on one line, in order.
    const QString sentence = displayText(userSentence(e));
    AppLog::breadcrumb(lcUi, QStringLiteral("shown \"%1\" for %2").arg(sentence, errorText(e)));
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
        AppLog::breadcrumb(lcUi, QStringLiteral("shown a failure of no known type"));
        return QStringLiteral("Something went wrong. Please try again.");
    }
}
