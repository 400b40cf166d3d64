/*
 * Builds PDF documents in memory, in two ways. The painted ones go through a QPdfWriter: plain
 * coloured pages, imitation sheet music and pages of running text. The others are put together as
 * PDF text, with rawPdf working out the cross-reference table and pageTreePdf supplying the
 * catalog, page tree and first page on top of it. Layout that looks random comes from generators
 * with fixed seeds, so the same arguments and fonts give the same pages.
 */
#include "support/pdf_fixtures.h"

#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

QColor pageColor(int pageIndex)
{
    static const QColor colors[] = {QColor(200, 30, 30), QColor(30, 160, 40), QColor(30, 60, 200),
                                    QColor(200, 150, 20), QColor(140, 30, 160), QColor(20, 150, 150)};
    // The colours repeat after six pages, so index 6 looks like index 0 again. The index must not
    // be negative, since the remainder would be negative too.
    return colors[pageIndex % 6];
}

QByteArray makeTestPdf(int pages, QPageSize size, QPageLayout::Orientation orientation)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter first and then the writer, which completes the PDF in
        // the buffer; bytes is whole only after that.
        QPdfWriter writer(&buffer);
        writer.setPageSize(size);
        writer.setPageOrientation(orientation);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // At 72 dots per inch one painter unit is one point, so the sizes below are in points.
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int i = 0; i < pages; ++i) {
            // The writer already has its first page when painting begins, so a new one is needed
            // only between pages.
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
            // Rules across the bottom fifth, 12 points apart: on a page 842 high they run from y =
            // 673 to 829, 14 lines.
            for (int y = page.height() * 4 / 5; y < page.height() - 10; y += 12)
                painter.drawLine(20, y, page.width() - 20, y);
        }
    }
    return bytes;
}

// Objects are numbered from 1 in list order, and the trailer names object 1 as the root, so the
// catalog must come first. The bodies are copied as given, without any check.
QByteArray rawPdf(const QList<QByteArray> &objects, const QByteArray &version)
{
    QByteArray out = "%PDF-" + version + "\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, as the table needs the byte where "1 0 obj" starts.
        // With version "1.4" the header takes 9 bytes, so the first entry is 0000000009.
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // Entry 0 is the head of the free list that the format asks for, hence one entry more than
    // there are objects. Each entry must be exactly 20 bytes, which is why a space stands before
    // the newline.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// The kids and the count go in as given and are not compared, so a test can describe a tree that
// contradicts itself. Object 3 is a ready page: kids "3 0 R" with count 1 make a consistent
// document.
QByteArray pageTreePdf(const QByteArray &kids, int count, const QList<QByteArray> &moreObjects)
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"};
    // These are numbered from 4 on, which is how the kids text or other objects must refer to
    // them.
    objects += moreObjects;
    return rawPdf(objects);
}

namespace {

// One staff of an engraving: `top` is its top line, `s` the staff space.
struct Staff {
    // Borrowed from the caller. Each method sets the pen it draws with, and the brush where a path
    // is drawn, so the methods can be called in any order.
    QPainter &p;
    double left, right, top, s;

    // The y of a staff position: 0 is the bottom line, each step half a space up.
    double y(int position) const { return top + 4 * s - position * s / 2; }

