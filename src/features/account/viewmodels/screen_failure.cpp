#include "features/account/viewmodels/screen_failure.h"

#include "core/exceptions/app_exception.h"
#include "core/util/user_error_text.h"
#include "data/api/api_exception.h"

ScreenFailure screenFailureOf(std::exception_ptr error)
{
    if (!error)
        return {};
    ScreenFailure failure{ScreenKind::GenericFailure, userErrorText(error)};
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        // A type test: the failure was read above, only its kind is asked here.
        failure.kind = e.statusCode() == 401 ? ScreenKind::SessionExpired
                       : e.statusCode() == 0 ? ScreenKind::Offline
                                             : ScreenKind::ServerRefused;
    } catch (...) { // a type test: any other failure is a generic one
    }
    return failure;
}
