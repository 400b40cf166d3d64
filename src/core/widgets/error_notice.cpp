#include "core/widgets/error_notice.h"

#include "core/exceptions/app_exception.h"
#include "core/widgets/notice_center.h"

void showErrorNotice(std::exception_ptr error)
{
    if (error)
        showErrorNotice(userErrorText(error));
}

void showErrorNotice(const QString &text)
{
    NoticeCenter::instance()->show(text);
}
