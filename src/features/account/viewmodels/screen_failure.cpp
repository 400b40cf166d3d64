#include "features/account/viewmodels/screen_failure.h"

#include "core/exceptions/app_exception.h"
#include "data/api/api_exception.h"

#include <QVariantMap>

QVariant screenFailure(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return QVariantMap{{QStringLiteral("statusCode"), e.statusCode()},
                           {QStringLiteral("code"), e.code()},
                           {QStringLiteral("message"), userErrorText(std::current_exception())}};
    } catch (...) {
        return QVariantMap{{QStringLiteral("message"), userErrorText(std::current_exception())}};
    }
}
