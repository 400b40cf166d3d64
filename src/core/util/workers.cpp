#include "core/util/workers.h"

#include <QThread>

QThreadPool *workerPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(qMax(2, QThread::idealThreadCount() - 1));
        p->setObjectName(QStringLiteral("tambrel-workers"));
        return p;
    }();
    return pool;
}

std::exception_ptr workerException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException &e) {
        // A type test: it reads what failed; the caller handles the failure.
        return e.exception() ? e.exception() : error;
    } catch (...) {
        // Not wrapped: as it was thrown.
        return error;
    }
}
