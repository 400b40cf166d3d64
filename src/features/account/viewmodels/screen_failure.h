// A failure as the screens' error view reads it: a server failure as an
// object with statusCode, code and message (so the view can tell an expired
// session and an offline device apart), any other with its message alone.
#pragma once

#include <QVariant>

#include <exception>

QVariant screenFailure(std::exception_ptr error);
