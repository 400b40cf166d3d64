// The one error notice of the screens: a short notice at the foot of the
// window holding a failure's own text (for a server failure its message),
// with no prefix. Pages and sheets call it only while they are still shown.
#pragma once

#include <QString>

#include <exception>

void showErrorNotice(std::exception_ptr error);
void showErrorNotice(const QString &text);
