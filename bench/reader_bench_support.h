// What the benchmarks that drive a reader view in a real window share: the
// process's resident size, a loader that hands over bytes already read, and
// the page items under a view and whether those in view are drawn.
#pragma once

#include "features/home/pdf/pdf_page_item.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QList>
#include <QQuickItem>

#include <optional>

// VmHWM (the peak) or VmRSS (now) of this process, in MiB.
inline double rssMib(const char *field = "VmHWM:")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

inline QCoro::Task<std::optional<QByteArray>> give(QByteArray bytes)
{
    co_return bytes;
}

inline void pagesBelow(QQuickItem *item, QList<PdfPageItem *> &out)
{
    for (QQuickItem *child : item->childItems()) {
        if (auto *page = qobject_cast<PdfPageItem *>(child))
            out << page;
        else
            pagesBelow(child, out);
    }
}

// Every page under `view` that `inView` counts as shown is drawn at its size,
// and one is shown at least.
template <typename InView>
bool pagesInViewDrawn(QQuickItem *view, InView inView)
{
    QList<PdfPageItem *> pages;
    pagesBelow(view, pages);
    int seen = 0;
    for (PdfPageItem *page : std::as_const(pages)) {
        if (!inView(page))
            continue;
        ++seen;
        if (!page->drawn())
            return false;
    }
    return seen > 0;
}
