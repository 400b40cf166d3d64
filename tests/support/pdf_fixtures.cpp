#include "support/pdf_fixtures.h"

#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>

QColor pageColor(int pageIndex)
{
    static const QColor colors[] = {QColor(200, 30, 30), QColor(30, 160, 40), QColor(30, 60, 200),
                                    QColor(200, 150, 20), QColor(140, 30, 160), QColor(20, 150, 150)};
    return colors[pageIndex % 6];
}

QByteArray makeTestPdf(int pages, QPageSize size, QPageLayout::Orientation orientation)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(size);
        writer.setPageOrientation(orientation);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int i = 0; i < pages; ++i) {
            if (i > 0)
                writer.newPage();
            const QRect page = painter.viewport();
            // The block covers the middle of the page so a sample there reads its colour.
            painter.fillRect(QRect(page.width() / 4, page.height() / 4, page.width() / 2, page.height() / 2),
                             pageColor(i));
            QFont font;
            font.setPixelSize(page.height() / 10);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QRect(0, 0, page.width(), page.height() / 5), Qt::AlignCenter, QString::number(i + 1));
            for (int y = page.height() * 4 / 5; y < page.height() - 10; y += 12)
                painter.drawLine(20, y, page.width() - 20, y);
        }
    }
    return bytes;
}

QByteArray rawPdf(const QList<QByteArray> &objects, const QByteArray &version)
{
    QByteArray out = "%PDF-" + version + "\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QByteArray pageTreePdf(const QByteArray &kids, int count, const QList<QByteArray> &moreObjects)
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"};
    objects += moreObjects;
    return rawPdf(objects);
}
