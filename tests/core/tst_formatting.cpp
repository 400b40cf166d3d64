// Date-time texts, chart names and the exception texts that notices show.
#include "core/exceptions/app_exception.h"
#include "core/util/chart_display_name.h"
#include "core/util/format_date.h"

#include <QtTest>

class TestFormatting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A zone with an offset, so that local and UTC differ.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void formatDateTime_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("expected");
        QTest::newRow("morning") << QDateTime(QDate(2024, 3, 5), QTime(9, 7), Qt::LocalTime) << u"5 Mar 2024, 09:07"_qs;
        QTest::newRow("end of year") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59), Qt::LocalTime)
                                     << u"31 Dec 2024, 23:59"_qs;
        QTest::newRow("midnight") << QDateTime(QDate(2023, 1, 1), QTime(0, 0), Qt::LocalTime) << u"1 Jan 2023, 00:00"_qs;
        QTest::newRow("UTC shown locally") << QDateTime(QDate(2024, 7, 1), QTime(22, 30), Qt::UTC)
                                           << u"2 Jul 2024, 00:30"_qs;
    }
    void formatDateTime()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, expected);
        QCOMPARE(::formatDateTime(when), expected);
    }

    void formatDateTimeString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("UTC instant") << u"2024-07-01T22:30:00Z"_qs << u"2 Jul 2024, 00:30"_qs;
        QTest::newRow("fraction and offset") << u"2024-07-01T22:30:00.123456+02:00"_qs << u"1 Jul 2024, 22:30"_qs;
        QTest::newRow("offset without colon") << u"2024-01-10 08:15-0100"_qs << u"10 Jan 2024, 10:15"_qs;
        QTest::newRow("local, no zone") << u"2024-03-05T09:07"_qs << u"5 Mar 2024, 09:07"_qs;
        QTest::newRow("date only") << u"2024-03-05"_qs << u"5 Mar 2024, 00:00"_qs;
        QTest::newRow("compact date") << u"20240305T0907"_qs << u"5 Mar 2024, 09:07"_qs;
        QTest::newRow("hours only") << u"2024-03-05 18"_qs << u"5 Mar 2024, 18:00"_qs;
        QTest::newRow("a note") << u"Bring the red folder"_qs << u"Bring the red folder"_qs;
        QTest::newRow("impossible month") << u"2024-13-01"_qs << u"2024-13-01"_qs;
        QTest::newRow("impossible hour") << u"2024-01-01T25:00"_qs << u"2024-01-01T25:00"_qs;
        QTest::newRow("empty") << QString() << QString();
    }
    void formatDateTimeString()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(::formatDateTimeString(text), expected);
    }

    void chartDisplayName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("track and dash") << u"01 - Intro.pdf"_qs << u"Intro"_qs;
        QTest::newRow("parenthesis") << u"3) Slow Waltz.pdf"_qs << u"Slow Waltz"_qs;
        QTest::newRow("digits only") << u"12.pdf"_qs << u"12"_qs;
        QTest::newRow("four digits are no track") << u"1999 Tour.pdf"_qs << u"1999 Tour"_qs;
        QTest::newRow("nothing left") << u"07 .pdf"_qs << u"07 .pdf"_qs;
        QTest::newRow("no dot") << u"02_Blues"_qs << u"Blues"_qs;
        QTest::newRow("five-character ending stays") << u"Waltz.score"_qs << u"Waltz.score"_qs;
        QTest::newRow("trailing dot") << u"Waltz."_qs << u"Waltz"_qs;
        QTest::newRow("leading dot only") << u".hidden"_qs << u".hidden"_qs;
        QTest::newRow("middle dot") << u"4·Tango.pdf"_qs << u"Tango"_qs;
        QTest::newRow("no-break space and tab") << u"\u00a0 5\tFinale.pdf"_qs << u"Finale"_qs;
        QTest::newRow("byte-order mark") << u"\ufeff06.Coda.pdf"_qs << u"Coda"_qs;
        QTest::newRow("non-ASCII digits are no track") << u"٣ - Song.pdf"_qs << u"٣ - Song"_qs;
        QTest::newRow("only one number goes") << u"1 2 Three.pdf"_qs << u"2 Three"_qs;
        QTest::newRow("digits without separator") << u"007Bond.pdf"_qs << u"007Bond"_qs;
    }
    void chartDisplayName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(::chartDisplayName(name), expected);
    }

    void exceptionTexts()
    {
        const RepositoryException e(u"Database initialization timed out"_qs);
        QCOMPARE(e.toString(), u"RepositoryException: Database initialization timed out"_qs);
        QCOMPARE(QString::fromUtf8(e.what()), e.toString());
        QCOMPARE(errorText(AppException(u"x"_qs)), u"AppException: x"_qs);
    }
};

QTEST_GUILESS_MAIN(TestFormatting)
#include "tst_formatting.moc"
