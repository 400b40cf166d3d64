/*
 * Turns a failure into its user text and passes it to showNotice(); a null exception pointer shows
 * nothing.
 */
#include "core/widgets/error_notice.h"

#include "core/exceptions/app_exception.h"
#include "core/util/user_error_text.h"
#include "core/widgets/notice_center.h"

void showErrorNotice(const QObject *context, std::exception_ptr error)
{
    if (error)
        showErrorNotice(context, userErrorText(error));
}

void showErrorNotice(const QObject *context, const QString &text)
{
    showNotice(context, text);
}
