// A new user's first minute on the real application: the window starts over an
// empty application-data folder, the welcome page offers the example chart, and
// the chart opens in the reader, where keys and taps turn its pages.
#include "app/app_services.h"
#include "app/qml_engine_setup.h"
#include "app/router.h"
#include "core/db/sqlite_encrypted_db.h"
#include "core/diagnostics/app_log.h"
#include "core/platform/window_manager.h"
#include "core/secure/secure_storage.h"
#include "core/secure/secure_store_backend.h"
#include "app/account_scope.h"
#include "core/widgets/restart_widget.h"
#include "features/home/pdf/pdf_page_item.h"
#include "features/home/pdf/reader_load_controller.h"
#include "features/home/views/setlist_horizontal_pdf_view_state.h"
#include "support/db_test_env.h"
#include "support/quick_items.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

using testsupport::effectiveOpacity;
using testsupport::findVisual;

class TestFirstReading : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void fromTheWelcomePageToTurningPages();

private:
    QQuickItem *find(const QString &name) const { return findVisual(m_window->contentItem(), name); }
    QPoint at(qreal fx, qreal fy) const
    {
        return QPoint(int(m_window->width() * fx), int(m_window->height() * fy));
    }
    bool shows(int spread) const
    {
        QQuickItem *view = find(u"setlistHorizontalPdfView"_s);
        if (!view)
            return false;
        auto *controller = view->property("controller").value<ReaderLoadController *>();
        auto *state = view->property("viewState").value<SetlistHorizontalPdfViewState *>();
        auto *left = qobject_cast<PdfPageItem *>(find(u"fullPageLeft"_s));
        return controller && state && left && controller->status() == ReaderLoadController::Ready
               && state->currentSpread() == spread && left->drawn();
    }
    int spreads() const
    {
        QQuickItem *view = find(u"setlistHorizontalPdfView"_s);
        auto *state = view ? view->property("viewState").value<SetlistHorizontalPdfViewState *>() : nullptr;
        return state ? state->spreadCount() : 0;
    }

    QTemporaryDir m_home;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
};

void TestFirstReading::initTestCase()
{
    QVERIFY(m_home.isValid());
    // A fresh machine: no data, no settings, no stored secrets.
    qputenv("XDG_DATA_HOME", m_home.filePath(u"data"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", m_home.filePath(u"config"_s).toUtf8());
    // Opening derives the keys of six connections, slow in a sanitizer build.
    m_services = std::make_unique<AppServices>(
        AppServices::Options{.secureStore = std::make_shared<MemorySecureStoreBackend>(),
                             .openLimits = {std::chrono::seconds(120), std::chrono::seconds(120)}});
    m_engine = std::make_unique<QQmlApplicationEngine>();
    prepareQmlEngine(m_engine.get(), *m_services);
    m_engine->load(QUrl(u"qrc:/qt/qml/Tambrel/app/Main.qml"_s));
    QCOMPARE(m_engine->rootObjects().size(), 1);
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    QVERIFY(m_window);
    // Narrow enough for one page at a time.
    m_window->resize(720, 900);
    m_services->windowManager()->ensureInitialized(m_window);
    m_services->windowManager()->show();
    m_services->windowManager()->focus();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_window->setProperty("started", true);
}

void TestFirstReading::cleanupTestCase()
{
    m_engine.reset();
    try {
        testsupport::await(m_services->databases().deleteAll());
    } catch (...) {
        AppLog::warn(lcDb, u"the test's database files could not be wiped"_s, std::current_exception());
    }
}

void TestFirstReading::fromTheWelcomePageToTurningPages()
{
    // Start-up ends on the welcome page with the application's name in the bar.
    QTRY_VERIFY_WITH_TIMEOUT(find(u"emptyHome"_s), 120000);
    QQuickItem *title = find(u"appBarTitle"_s);
    QVERIFY(title);
    QCOMPARE(title->property("text").toString(), u"Tambrel"_s);

    QQuickItem *example = find(u"welcomeExample"_s);
    QVERIFY(example);
    // A page still sliding in takes no input: wait until the router has settled
    // and the entry is fully shown, else a loaded machine loses the click.
    QTRY_VERIFY_WITH_TIMEOUT(find(u"routerView"_s) && !find(u"routerView"_s)->property("busy").toBool()
                                 && example->isVisible() && example->isEnabled() && effectiveOpacity(example) == 1.0,
                             60000);
    testsupport::clickItem(m_window, example);

    // The reader: the example chart's first page, its name in the bars, no app bar.
    QTRY_VERIFY_WITH_TIMEOUT(shows(0), 60000);
    QQuickItem *readerTitle = find(u"readerTitle"_s);
    QVERIFY(readerTitle);
    QCOMPARE(readerTitle->property("text").toString(), u"Gran Vals - Velmoza (example)"_s);
    QVERIFY(!find(u"appBar"_s) || !find(u"appBar"_s)->isVisible());
    QQuickItem *chartField = find(u"chartField"_s);
    QVERIFY(chartField);
    QCOMPARE(chartField->property("value").toString(), u"Gran Vals - Velmoza (example)"_s);
    QCOMPARE(find(u"setlistField"_s)->property("value").toString(), u"Library"_s);
    QVERIFY2(spreads() >= 2, "the example chart has more than one page");

    // Keys turn one page at a time.
    QTest::keyClick(m_window, Qt::Key_Right);
    QTRY_VERIFY(shows(1));
    QTest::keyClick(m_window, Qt::Key_Left);
    QTRY_VERIFY(shows(0));
    QTest::keyClick(m_window, Qt::Key_PageDown);
    QTRY_VERIFY(shows(1));

    // Taps: the left column turns back, the right one forward, the middle
    // shows or hides the bars.
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, at(0.1, 0.5));
    QTRY_VERIFY(shows(0));
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, at(0.9, 0.5));
    QTRY_VERIFY(shows(1));
    QQuickItem *shell = find(u"homeReaderShell"_s);
    QVERIFY(shell);
    const bool barsBefore = shell->property("barsVisible").toBool();
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, at(0.5, 0.5));
    QTRY_COMPARE(shell->property("barsVisible").toBool(), !barsBefore);
    QVERIFY(shows(1));
}

QTEST_MAIN(TestFirstReading)
#include "tst_first_reading.moc"
