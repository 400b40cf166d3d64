// The one error notice of the screens: a short notice at the foot of the
// window holding a failure's own text (for a server failure its message),
// with no prefix. Pages and sheets call it only while they are still shown;
// `context` is the page's object (QML made it, or a root serves it), whose
// notice queue shows it.
#pragma once

#include <QString>

#include <exception>

class QObject;

void showErrorNotice(const QObject *context, std::exception_ptr error);
void showErrorNotice(const QObject *context, const QString &text);
