// Small PDFs made on the spot for tests and benchmarks.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QColor>
#include <QList>
#include <QPageLayout>
#include <QPageSize>

// A vector PDF with `pages` pages of `size`; page i (from 0) carries a large
// "i+1" and a solid block whose colour pageColor(i) gives, so that a rendered
// page can be told apart from the others by its pixels.
QByteArray makeTestPdf(int pages, QPageSize size = QPageSize(QPageSize::A4),
                       QPageLayout::Orientation orientation = QPageLayout::Portrait);
QColor pageColor(int pageIndex);

// A PDF written object by object: objects[i] is the body of object i + 1 and
// object 1 is the catalogue. Its cross-reference table is right, so whatever
// is odd about the file is what its objects say; `version` goes in its header.
QByteArray rawPdf(const QList<QByteArray> &objects, const QByteArray &version = "1.7");
// A catalogue (1), a page tree (2) whose kids are `kids` ("3 0 R 3 0 R ..."),
// and one empty page (3) whose parent is 2.
QByteArray pageTreePdf(const QByteArray &kids, int count, const QList<QByteArray> &moreObjects = {});

// An engraved chart as notation programs write it: everything is vector
// drawing and text (a title, staves of thin lines, clefs, bar lines, filled
// and hollow note heads, stems, slanted beams, slurs, dynamics), no image.
// `staffSpace` is the distance between two staff lines in points; each bar is
// one of `bars`, note lengths in eighths (8 a whole note, 4 a half, 2 a
// quarter, 1 an eighth; eighths in a row share a beam). The pages are letter size.
QByteArray makeEngravedPdf(int pages, double staffSpace, const QList<QList<int>> &bars);

// A book as a word processor writes it: `pages` pages of lines of body text
// in `pointSize` points and a large bold page number at the foot, all text,
// no image. The pages are 6 by 9 inches. A `cover` fills a page of its own
// before them.
QByteArray makeBookPdf(int pages, double pointSize, const QImage &cover = {});
