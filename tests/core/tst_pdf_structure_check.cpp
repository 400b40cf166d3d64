// The structure check that every PDF from outside passes before PDFium reads
// it: loops, page and object counts, sizes, damage and passwords, on small
// PDFs written object by object in the test.
#include "core/pdf/pdf_structure_check.h"
#include "support/pdf_fixtures.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QtTest>

// Lets the tests carry the refusal reason as a QTest data column, which goes through Qt's
// meta-type system. The macro specialises a Qt template, so it has to stand at global scope,
// outside the unnamed namespace below.
Q_DECLARE_METATYPE(PdfRefusedException::Reason)

namespace {
using Reason = PdfRefusedException::Reason;

// Builds the inside of a /Kids array: refs("3 0 R", 2) gives "3 0 R 3 0 R ", the same object
// listed twice.
QByteArray refs(QByteArray ref, int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += ref + ' ';
    return out;
}

// n distinct empty pages under one page tree node (object 2).
QByteArray manyPages(int n)
{
    // Objects are numbered by their place in the list, from 1. The empty second entry holds the
    // place of object 2, whose /Kids text is known only after the loop; without it every page
    // would be numbered one too low.
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", {}};
    QByteArray kids;
    for (int i = 0; i < n; ++i) {
        // Objects 1 and 2 are the catalog and the tree node, so page i is object i + 3.
        kids += QByteArray::number(i + 3) + " 0 R ";
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(n) + " >>";
    return rawPdf(objects);
}

// A chain of `depth` page tree nodes, each the only kid of the one above, with one page at the bottom.
QByteArray deepTree(int depth)
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    // Node i is object i + 2 and points to the object after it. For a depth of 60 the nodes are
    // objects 2 to 61, and the last one names object 62, the page appended after the loop.
    for (int i = 0; i < depth; ++i)
        objects.append("<< /Type /Pages /Kids [" + QByteArray::number(i + 3) + " 0 R] /Count 1 >>");
    objects.append("<< /Type /Page /MediaBox [0 0 200 100] >>");
    return rawPdf(objects);
}

// One page under one page tree node, each with the given attributes.
QByteArray boxesPdf(const QByteArray &treeAttributes, const QByteArray &pageAttributes)
{
    return rawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 " + treeAttributes + " >>",
                   "<< /Type /Page /Parent 2 0 R " + pageAttributes + " >>"});
}

// Asks PDFium itself, through QPdfDocument, for the page sizes the check has to match. The bytes
// are taken by value because QBuffer needs an array it may modify, and the buffer is declared
// before the document so that it outlives its reader. A failed load gives an empty list, which the
// caller's count comparison then reports.
QList<QSizeF> pdfiumPageSizes(QByteArray pdf)
{
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    QList<QSizeF> sizes;
    for (int i = 0; i < document.pageCount(); ++i)
        sizes << document.pagePointSize(i);
    return sizes;
}
} // namespace

