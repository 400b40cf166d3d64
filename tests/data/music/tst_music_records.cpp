// Rows of the library tables turned into records: the conversions refuse a
// value of the wrong type instead of guessing.
#include "data/music/models/music_file.h"
#include "data/music/models/row_values.h"
#include "data/music/models/setlist.h"

#include <QtTest>

namespace {
// A valid row in the types the conversions accept: integers as qint64 and SQL NULL as a QVariant
// holding nullptr. Such a QVariant is valid, unlike an empty one, and wrongTypesFail relies on
// that difference.
QVariantMap chartRow()
{
    return {{"id", qint64(4)},
            {"name", QStringLiteral("01 Blue Bossa.pdf")},
            {"mime", QStringLiteral("application/pdf")},
            {"created_at", qint64(1700000000000)},
            {"last_opened_at", QVariant::fromValue(nullptr)}};
}

QVariantMap entryRow()
{
    return {{"item_id", qint64(9)},        {"setlist_id", qint64(2)}, {"file_id", qint64(4)},
            {"order_index", qint64(0)},    {"file_name", QStringLiteral("a.pdf")},
            {"mime", QVariant::fromValue(nullptr)}};
}
} // namespace

// Feeds hand-made rows to the fromRow functions, with no database involved. One test each covers a
// good chart row and a good entry row; the table-driven one takes a good row, spoils a single
// column and expects RowTypeError, so a failure can be laid to that column alone.
class TestMusicRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chartRowBecomesMeta()
    {
        QVariantMap row = chartRow();
        const MusicFileMeta never = MusicFileMeta::fromRow(row);
        QCOMPARE(never.id(), 4);
        QCOMPARE(never.name(), QStringLiteral("01 Blue Bossa.pdf"));
        QCOMPARE(never.mime(), QStringLiteral("application/pdf"));
        QCOMPARE(never.createdAt().toMSecsSinceEpoch(), 1700000000000);
        // The row holds milliseconds since the epoch, but the record hands the time out as local
        // time, ready to show.
        QCOMPARE(never.createdAt().timeSpec(), Qt::LocalTime);
        QVERIFY(!never.wasOpened());

        row["last_opened_at"] = qint64(1700000005000);
        // NULL is accepted for the type and for the last opening, while the table below shows that
        // a NULL name is refused.
        row["mime"] = QVariant::fromValue(nullptr);
        const MusicFileMeta opened = MusicFileMeta::fromRow(row);
        QCOMPARE(opened.lastOpenedAt().toMSecsSinceEpoch(), 1700000005000);
        QVERIFY(!opened.hasMime());
    }

    void wrongTypesFail_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("chart id as text") << "chart" << "id" << QVariant(QStringLiteral("4"));
        QTest::newRow("chart name null") << "chart" << "name" << QVariant::fromValue(nullptr);
        QTest::newRow("chart mime as blob") << "chart" << "mime" << QVariant(QByteArray("x"));
        // A real number must not be cut down to an integer: 1.5 fails and does not become 1.
        QTest::newRow("chart created as real") << "chart" << "created_at" << QVariant(1.5);
        QTest::newRow("chart opened as text") << "chart" << "last_opened_at" << QVariant(QStringLiteral("now"));
        QTest::newRow("setlist name as integer") << "setlist" << "name" << QVariant(qint64(3));
        QTest::newRow("entry order null") << "entry" << "order_index" << QVariant::fromValue(nullptr);
        // An empty QVariant is the signal to take the column out of the row altogether, as opposed
        // to setting it to NULL.
        QTest::newRow("entry setlist missing") << "entry" << "setlist_id" << QVariant();
        QTest::newRow("entry file name blob") << "entry" << "file_name" << QVariant(QByteArray("a"));
        QTest::newRow("entry mime integer") << "entry" << "mime" << QVariant(qint64(1));
    }

    void wrongTypesFail()
    {
        QFETCH(QString, record);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        // The setlist case has no row of its own: it borrows the chart row, whose name column is
        // then replaced by an integer.
        QVariantMap row = record == "entry" ? entryRow() : chartRow();
        // A NULL made from nullptr counts as valid and is stored in the row; only QVariant() leads
        // to the removal.
        if (value.isValid())
            row[key] = value;
        else
            row.remove(key);

        if (record == "chart")
            QVERIFY_THROWS_EXCEPTION(RowTypeError, MusicFileMeta::fromRow(row));
        else if (record == "setlist")
            QVERIFY_THROWS_EXCEPTION(RowTypeError, Setlist::fromRow(row));
        else
            QVERIFY_THROWS_EXCEPTION(RowTypeError, SetlistFileItem::fromRow(row));
    }

    void entryRowKeepsIdsAndName()
    {
        const SetlistFileItem item = SetlistFileItem::fromRow(entryRow());
        QCOMPARE(item.itemId(), 9);
        QCOMPARE(item.fileId(), 4);
        QCOMPARE(item.fileName(), QStringLiteral("a.pdf"));
    }
};

QTEST_GUILESS_MAIN(TestMusicRecords)
#include "tst_music_records.moc"
