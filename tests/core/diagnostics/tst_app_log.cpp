// The log's lines: a text that holds line breaks, other control characters,
// line separators or bidirectional controls comes out as one line that reads
// in its own order, every such character written as an escape.
#include "core/diagnostics/app_log.h"
#include "core/diagnostics/log_areas.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// The lines Qt's message handler is given while it stands.
struct LogLines {
    static inline QStringList *lines = nullptr;
    static inline QtMessageHandler previous = nullptr;
    QStringList seen;
    LogLines()
    {
        lines = &seen;
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            lines->append(message);
        });
    }
    ~LogLines()
    {
        qInstallMessageHandler(previous);
        lines = nullptr;
    }
};

bool needsEscape(char16_t u)
{
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029 || (u >= 0x202a && u <= 0x202e)
           || (u >= 0x2066 && u <= 0x2069);
}
} // namespace

class TestAppLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void controlsAreEscaped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("line feed") << u"a\nb"_s << u"a\\nb"_s;
        QTest::newRow("carriage return") << u"a\r\nb"_s << u"a\\r\\nb"_s;
        QTest::newRow("tab") << u"a\tb"_s << u"a\\tb"_s;
        QTest::newRow("NUL") << QString(u"a\0b"_s) << u"a\\x00b"_s;
        QTest::newRow("escape") << u"\x1b[2J"_s << u"\\x1b[2J"_s;
        QTest::newRow("delete") << u"a\x7f"_s << u"a\\x7f"_s;
        QTest::newRow("C1 next line") << u"a\u0085b"_s << u"a\\x85b"_s;
        QTest::newRow("C1 last") << u"a\u009fb"_s << u"a\\x9fb"_s;
        QTest::newRow("line separator") << u"a\u2028b"_s << u"a\\u2028b"_s;
        QTest::newRow("paragraph separator") << u"a\u2029b"_s << u"a\\u2029b"_s;
        QTest::newRow("left-to-right embedding") << u"a\u202ab"_s << u"a\\u202ab"_s;
        QTest::newRow("right-to-left embedding") << u"a\u202bb"_s << u"a\\u202bb"_s;
        QTest::newRow("pop directional formatting") << u"a\u202cb"_s << u"a\\u202cb"_s;
        QTest::newRow("left-to-right override") << u"a\u202db"_s << u"a\\u202db"_s;
        QTest::newRow("right-to-left override") << u"evil\u202etxt.exe"_s << u"evil\\u202etxt.exe"_s;
        QTest::newRow("left-to-right isolate") << u"a\u2066b"_s << u"a\\u2066b"_s;
        QTest::newRow("right-to-left isolate") << u"a\u2067b"_s << u"a\\u2067b"_s;
        QTest::newRow("first strong isolate") << u"a\u2068b"_s << u"a\\u2068b"_s;
        QTest::newRow("pop directional isolate") << u"a\u2069b"_s << u"a\\u2069b"_s;
        // Their neighbours and the marks that reorder nothing stay as they are.
        QTest::newRow("neighbours stay") << u"\u2027\u202f\u2065\u206a\u00a0\u200e"_s
                                         << u"\u2027\u202f\u2065\u206a\u00a0\u200e"_s;
        QTest::newRow("letters stay") << u"Für Elise – 𝄞 ♯"_s << u"Für Elise – 𝄞 ♯"_s;
    }
    void controlsAreEscaped()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(AppLog::escapeControls(text), line);

        // Each kind of line carries the text escaped, the error's text too.
        LogLines log;
        AppLog::info(lcSync, text);
        AppLog::breadcrumb(lcSync, text);
        AppLog::warn(lcSync, text, std::make_exception_ptr(std::runtime_error(text.toStdString())));
        AppLog::error(lcSync, text);
        QCOMPARE(log.seen.size(), 4);
        for (const QString &seen : std::as_const(log.seen)) {
            QVERIFY2(seen.contains(line), qPrintable(seen));
            QVERIFY2(std::none_of(seen.cbegin(), seen.cend(), [](QChar c) { return needsEscape(c.unicode()); }),
                     qPrintable(seen));
        }
    }
};

QTEST_GUILESS_MAIN(TestAppLog)
#include "tst_app_log.moc"
