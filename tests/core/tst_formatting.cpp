// Date-time texts, chart names, the exception texts of log lines and the
// sentences that screens show for failures.
#include "core/db/sqlite_connection.h"
#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/updates/desktop_updater.h"
#include "core/util/user_error_text.h"
#include "data/api/api_exception.h"
#include "data/api/json_reader.h"
#include "core/util/chart_display_name.h"
#include "core/util/display_text.h"
#include "core/util/format_date.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cerrno>

// Checks the free functions that turn dates, file names, text written by others and exceptions
// into what a screen shows. Almost every check is a Qt Test table: a _data slot fills the rows,
// and the slot with the matching name runs once per row and fetches the columns by name.
// initTestCase runs first and sets the time zone on which the expected local times rest. The
// failure rows carry their exceptions as std::exception_ptr, and registering that type here is
// what lets it be a table column; their slot also hooks the log to see what is written there.
Q_DECLARE_METATYPE(std::exception_ptr)

class TestFormatting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A zone with an offset, so that local and UTC differ.
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library take over the new TZ at once, before a test converts its first local
        // time.
        tzset();
    }

    void formatDateTime_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("expected");
        QTest::newRow("morning") << QDateTime(QDate(2024, 3, 5), QTime(9, 7), Qt::LocalTime) << u"5 Mar 2024, 09:07"_qs;
        // Seconds are cut off, not rounded: 23:59:59 stays 23:59 and does not tip over into the
        // next year.
        QTest::newRow("end of year") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59), Qt::LocalTime)
                                     << u"31 Dec 2024, 23:59"_qs;
        QTest::newRow("midnight") << QDateTime(QDate(2023, 1, 1), QTime(0, 0), Qt::LocalTime) << u"1 Jan 2023, 00:00"_qs;
        // Berlin is two hours ahead of UTC in July, so 22:30 becomes 00:30 and the date moves on
        // to 2 July as well.
        QTest::newRow("UTC shown locally") << QDateTime(QDate(2024, 7, 1), QTime(22, 30), Qt::UTC)
                                           << u"2 Jul 2024, 00:30"_qs;
    }
    void formatDateTime()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, expected);
        // The leading :: is needed because inside the class the plain name means this slot, which
        // hides the free function.
        QCOMPARE(::formatDateTime(when), expected);
    }

    // Text that reads as a date is shown in local time; anything else has to come back unchanged,
    // so the function can be given free text.
    void formatDateTimeString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("UTC instant") << u"2024-07-01T22:30:00Z"_qs << u"2 Jul 2024, 00:30"_qs;
        // 22:30 at +02:00 is 20:30 UTC, which is 22:30 again in Berlin's summer time; the fraction
        // leaves no trace.
        QTest::newRow("fraction and offset") << u"2024-07-01T22:30:00.123456+02:00"_qs << u"1 Jul 2024, 22:30"_qs;
        // 08:15 at -0100 is 09:15 UTC, and Berlin in January is one hour ahead, hence 10:15.
        QTest::newRow("offset without colon") << u"2024-01-10 08:15-0100"_qs << u"10 Jan 2024, 10:15"_qs;
        QTest::newRow("local, no zone") << u"2024-03-05T09:07"_qs << u"5 Mar 2024, 09:07"_qs;
        QTest::newRow("date only") << u"2024-03-05"_qs << u"5 Mar 2024, 00:00"_qs;
        QTest::newRow("compact date") << u"20240305T0907"_qs << u"5 Mar 2024, 09:07"_qs;
        QTest::newRow("hours only") << u"2024-03-05 18"_qs << u"5 Mar 2024, 18:00"_qs;
        QTest::newRow("a note") << u"Bring the red folder"_qs << u"Bring the red folder"_qs;
        // The right shape is not enough: month 13 is not rolled over into the next January, the
        // text is returned as it came. Hour 25 below is treated the same way.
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

    // Two things may go from a name: a short ending after the last dot, and one leading track
    // number together with the separators behind it. The rows mark where each of these stops.
    void chartDisplayName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("track and dash") << u"01 - Intro.pdf"_qs << u"Intro"_qs;
        QTest::newRow("parenthesis") << u"3) Slow Waltz.pdf"_qs << u"Slow Waltz"_qs;
        // Once the ending is gone the digits are the whole name, so they are kept rather than
        // taken as a track number.
        QTest::newRow("digits only") << u"12.pdf"_qs << u"12"_qs;
        QTest::newRow("four digits are no track") << u"1999 Tour.pdf"_qs << u"1999 Tour"_qs;
        // Without the ending this is "07 ", and dropping number and blank would leave nothing, so
        // the whole original comes back, ending included.
        QTest::newRow("nothing left") << u"07 .pdf"_qs << u"07 .pdf"_qs;
        QTest::newRow("no dot") << u"02_Blues"_qs << u"Blues"_qs;
        QTest::newRow("five-character ending stays") << u"Waltz.score"_qs << u"Waltz.score"_qs;
        QTest::newRow("trailing dot") << u"Waltz."_qs << u"Waltz"_qs;
        QTest::newRow("leading dot only") << u".hidden"_qs << u".hidden"_qs;
        QTest::newRow("middle dot") << u"4·Tango.pdf"_qs << u"Tango"_qs;
        QTest::newRow("no-break space and tab") << u"\u00a0 5\tFinale.pdf"_qs << u"Finale"_qs;
        // The mark before the digits does not hide the track number. The first dot is its
        // separator; only the last one starts the ending.
        QTest::newRow("byte-order mark") << u"\ufeff06.Coda.pdf"_qs << u"Coda"_qs;
        QTest::newRow("non-ASCII digits are no track") << u"٣ - Song.pdf"_qs << u"٣ - Song"_qs;
        // "1 " is removed once and the search does not start again, so the 2 stays part of the
        // title.
        QTest::newRow("only one number goes") << u"1 2 Three.pdf"_qs << u"2 Three"_qs;
        QTest::newRow("digits without separator") << u"007Bond.pdf"_qs << u"007Bond"_qs;
        // The line feed turns into a space, the override vanishes and the escape character turns
        // into a space, which is why the result ends in a blank: it is not trimmed afterwards.
        QTest::newRow("a file name with controls") << u"02 - Slow\nWaltz\u202e\x1b.pdf"_qs << u"Slow Waltz "_qs;
    }
    void chartDisplayName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(::chartDisplayName(name), expected);
    }

    // Text that someone else wrote, as a screen shows it: on the lines the
    // layout gives it, in the order it was written.
    void displayText_data()
    {
        // Two rules run through these rows: a run of control characters or line breaks becomes a
        // single space, while marks that steer the writing direction are removed with nothing in
        // their place.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << u"Big Band 2024"_qs << u"Big Band 2024"_qs;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("line feed") << u"Big\nBand"_qs << u"Big Band"_qs;
        QTest::newRow("carriage return and line feed") << u"Big\r\nBand"_qs << u"Big Band"_qs;
        QTest::newRow("a run of controls is one space") << u"Big\n\n\t\x1b\rBand"_qs << u"Big Band"_qs;
        // Only the break is replaced. The two blanks around it are the writer's own and stay,
        // which makes three spaces in a row.
        QTest::newRow("blanks beside a break stay") << u"Big \n Band"_qs << u"Big   Band"_qs;
        // Just the escape character is replaced; without it the "[2J" behind it is ordinary text
        // and stays visible.
        QTest::newRow("escape sequence") << u"Bad\x1b[2J thing"_qs << u"Bad [2J thing"_qs;
        // The view is given its length of 3, since a search for the terminator would stop at the
        // NUL in the middle.
        QTest::newRow("NUL") << QStringView(u"a\0b", 3).toString() << u"a b"_qs;
        QTest::newRow("tab") << u"Alto\tSax"_qs << u"Alto Sax"_qs;
        QTest::newRow("DEL") << u"Alto\x7fSax"_qs << u"Alto Sax"_qs;
        QTest::newRow("C1 next line and CSI") << u"Alto\u0085Sax\u009b2J"_qs << u"Alto Sax 2J"_qs;
        QTest::newRow("line separator") << u"Alto\u2028Sax"_qs << u"Alto Sax"_qs;
        QTest::newRow("paragraph separator") << u"Alto\u2029Sax"_qs << u"Alto Sax"_qs;
        // Text made only of controls gives one space, not an empty string, so a caller testing for
        // empty will not catch it.
        QTest::newRow("only controls") << u"\r\n\x1b"_qs << u" "_qs;
        QTest::newRow("at both ends") << u"\nBand\r\n"_qs << u" Band "_qs;
        QTest::newRow("right-to-left override") << u"abc\u202edcba"_qs << u"abcdcba"_qs;
        QTest::newRow("embeddings and pop") << u"\u202aa\u202bb\u202cc\u202dd"_qs << u"abcd"_qs;
        QTest::newRow("isolates") << u"\u2066a\u2067b\u2068c\u2069"_qs << u"abc"_qs;
        QTest::newRow("marks") << u"a\u200eb\u200fc"_qs << u"abc"_qs;
        // The override is dropped without ending the run, so the two line feeds around it still
        // count as one and give one space. In the next row a letter stands between the breaks,
        // which makes two runs.
        QTest::newRow("an override inside a run of breaks") << u"a\n\u202e\nb"_qs << u"a b"_qs;
        QTest::newRow("an override between two breaks' runs") << u"a\n\u202eb\nc"_qs << u"a b c"_qs;
        QTest::newRow("letters of every script stay") << u"Chor S\u00fcd \u05d0\u05d1 \u0663 \U0001F3B7"_qs
                                                      << u"Chor S\u00fcd \u05d0\u05d1 \u0663 \U0001F3B7"_qs;
        QTest::newRow("no-break and zero-width spaces stay") << u"a\u00a0b\u200bc"_qs << u"a\u00a0b\u200bc"_qs;
        QTest::newRow("a hostile ensemble name") << u"Evil\nBand\x1b[31m \u202eRED\r\nEnd"_qs
                                                 << u"Evil Band [31m RED End"_qs;
    }
    void displayText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(::displayText(text), shown);
        // A second pass must change nothing, so text that goes through the function twice looks
        // the same as after one pass.
        QCOMPARE(::displayText(shown), shown);
    }

    // The technical text is the class name, a colon and the message. what() carries the same text
    // in UTF-8, so code that knows only std::exception logs no less.
    void exceptionTexts()
    {
        const RepositoryException e(u"Database initialization timed out"_qs);
        QCOMPARE(e.toString(), u"RepositoryException: Database initialization timed out"_qs);
        QCOMPARE(QString::fromUtf8(e.what()), e.toString());
        QCOMPARE(errorText(AppException(u"x"_qs)), u"AppException: x"_qs);
    }

    // What a screen shows: a sentence, never the class name or the detail,
    // which go to the log.
    void screenTexts_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("logged"); // part of the technical text
        // Streams the values in the order of the columns above, because Qt Test matches them by
        // position and type.
        const auto row = [](const char *name, std::exception_ptr e, const QString &shown, const QString &logged) {
            QTest::newRow(name) << e << shown << logged;
        };
        row("damaged database", std::make_exception_ptr(SqliteException(11, u"database disk image is malformed (code 11)"_qs)),
            u"The data on this device could not be read or saved."_qs, u"SqliteException: database disk image"_qs);
        row("full disk", std::make_exception_ptr(SqliteException(13, u"database or disk is full (code 13)"_qs)),
            u"There is no room left on this disk. Free some space and try again."_qs, u"disk is full"_qs);
        // Code 10 alone says only that reading or writing failed; the system error ENOSPC passed
        // along is what turns the sentence into the one about a full disk.
        row("a write that found the disk full",
            std::make_exception_ptr(SqliteException(10, u"disk I/O error (code 778)"_qs, 778, ENOSPC)),
            u"There is no room left on this disk. Free some space and try again."_qs, u"disk I/O error"_qs);
        row("a reply that is not JSON",
            std::make_exception_ptr(JsonTypeError(u"the reply is not JSON: unterminated object"_qs)),
            u"An answer from the server could not be read."_qs, u"TypeError: the reply is not JSON"_qs);
        row("a redirect", std::make_exception_ptr(ApiException::fromErrorReply(302, {})),
            u"The server could not do this. Try again later."_qs, u"Request failed (302)"_qs);
        // The body is not JSON and holds no message to show, so the status picks the sentence, and
        // "oops" does not reach the screen.
        row("a server error without message", std::make_exception_ptr(ApiException::fromErrorReply(503, "oops")),
            u"The server ran into a problem. Try again later."_qs, u"Request failed (503)"_qs);
        // A message inside the reply's error object goes to the screen as it stands, ahead of a
        // sentence chosen by status.
        row("the server's own words",
            std::make_exception_ptr(ApiException::fromErrorReply(
                400, R"({"error": {"code": "wrong_password", "message": "Wrong password."}})")),
            u"Wrong password."_qs, u"Wrong password."_qs);
        // The server's words follow the same rules as displayText. With the break before
        // "tambrel:" made a space, that part cannot pose as a line of its own. Building the body
        // with QJsonDocument gets the control characters escaped as JSON requires.
        row("the server's words with control characters",
            std::make_exception_ptr(ApiException::fromErrorReply(
                400, QJsonDocument(QJsonObject{{u"error"_qs, QJsonObject{{u"code"_qs, u"x"_qs},
                     {u"message"_qs, u"Bad\nthing\x1b[2J\r\ntambrel: [1000] \u202eFORGED"_qs}}}}).toJson())),
            u"Bad thing [2J tambrel: [1000] FORGED"_qs, u"tambrel: [1000]"_qs);
        // Status 0 stands for a request that got no HTTP answer. The host name is kept for the log
        // and left out of the sentence.
        row("no connection",
            std::make_exception_ptr(ApiException(0, u"network"_qs, u"GET /me: Network error: Host x not found"_qs)),
            u"The server could not be reached. Check your connection and try again."_qs, u"Host x not found"_qs);
        row("an update feed out of reach",
            std::make_exception_ptr(UpdateException(u"GET https://x.test/feed failed: Host x.test not found"_qs)),
            u"The update server could not be reached or sent something unusable."_qs,
            u"UpdateException: GET https://x.test/feed"_qs);
        // The inner exception survives only as words inside the outer text, so its type can no
        // longer choose a sentence; the second argument carries the sentence along instead.
        row("a wrapped failure keeps the inner sentence",
            std::make_exception_ptr(RepositoryException(u"Failed to create music repository (app.db): SqliteException: x"_qs,
                                                        u"The data on this device could not be read or saved."_qs)),
            u"The data on this device could not be read or saved."_qs, u"RepositoryException: Failed to create"_qs);
        row("a message for the user", std::make_exception_ptr(StateError(u"The account is not ready"_qs)),
            u"The account is not ready"_qs, u"The account is not ready"_qs);
        // An exception type from outside the program gets the general sentence, and its what()
        // text goes to the log alone.
        row("a library's own failure", std::make_exception_ptr(std::runtime_error("basic_string::_M_create")),
            u"Something went wrong. Please try again."_qs, u"basic_string::_M_create"_qs);
    }
    void screenTexts()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, shown);
        QFETCH(QString, logged);
        QStringList crumbs;
        // The first callback collects breadcrumbs as "category: message" for the checks below; the
        // second swallows ordinary log lines.
        AppLog::setSink({[&crumbs](const QString &category, const QString &message) { crumbs << category + u": "_qs + message; },
                         [](AppLog::Level, const QString &, const QString &, const QString &) {}});

        QCOMPARE(userErrorText(error), shown);

        AppLog::clearSink();
        // One call leaves exactly one breadcrumb: a missing one would lose the technical detail, a
        // second would report the same failure twice.
        QCOMPARE(crumbs.size(), 1);
        QVERIFY2(crumbs.first().startsWith(u"ui: "_qs) && crumbs.first().contains(logged), qPrintable(crumbs.first()));
    }
};


// Starts the tests with a QCoreApplication, as nothing here needs a window. The include below it
// brings in the moc output, needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFormatting)
#include "tst_formatting.moc"