    void lines() const
    {
        p.setPen(QPen(Qt::black, 0.1 * s, Qt::SolidLine, Qt::FlatCap));
        for (int i = 0; i < 5; ++i)
            p.drawLine(QLineF(left, top + i * s, right, top + i * s));
    }
    void barLine(double x) const
    {
        p.setPen(QPen(Qt::black, 0.16 * s, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QLineF(x, top, x, top + 4 * s));
    }
    // A stand-in for a treble clef: a stroked spiral on a long stem.
    void clef(double x) const
    {
        QPainterPath path;
        path.moveTo(x + 0.9 * s, top + 5.2 * s);
        path.cubicTo(x + 0.2 * s, top + 5.6 * s, x - 0.2 * s, top + 4.4 * s, x + 0.6 * s, top + 4.3 * s);
        path.lineTo(x + 1.4 * s, top - 1.2 * s);
        path.cubicTo(x + 2.2 * s, top - 0.4 * s, x + 1.8 * s, top + 0.6 * s, x + 0.3 * s, top + 2.4 * s);
        path.cubicTo(x - 0.5 * s, top + 3.6 * s, x + 1.2 * s, top + 4.2 * s, x + 2.0 * s, top + 3.4 * s);
        path.cubicTo(x + 2.4 * s, top + 2.6 * s, x + 1.4 * s, top + 1.8 * s, x + 0.9 * s, top + 2.6 * s);
        // drawPath fills with the current brush, which a head, beam or slur leaves black; without
        // this the curves of the clef would be filled in.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::black, 0.3 * s, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(path);
    }
    // A note head centred at (x, y of position): tilted, filled or hollow.
    void head(double x, int position, bool filled) const
    {
        QPainterPath outer;
        outer.addEllipse(QPointF(0, 0), 0.66 * s, 0.46 * s);
        // The rotation applies to the ellipse while it is still centred on the origin, and the
        // move comes after it, so the head tilts about its own centre.
        QTransform t;
        t.translate(x, y(position));
        t.rotate(-20);
        QPainterPath shape = t.map(outer);
        if (!filled) {
            QPainterPath inner;
            inner.addEllipse(QPointF(0, 0), 0.5 * s, 0.22 * s);
            // The hole goes through the same transform, so it tilts with the head and stays
            // centred in it.
            shape = shape.subtracted(t.map(inner));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(shape);
        // Ledger lines below and above the staff.
        p.setPen(QPen(Qt::black, 0.16 * s, Qt::SolidLine, Qt::FlatCap));
        // The staff's lines are the even positions 0 to 8, so the first ledger line below is -2
        // and the first above is 10. A head at -3 gets the line at -2; one at -1 or 9 gets none.
        for (int l = -2; l >= position; l -= 2)
            p.drawLine(QLineF(x - 1.0 * s, y(l), x + 1.0 * s, y(l)));
        for (int l = 10; l <= position; l += 2)
            p.drawLine(QLineF(x - 1.0 * s, y(l), x + 1.0 * s, y(l)));
    }
    // The stem of a head; returns the stem's free end.
    QPointF stem(double x, int position, bool up, double length) const
    {
        // The stem stands on the right of the head going up and on the left going down. The beam
        // code in makeEngravedPdf repeats this 0.6, and the two must stay equal or beams miss
        // their stems.
        const double sx = up ? x + 0.6 * s : x - 0.6 * s;
        const QPointF end(sx, y(position) + (up ? -length : length));
        p.setPen(QPen(Qt::black, 0.13 * s, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QLineF(QPointF(sx, y(position)), end));
        return end;
    }
    // A beam as a slanted parallelogram from one stem end to another.
    void beam(QPointF from, QPointF to, bool up) const
    {
        // y grows downwards, so the thickness is added towards the heads and the beam's outer edge
        // lies on the stem ends.
        const double t = 0.5 * s * (up ? 1 : -1);
        QPainterPath path;
        path.moveTo(from);
        path.lineTo(to);
        path.lineTo(to.x(), to.y() + t);
        path.lineTo(from.x(), from.y() + t);
        path.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(path);
    }
    // A slur: the crescent between two curves, thick in the middle, thin at the ends.
    void slur(QPointF from, QPointF to, double height) const
    {
        const QPointF c1(from.x() + (to.x() - from.x()) / 4, from.y() - height);
        const QPointF c2(to.x() - (to.x() - from.x()) / 4, to.y() - height);
        const QPointF thick(0, 0.2 * s);
        QPainterPath path;
        path.moveTo(from);
        path.cubicTo(c1, c2, to);
        // The way back uses the same control points moved down by 0.2 spaces but the same end
        // points, so the shape closes to nothing at the ends and is 0.15 spaces thick in the
        // middle.
        path.cubicTo(c2 + thick, c1 + thick, from);
        p.setPen(QPen(Qt::black, 0.05 * s));
        p.setBrush(Qt::black);
        p.drawPath(path);
    }
};

} // namespace

// Each bar drawn picks one entry of `bars` at random, so the list must not be empty, and an
// entry's lengths should add up to no more than 8 eighths to stay inside the bar. The staff space
// must be above zero, since it is what moves the staff loop down the page.
QByteArray makeEngravedPdf(int pages, double staffSpace, const QList<QList<int>> &bars)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(72);
        writer.setTitle(QStringLiteral("Engraved chart"));
        QPainter painter(&writer);
        painter.setRenderHint(QPainter::Antialiasing);
        const double s = staffSpace;
        const double left = 54, right = 558;
        unsigned seed = 7;
        // Gives 0 to n - 1. The high bits are used because the low bits of this kind of generator
        // repeat after a short cycle. Each call moves the sequence on, so adding, dropping or
        // reordering a call changes what is drawn after it.
        auto next = [&seed](int n) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 16) % unsigned(n));
        };
        auto text = [&painter](double px, bool italic, bool bold) {
            QFont font(QStringLiteral("DejaVu Serif"));
            font.setPixelSize(int(px));
            font.setItalic(italic);
            font.setBold(bold);
            painter.setFont(font);
            painter.setPen(Qt::black);
        };
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                writer.newPage();
            if (page == 0) {
                text(20, false, false);
                painter.drawText(QRectF(0, 36, 612, 30), Qt::AlignCenter, QStringLiteral("Nocturne for Band"));
            }
            text(9, false, false);
            painter.drawText(QRectF(left, 76, 200, 12), Qt::AlignLeft, QStringLiteral("Trumpet in B\u266d"));
            painter.drawText(QRectF(0, 758, 612, 12), Qt::AlignCenter, QString::number(page + 1));
            // With a staff space of 6, staves are 74.4 apart and the last one starts at 705.2,
            // which makes nine on a page. The gap leaves room for ledger lines, slurs and the
            // marks under the bars.
            for (double top = 110; top + 4 * s < 740; top += 12.4 * s) {
                Staff staff{painter, left, right, top, s};
                staff.lines();
                staff.clef(left + 0.6 * s);
                staff.barLine(left);
                staff.barLine(right);
                const int barCount = 4;
                // Four spaces are kept free for the clef before the first bar.
                const double start = left + 4 * s;
                const double barWidth = (right - start) / barCount;
                for (int bar = 0; bar < barCount; ++bar) {
                    const double x0 = start + bar * barWidth;
                    if (bar > 0)
                        staff.barLine(x0);
                    // Lengths in eighths: 8 a whole note, 4 a half, 2 a quarter, 1 an eighth.
                    const QList<int> &lengths = bars[next(int(bars.size()))];
                    // The 2.5 spaces are padding: 1.5 before the first note and 1 after the last.
                    // With a space of 6 a bar is 120 wide and an eighth takes 13.125, so eight of
                    // them run from 9 to 114.
                    const double unit = (barWidth - 2.5 * s) / 8;
                    double at = x0 + 1.5 * s;
                    QList<QPointF> heads;
                    struct Beamed {
                        double x;
                        int position;
                    };
                    QList<Beamed> group;
                    // A run of eighths shares one beam, slanted after its first and last note
                    // by at most a space; the stems reach it.
                    auto closeGroup = [&] {
                        // Longer notes and the end of the bar also call this, often with no
                        // eighths waiting.
                        if (group.isEmpty())
                            return;
                        if (group.size() == 1) {
                            staff.stem(group[0].x, group[0].position, group[0].position < 4, 3.5 * s);
                            group.clear();
                            return;
                        }
                        int sum = 0;
                        for (const Beamed &b : group)
                            sum += b.position;
                        // Stems go up when the average position is below the middle line, 4:
                        // positions 0, 2, 5 and 6 add up to 13, less than 16. An average of
                        // exactly 4 goes down.
                        const bool up = sum < 4 * int(group.size());
                        // Negative when the last note is higher. From position 0 to 8 with a space
                        // of 6, y changes by -24, half is -12, and the limit makes it -6.
                        const double slant = std::clamp(
                            (staff.y(group.last().position) - staff.y(group.first().position)) / 2, -s, s);
                        // The beam clears the farthest head by three and a half spaces.
                        double edge = up ? 1e9 : -1e9;
                        for (const Beamed &b : group) {
                            const double y = staff.y(b.position);
                            edge = up ? std::min(edge, y - 3.5 * s) : std::max(edge, y + 3.5 * s);
                        }
                        const double x0b = group.first().x + (up ? 0.6 : -0.6) * s;
                        const double x1b = group.last().x + (up ? 0.6 : -0.6) * s;
                        // Puts whichever end of the beam is nearer the heads on the edge, so the
                        // rest only moves away from them. With stems up, an edge of 80 and a slant
                        // of 6, the beam runs from 74 to 80.
                        const double y0b = edge - (up ? std::max(slant, 0.0) : std::min(slant, 0.0));
                        // The y of the beam at a given x. The lower limit of 1 keeps the division
                        // sound when the notes are very close together.
                        auto beamY = [&](double x) { return y0b + slant * (x - x0b) / std::max(1.0, x1b - x0b); };
                        for (const Beamed &b : group) {
                            const double sx = b.x + (up ? 0.6 : -0.6) * s;
                            // stem() takes a length without a sign and gets the direction from
                            // `up`, hence the absolute value.
                            staff.stem(b.x, b.position, up, std::abs(staff.y(b.position) - beamY(sx)));
                        }
                        staff.beam(QPointF(x0b, beamY(x0b)), QPointF(x1b, beamY(x1b)), up);
                        group.clear();
                    };
                    for (int len : lengths) {
                        // Positions -2 to 10, from the first ledger line below the staff to the
                        // first above it.
                        const int position = next(13) - 2;
                        staff.head(at, position, len < 4);
                        heads << QPointF(at, staff.y(position));
                        if (len == 1) {
                            group << Beamed{at, position};
                            // Beams are split by count, so eight eighths in a row become two
                            // groups of four.
                            if (group.size() == 4)
                                closeGroup();
                        } else {
                            // A longer note ends the run; otherwise the beam would pass over it to
                            // the next eighth.
                            closeGroup();
                            if (len < 8)
                                staff.stem(at, position, position < 4, 3.5 * s);
                        }
                        at += len * unit;
                    }
                    // The group belongs to this bar alone, so eighths still waiting get their
                    // stems here or not at all.
                    closeGroup();
                    // The random draw happens only when the bar has three notes or more, so
                    // shorter bars leave the sequence where it was.
                    if (heads.size() >= 3 && next(2) == 0)
                        staff.slur(heads.first() + QPointF(0, -1.2 * s), heads.last() + QPointF(0, -1.2 * s), 2 * s);
                    // 0 writes a dynamic and 1 a hairpin; 2 and 3 leave the bar unmarked.
                    const int mark = next(4);
                    if (mark == 0) {
                        text(2.4 * s, true, true);
                        painter.drawText(QPointF(x0 + s, top + 8.5 * s), next(2) ? QStringLiteral("mf")
                                                                                : QStringLiteral("p"));
                    } else if (mark == 1) {
                        // A crescendo hairpin under the bar: two long, slightly open lines.
                        painter.setPen(QPen(Qt::black, 0.12 * s));
                        const QPointF tip(x0 + s, top + 8 * s);
                        const QPointF end(x0 + barWidth - s, top + 8 * s);
                        painter.drawLine(QLineF(tip, end + QPointF(0, -0.6 * s)));
                        painter.drawLine(QLineF(tip, end + QPointF(0, 0.6 * s)));
                    }
                }
            }
        }
    }
    return bytes;
}

