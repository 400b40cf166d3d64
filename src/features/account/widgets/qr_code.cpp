/*
 * Turns a text into a matrix of dark and light modules with libqrencode and draws that matrix with
 * a painter. Setting the item's text encodes it at once and asks for a repaint, so painting only
 * reads the stored matrix. A text that cannot be encoded leaves an empty matrix, for which nothing
 * is drawn.
 */
#include "features/account/widgets/qr_code.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"

#include <algorithm>
#include <qrencode.h>

#include <cmath>
#include <memory>

QrMatrix QrMatrix::encode(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // Case-sensitive with an 8-bit hint: libqrencode still picks alphanumeric
    // runs where they fit, and the text is encoded exactly as given.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        throw AppException(QStringLiteral("Could not make a QR code of this text"));
    QrMatrix m;
    m.size = code->width;
    m.version = code->version;
    m.dark.resize(qsizetype(m.size) * m.size);
    // libqrencode keeps the colour in the lowest bit of each byte and uses the higher bits for the
    // module's role, so they must be masked off.
    for (int i = 0; i < m.size * m.size; ++i)
        m.dark[i] = (code->data[i] & 1) != 0;
    return m;
}

void paintQrMatrix(QPainter &painter, const QrMatrix &matrix, const QRectF &target, const QColor &colour)
{
    if (matrix.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const double step = target.width() / matrix.size;
    const double stepY = target.height() / matrix.size;
    // Both sides of a module come from the same rounded edges, so neighbours share a border. With
    // left 0, width 10 and 4 modules the edges are 0, 3, 5, 8 and 10: widths differ by a pixel,
    // but no gap opens.
    auto edgeX = [&](int i) { return std::lround(target.left() + i * step); };
    auto edgeY = [&](int i) { return std::lround(target.top() + i * stepY); };
    for (int y = 0; y < matrix.size; ++y) {
        for (int x = 0; x < matrix.size; ++x) {
            if (!matrix.isDark(x, y))
                continue;
            const long left = edgeX(x), top = edgeY(y);
            painter.fillRect(QRect(int(left), int(top), int(edgeX(x + 1) - left), int(edgeY(y + 1) - top)), colour);
        }
    }
    painter.restore();
}

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void QrCodeItem::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Cleared before encoding, so a failure cannot leave the former text's code on show under the
    // new text.
    m_matrix = {};
    if (!text.isEmpty()) {
        try {
            m_matrix = QrMatrix::encode(text);
        } catch (const std::exception &) {
            AppLog::warn(lcQr, QStringLiteral("could not encode the code"), std::current_exception());
        }
    }
    Q_EMIT textChanged();
    update();
}

void QrCodeItem::paint(QPainter *painter)
{
    // Whole modules of whole pixels, centred: the code stays sharp at any size.
    if (m_matrix.isEmpty())
        return;
    const double side = std::min(width(), height());
    // An item of 100 by 100 with 21 modules gets 4 per module, 84 in all, and a margin of 8 on
    // each side. Below one unit per module the code keeps its size of 1 and extends past the item.
    const double module = std::max(1.0, std::floor(side / m_matrix.size));
    const double drawn = module * m_matrix.size;
    const QRectF target((width() - drawn) / 2, (height() - drawn) / 2, drawn, drawn);
    paintQrMatrix(*painter, m_matrix, target, Qt::black);
}
