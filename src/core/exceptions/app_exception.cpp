#include "core/exceptions/app_exception.h"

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