// `pages` counts the text pages only. A cover comes before them as an extra page without a number,
// so the numbers start at 1 on the page after it. The point size must be above zero, as the line
// step is derived from it.
QByteArray makeBookPdf(int pages, double pointSize, const QImage &cover)
{
    static const QStringList words = QStringLiteral(
        "the of and to in a is that it was for on are with as his they be at one have this from or had by word but "
        "what some we can out other were all there when up use your how said an each she which do their time if will "
        "way about many then them write would like so these her long make thing see him two has look more day could")
        .split(QLatin1Char(' '));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QSizeF(432, 648), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(72);
        writer.setTitle(QStringLiteral("A book"));
        QPainter painter(&writer);
        QFont body(QStringLiteral("DejaVu Serif"));
        body.setPointSizeF(pointSize);
        QFont folio(QStringLiteral("DejaVu Sans"));
        folio.setPixelSize(28);
        folio.setBold(true);
        painter.setPen(Qt::black);
        unsigned seed = 11;
        if (!cover.isNull()) {
            // The image is stretched to the whole page, whatever its proportions.
            painter.drawImage(QRectF(0, 0, 432, 648), cover);
            // A cover without text pages stays a single page, with no blank one after it.
            if (pages > 0)
                writer.newPage();
        }
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                writer.newPage();
            // Set again on each page because the page number leaves its own font on the painter,
            // and the line widths below are measured with the current font.
            painter.setFont(body);
            const double leading = pointSize * 1.25;
            // y is the baseline. At 12 points the step is 15, which gives 35 lines from 54 to 564,
            // clear of the page number that starts at 590.
            for (double y = 54; y + leading < 580; y += leading) {
                QString line;
                // The width is checked before a word is added, so a line ends with the word that
                // takes it to 300 or beyond, and the right edge stays ragged.
                while (painter.fontMetrics().horizontalAdvance(line) < 300) {
                    seed = seed * 1103515245u + 12345u;
                    line += words[int((seed >> 16) % unsigned(words.size()))] + QLatin1Char(' ');
                }
                painter.drawText(QPointF(54, y), line.trimmed());
            }
            painter.setFont(folio);
            painter.drawText(QRectF(0, 590, 432, 40), Qt::AlignCenter, QString::number(page + 1));
        }
    }
    return bytes;
}