// Small PDFs go through PdfStructureCheck::check, which either returns a PdfStructure (page count,
// page sizes, object count) or throws PdfRefusedException with a reason and a sentence for the
// user. Limits are tried from both sides: the last accepted value in one test or row, a refused
// one in another. PdfCheckMemory is tested on top of this, with structures the check returned.
class tst_PdfStructureCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wellKeptPdfsPass_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<int>("pages");
        QTest::newRow("written by Qt") << makeTestPdf(3) << 3;
        QTest::newRow("one page") << pageTreePdf("3 0 R", 1) << 1;
        // A repeated page is counted once per listing and is no loop. Only repeated tree nodes are
        // refused, as the shared subtree among the hostile rows shows.
        QTest::newRow("a page listed twice is two pages") << pageTreePdf("3 0 R 3 0 R", 2) << 2;
        QTest::newRow("at the page limit") << manyPages(2000) << 2000;
        // The limit counts listings, not objects: this file has one page object and still stands
        // exactly at 2,000.
        QTest::newRow("at the limit, one page listed 2000 times") << pageTreePdf(refs("3 0 R", 2000), 2000) << 2000;
        QTest::newRow("nested 60 levels") << deepTree(60) << 1;
    }
    void wellKeptPdfsPass()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(int, pages);
        QCOMPARE(PdfStructureCheck::check(pdf).pageCount, pages);
    }

    // The reader lays pages out by these sizes before PDFium has read them.
    void pageSizesAreThoseOfPdfium_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("the page's media box") << boxesPdf("", "/MediaBox [0 0 200 100]") << QSizeF(200, 100);
        // Attributes on the tree node reach the page only by inheritance, since the page's own
        // dictionary has none here.
        QTest::newRow("inherited from the tree") << boxesPdf("/MediaBox [0 0 300 400]", "") << QSizeF(300, 400);
        QTest::newRow("the page's own box wins")
            << boxesPdf("/MediaBox [0 0 300 400]", "/MediaBox [0 0 200 100]") << QSizeF(200, 100);
        QTest::newRow("corners given the other way round") << boxesPdf("", "/MediaBox [200 100 0 0]") << QSizeF(200, 100);
        // 612 by 792 points is 8.5 by 11 inches at 72 points an inch.
        QTest::newRow("no media box: US Letter") << boxesPdf("", "") << QSizeF(612, 792);
        // A malformed box counts as no box at all, so the default applies instead of a refusal.
        QTest::newRow("a media box of three numbers") << boxesPdf("", "/MediaBox [0 0 200]") << QSizeF(612, 792);
        // The visible area is the overlap of both boxes: x from 10 to 150 gives 140, y from 20 to
        // the media box's 100 gives 80.
        QTest::newRow("crop box within the media box")
            << boxesPdf("/CropBox [10 20 150 300]", "/MediaBox [0 0 200 100]") << QSizeF(140, 80);
        // Boxes without overlap leave an empty page of size 0 by 0; neither the media box nor the
        // default steps in.
        QTest::newRow("crop box outside the media box")
            << boxesPdf("", "/MediaBox [0 0 200 100] /CropBox [300 300 400 400]") << QSizeF(0, 0);
        QTest::newRow("a quarter turn, inherited") << boxesPdf("/Rotate 90", "/MediaBox [0 0 200 100]") << QSizeF(100, 200);
        QTest::newRow("a quarter turn back") << boxesPdf("", "/MediaBox [0 0 200 100] /Rotate -90") << QSizeF(100, 200);
        QTest::newRow("a half turn") << boxesPdf("", "/MediaBox [0 0 200 100] /Rotate 180") << QSizeF(200, 100);
        QTest::newRow("written by Qt, A4") << makeTestPdf(1) << QSizeF(595, 842);
    }
    void pageSizesAreThoseOfPdfium()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QSizeF, size);
        const QList<QSizeF> checked = PdfStructureCheck::check(pdf).pageSizes;
        const QList<QSizeF> pdfium = pdfiumPageSizes(pdf);
        // The counts must agree before the loop, which uses one index for both lists.
        QCOMPARE(checked.size(), pdfium.size());
        for (qsizetype i = 0; i < checked.size(); ++i) {
            QVERIFY2(qAbs(checked[i].width() - pdfium[i].width()) < 0.01 && qAbs(checked[i].height() - pdfium[i].height()) < 0.01,
                     qPrintable(QStringLiteral("page %1: %2x%3, PDFium %4x%5").arg(i).arg(checked[i].width())
                                    .arg(checked[i].height()).arg(pdfium[i].width()).arg(pdfium[i].height())));
            // The looser tolerance of one point is for the A4 row, where 595 by 842 is rounded
            // from about 595.28 by 841.89. The comparison with PDFium above stays within 0.01.
            QVERIFY(qAbs(checked[i].width() - size.width()) < 1 && qAbs(checked[i].height() - size.height()) < 1);
        }
    }

    void hostilePdfsAreRefusedWithASentence_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<Reason>("reason");
        QTest::addColumn<QString>("message");
        const QString looped = QStringLiteral("This PDF is damaged (its list of pages loops back on itself) and cannot be opened.");
        const QString tooMany = QStringLiteral("This PDF has more than 2,000 pages, the most a chart can have.");
        const QString damaged = QStringLiteral("This PDF is damaged and cannot be opened.");
        QTest::newRow("page tree lists itself") << pageTreePdf("3 0 R 2 0 R", 2) << Reason::LoopedPages << looped;
        // Node 2 lists node 4, and node 4 lists node 2 again, so the loop closes only one level
        // down.
        QTest::newRow("loop through a child node")
            << pageTreePdf("4 0 R", 1, {"<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 2 0 R] /Count 1 >>"})
            << Reason::LoopedPages << looped;
        // There is no cycle here, but node 4 is reached twice. Nodes shared like this on each of
        // 30 levels would make 2^30 pages out of a tiny file, so a second visit to a node is
        // refused as a loop.
        QTest::newRow("subtree shared, pages multiply")
            << pageTreePdf("4 0 R 4 0 R", 2, {"<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 >>"})
            << Reason::LoopedPages << looped;
        QTest::newRow("one page over the limit") << manyPages(2001) << Reason::TooManyPages << tooMany;
        QTest::newRow("one page listed 100000 times") << pageTreePdf(refs("3 0 R", 100000), 100000)
                                                      << Reason::TooManyPages << tooMany;
        // The tree holds a single page; the stated /Count alone is enough for the refusal.
        QTest::newRow("stated count over the limit") << pageTreePdf("3 0 R", 100000) << Reason::TooManyPages << tooMany;
        QTest::newRow("nested 65 levels") << deepTree(65) << Reason::Damaged << damaged;
        QTest::newRow("no page tree") << rawPdf({"<< /Type /Catalog >>"}) << Reason::Damaged << damaged;
        // The reason is the same as for damage, but the sentence differs, which is why the test
        // compares both.
        QTest::newRow("no pages") << pageTreePdf("", 0) << Reason::Damaged << QStringLiteral("This PDF has no pages.");
        QTest::newRow("not a PDF inside") << QByteArray("%PDF-1.7\nthis is no PDF\n") << Reason::Damaged << damaged;
        QTest::newRow("empty") << QByteArray() << Reason::Damaged << damaged;
    }
    void hostilePdfsAreRefusedWithASentence()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(Reason, reason);
        QFETCH(QString, message);
        try {
            PdfStructureCheck::check(pdf);
            // Reached only when the check lets the file through.
            QFAIL("admitted");
        } catch (const PdfRefusedException &e) {
            QCOMPARE(e.message(), message);
            QCOMPARE(int(e.reason()), int(reason));
        }
    }

    void objectCountHasALimit()
    {
        PdfLimits limits;
        // Catalog, tree node, page and the two empty dictionaries make five. Nothing refers to the
        // last two, yet they count.
        const QByteArray pdf = pageTreePdf("3 0 R", 1, {"<< >>", "<< >>"}); // 5 objects
        limits.maxObjects = 5;
        QCOMPARE(PdfStructureCheck::check(pdf, limits).objectCount, 5);
        // One below the actual number is refused, and the sentence names the limit passed in, not
        // the default one.
        limits.maxObjects = 4;
        try {
            PdfStructureCheck::check(pdf, limits);
            QFAIL("admitted");
        } catch (const PdfRefusedException &e) {
            QCOMPARE(int(e.reason()), int(Reason::TooManyObjects));
            QCOMPARE(e.message(), QStringLiteral("This PDF is too complex to open (more than 4 objects)."));
        }
    }

    // Bytes that passed are known again by their digest, whatever buffer
    // holds them; bytes of the same length that differ are not, and neither
    // are bytes whose digest would cost more than the check they passed.
    void passedBytesAreKnownAgainByTheirDigest()
    {
        PdfCheckMemory memory;
        const QByteArray pdf = manyPages(3);
        QVERIFY(!memory.remembered(pdf));
        const PdfStructure structure = PdfStructureCheck::check(pdf);
        // The last argument is the cost the digest may not exceed. The largest value means the
        // digest is always worth taking; the zero further down means it never is.
        memory.remember(pdf, structure, std::numeric_limits<qint64>::max());

        // This constructor copies the bytes, whereas a plain QByteArray copy would share the
        // buffer and could not show that recognition goes by content.
        const QByteArray copy(pdf.constData(), pdf.size());
        QVERIFY(copy.constData() != pdf.constData());
        const std::optional<PdfStructure> known = memory.remembered(copy);
        QVERIFY(known);
        QCOMPARE(known->pageCount, 3);
        QCOMPARE(known->pageSizes, structure.pageSizes);

        QByteArray other = pdf;
        // The replacement is as long as the original, so only the content can tell the two apart.
        other.replace("[0 0 200 100]", "[0 0 300 100]");
        QCOMPARE(other.size(), pdf.size());
        QVERIFY(!memory.remembered(other));

        // A digest dearer than the walk it would spare is given up: those
        // bytes are checked again.
        {
            PdfCheckMemory dear;
            dear.remember(pdf, structure, 0);
            QVERIFY(!dear.remembered(copy));
        }

        // The most recent few are kept.
        memory.remember(pdf, structure, std::numeric_limits<qint64>::max());
        // The new files have 4 pages and up, so none equals the 3-page one. After kKept of them
        // the 3-page file has been pushed out, while the newest is still known.
        for (int i = 0; i < PdfCheckMemory::kKept; ++i) {
            const QByteArray more = manyPages(4 + i);
            memory.remember(more, PdfStructureCheck::check(more), std::numeric_limits<qint64>::max());
        }
        QVERIFY(!memory.remembered(copy));
        QVERIFY(memory.remembered(manyPages(4 + PdfCheckMemory::kKept - 1)));
    }

    void sizeLimitHoldsAtItsEdge_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("message");
        const qint64 limit = PdfLimits().maxBytes;
        // Pins the default, because the sentences in the rows below spell out 250 MB.
        QCOMPARE(limit, qint64(250'000'000));
        QTest::newRow("at the limit") << limit << QString();
        // 250,000,001 bytes round to 250 MB, so the sentence shows the same figure twice.
        QTest::newRow("one byte over") << limit + 1
                                       << QStringLiteral("This file is too large for a chart (250 MB; at most 250 MB).");
        QTest::newRow("1.1 GB") << qint64(1'100'000'000)
                                << QStringLiteral("This file is too large for a chart (1.1 GB; at most 250 MB).");
    }
    void sizeLimitHoldsAtItsEdge()
    {
        // checkSize takes a plain number, so no buffer of this size has to be allocated.
        QFETCH(qint64, bytes);
        QFETCH(QString, message);
        // Stays empty when nothing is thrown, which is what the row at the limit expects.
        QString refusal;
        try {
            PdfStructureCheck::checkSize(bytes);
        } catch (const PdfRefusedException &e) {
            QCOMPARE(int(e.reason()), int(Reason::TooLarge));
            refusal = e.message();
        }
        QCOMPARE(refusal, message);
    }
};

QTEST_MAIN(tst_PdfStructureCheck)
#include "tst_pdf_structure_check.moc"
