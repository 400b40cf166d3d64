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
