// The 4-bit grey stream: nibble rounding, the filter chosen per row, row
// padding, and a stream that zlib itself reads back.
#include "core/exceptions/app_exception.h"
#include "features/home/enhance/gray4_encoder.h"

#include <QtTest>
#include <zlib.h>

namespace {
QByteArray inflated(const QByteArray &stream, qsizetype expected)
{
    QByteArray raw(expected, '\0');
    uLongf size = uLongf(raw.size());
    const int rc = uncompress(reinterpret_cast<Bytef *>(raw.data()), &size,
                              reinterpret_cast<const Bytef *>(stream.constData()), uLong(stream.size()));
    if (rc != Z_OK || qsizetype(size) != expected)
        return {};
    return raw;
}

QByteArray greyRows(std::initializer_list<std::initializer_list<int>> rows)
{
    QByteArray out;
    for (const auto &row : rows)
        for (int v : row)
            out.append(char(v));
    return out;
}
} // namespace

class tst_Gray4Encoder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nibbleRounding_data()
    {
        QTest::addColumn<int>("pixel");
        QTest::addColumn<int>("nibble");
        const int table[][2] = {{0, 0}, {8, 0}, {9, 1}, {25, 1}, {26, 2}, {128, 8}, {136, 8}, {246, 14}, {247, 15}, {255, 15}};
        for (const auto &row : table)
            QTest::addRow("%d", row[0]) << row[0] << row[1];
    }
    void nibbleRounding()
    {
        QFETCH(int, pixel);
        QFETCH(int, nibble);
        // One pixel wide: the low nibble is white padding; the first row is Up.
        const QByteArray raw = inflated(Gray4Encoder::encode(QByteArray(1, char(pixel)), 1, 1), 2);
        QCOMPARE(raw.toHex(), QByteArray::number(0x200 + nibble * 16 + 15, 16).rightJustified(4, '0'));
    }

    void filterChoice_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("grey");
        QTest::addColumn<QByteArray>("expected");
        // All white: None costs R, Sub 1, Up R on the first row.
        QTest::newRow("white page") << 4 << greyRows({{255, 255, 255, 255}, {255, 255, 255, 255}})
                                    << QByteArray::fromHex("01ff00" "020000");
        // First row: Up equals None, so Up unless Sub is strictly cheaper.
        QTest::newRow("first row up") << 4 << greyRows({{17, 0, 0, 17}}) << QByteArray::fromHex("021001");
        QTest::newRow("first row sub") << 6 << greyRows({{136, 136, 136, 136, 136, 136}})
                                       << QByteArray::fromHex("01880000");
        QTest::newRow("same as above") << 4 << greyRows({{51, 0, 0, 51}, {51, 0, 0, 51}})
                                       << QByteArray::fromHex("023003" "020000");
        // Dark after mid grey: Up and Sub both cost more than None.
        QTest::newRow("none wins") << 4 << greyRows({{136, 136, 136, 136}, {17, 17, 0, 0}})
                                   << QByteArray::fromHex("018800" "001100");
        // Odd width pads each row's last byte with white.
        QTest::newRow("odd width") << 3 << greyRows({{0, 0, 0}, {255, 255, 255}})
                                   << QByteArray::fromHex("02000f" "01ff00");
        QTest::newRow("width one") << 1 << greyRows({{0}, {0}, {255}}) << QByteArray::fromHex("020f" "0200" "01ff");
    }
    void filterChoice()
    {
        QFETCH(int, width);
        QFETCH(QByteArray, grey);
        QFETCH(QByteArray, expected);
        const int height = int(grey.size() / width);
        const QByteArray stream = Gray4Encoder::encode(grey, width, height);
        QCOMPARE(inflated(stream, expected.size()).toHex(), expected.toHex());
    }

    void streamIsZlibAtLevelNine()
    {
        const QByteArray stream = Gray4Encoder::encode(QByteArray(64 * 64, char(255)), 64, 64);
        // RFC 1950 header: deflate, 32 KiB window, maximum compression.
        QCOMPARE(quint8(stream.at(0)), quint8(0x78));
        QCOMPARE(quint8(stream.at(1)), quint8(0xDA));
    }

    // A build holds every page's stream until the PDF is written: a stream
    // that kept the deflate bound's capacity made a 400-page build take 1.8 GB.
    void streamHoldsNoSpareCapacity()
    {
        const QByteArray stream = Gray4Encoder::encode(QByteArray(1000 * 1000, char(255)), 1000, 1000);
        QVERIFY(stream.size() < 10'000);
        QVERIFY2(stream.capacity() <= stream.size() + 64, qPrintable(QString::number(stream.capacity())));
    }

    void wrongLengthIsRefused()
    {
        try {
            Gray4Encoder::encode(QByteArray(11, '\0'), 4, 3);
            QFAIL("no error");
        } catch (const StateError &e) {
            QCOMPARE(e.message(), QStringLiteral("gray buffer is 11 bytes, expected 12 (4x3)"));
        }
    }
};

QTEST_GUILESS_MAIN(tst_Gray4Encoder)
#include "tst_gray4_encoder.moc"
