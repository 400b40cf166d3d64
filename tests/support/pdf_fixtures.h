// Small PDFs made on the spot for tests and benchmarks.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QPageLayout>
#include <QPageSize>

// A vector PDF with `pages` pages of `size`; page i (from 0) carries a large
// "i+1" and a solid block whose colour pageColor(i) gives, so that a rendered
// page can be told apart from the others by its pixels.
QByteArray makeTestPdf(int pages, QPageSize size = QPageSize(QPageSize::A4),
                       QPageLayout::Orientation orientation = QPageLayout::Portrait);
QColor pageColor(int pageIndex);
