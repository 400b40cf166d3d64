// The keyboard in the real application, as on any desktop: Tab walks every
// control of a page in the order it stands on screen, each one visible,
// inside the window and marked while it holds the focus; Enter and Space
// press a focused button, row or row menu as a click does.
#include "app/account_scope.h"
#include "app/router.h"
#include "data/music/repositories/music_repository.h"
#include "support/await.h"
#include "support/db_test_env.h"
#include "support/e2e_app.h"
#include "support/pdf_fixtures.h"

#include <QtTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const QStringList kCharts{u"Autumn Leaves.pdf"_s, u"Blue Bossa.pdf"_s, u"Cherokee.pdf"_s};

// Pixels of `region` that differ clearly (by a quarter of the range in some
// channel) between two pictures of the window.
int clearlyChanged(const QImage &a, const QImage &b, QRect region)
{
    region &= a.rect();
    int changed = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())})
                >= 64)
                ++changed;
        }
    }
    return changed;
}
} // namespace

class TestE2eKeyboard : public QObject {
    Q_OBJECT
    e2e::Home m_home;
    std::unique_ptr<e2e::App> m_app;

    QQuickItem *focused() const { return m_app->window()->activeFocusItem(); }
    QRectF sceneRect(const QQuickItem *item) const
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    void openLibrary()
    {
        // Set-up, not what is tested: the route straight away (the drawer is
        // the navigation's own end-to-end case).
        if (m_app->location() != u"/library"_s)
            m_app->services().router()->go(u"/library"_s);
        QVERIFY(m_app->waitFor(u"libraryCard_"_s + kCharts.last(), 30000));
        QTRY_COMPARE(m_app->openPopups(), 0);
        m_app->settle();
        // The pointer rests on the bar's empty middle: no hover, no tool tip.
        QTest::mouseMove(m_app->window(), m_app->at(0.5, 0.04).toPoint());
        QTRY_COMPARE(m_app->shownToolTip(), QString());
    }

    // Tabs once around the page from where the focus is, checking each stop;
    // `names` gets the stops' names in order.
    void walkTabStops(const QImage &unfocused, QStringList &names)
    {
        QList<const QQuickItem *> seen;
        const QRectF window(0, 0, m_app->window()->width(), m_app->window()->height());
        for (int i = 0; i < 40; ++i) {
            m_app->key(Qt::Key_Tab);
            QQuickItem *item = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((item = focused()) != nullptr, 5000);
            if (seen.contains(item))
                break;
            seen << item;
            names << item->objectName();
            m_app->screenshot(u"keyboard-stop-%1"_s.arg(names.size()));
            const QString what = names.last() + u" ("_s + QString::fromLatin1(item->metaObject()->className()) + u")"_s;
            QVERIFY2(item->isVisible() && item->width() > 0 && item->height() > 0,
                     qPrintable(what + u" is not visible"_s));
            // Scrolled into view by the time the frame is drawn.
            QTRY_VERIFY2(window.contains(sceneRect(item)), qPrintable(what + u" is outside the window"_s));
            // Marked: around the item, what the window shows differs clearly
            // from the page without focus, along at least half its outline.
            const QRect around = sceneRect(item).toAlignedRect().adjusted(-4, -4, 4, 4);
            const int outline = around.width() + around.height();
            QTRY_VERIFY2(clearlyChanged(m_app->grab(), unfocused, around) >= outline,
                         qPrintable(what + u" shows no focus mark"_s));
        }
    }

    // Tabs until the focus is on the first stop of that name inside `under` (or anywhere).
    bool tabTo(const QString &name, const QQuickItem *under = nullptr)
    {
        for (int i = 0; i < 40; ++i) {
            m_app->key(Qt::Key_Tab);
            QQuickItem *item = focused();
            if (item && item->objectName() == name && (!under || under == item || under->isAncestorOf(item)))
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_app = std::make_unique<e2e::App>(
            m_home, AppServices::Options{.databaseClock = testsupport::DbTestEnv::steppingClock()});
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        AccountScopeState *scope = m_app->services().accountScope()->current();
        for (const QString &name : kCharts)
            testsupport::await(scope->musicRepository()->addPdf(makeTestPdf(1), name));
        QVERIFY(m_app->waitForHome());
    }
    void cleanupTestCase() { m_app.reset(); }

    void tabWalksTheLibraryInScreenOrder()
    {
        openLibrary();
        const QImage unfocused = m_app->grab();
        // The rows as the list shows them, top to bottom.
        QList<QQuickItem *> rows;
        for (const QString &chart : kCharts)
            rows << m_app->find(u"libraryCard_"_s + chart);
        QVERIFY(!rows.contains(nullptr));
        std::sort(rows.begin(), rows.end(),
                  [this](QQuickItem *a, QQuickItem *b) { return sceneRect(a).y() < sceneRect(b).y(); });
        QStringList expected{u"appBarMenu"_s, u"librarySearch"_s, u"librarySort"_s};
        for (const QQuickItem *row : rows)
            expected << row->objectName() << u"libraryCardMenu"_s;
        expected << u"addChartsButton"_s;
        QStringList stops;
        walkTabStops(unfocused, stops);
        if (QTest::currentTestFailed())
            return;
        m_app->screenshot(u"keyboard-library"_s);
        // Around from wherever the walk began.
        const qsizetype first = stops.indexOf(expected.first());
        QVERIFY2(first >= 0, qPrintable(stops.join(u", "_s)));
        QCOMPARE(stops.mid(first) + stops.mid(0, first), expected);
    }

    void aFocusedRowOrRowMenuAnswersTheKeys_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("row menu, Enter") << u"libraryCardMenu"_s << Qt::Key_Return;
        QTest::newRow("row menu, Space") << u"libraryCardMenu"_s << Qt::Key_Space;
        QTest::newRow("row, Enter") << u"libraryCard_Blue Bossa.pdf"_s << Qt::Key_Return;
        QTest::newRow("row, keypad Enter") << u"libraryCard_Blue Bossa.pdf"_s << Qt::Key_Enter;
        QTest::newRow("row, Space") << u"libraryCard_Blue Bossa.pdf"_s << Qt::Key_Space;
    }
    void aFocusedRowOrRowMenuAnswersTheKeys()
    {
        QFETCH(QString, stop);
        QFETCH(Qt::Key, key);
        openLibrary();
        QQuickItem *row = m_app->find(u"libraryCard_Blue Bossa.pdf"_s);
        QVERIFY(row);
        QVERIFY(tabTo(stop, row));
        QTest::keyClick(m_app->window(), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        if (stop == u"libraryCardMenu"_s) {
            // The row's menu opens with its entries, and Escape closes it again.
            QVERIFY(m_app->waitFor(u"rowAction:Rename"_s));
            QCOMPARE(m_app->openPopups(), 1);
            m_app->key(Qt::Key_Escape);
            QTRY_COMPARE(m_app->openPopups(), 0);
            QCOMPARE(m_app->location(), u"/library"_s);
        } else {
            // The chart opens in the reader, in place of the library.
            QTRY_COMPARE_WITH_TIMEOUT(m_app->location(), u"/"_s, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(m_app->findText(u"Blue Bossa"_s) != nullptr, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!m_app->find(u"libraryPage"_s) && m_app->find(u"homeReaderShell"_s), 30000);
        }
    }
};

QTEST_MAIN(TestE2eKeyboard)
#include "tst_e2e_keyboard.moc"
