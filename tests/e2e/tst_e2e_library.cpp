// The library in the real application: "Add charts" opens the file dialog in
// the documents, several charts chosen there at once are added (a PDF as it
// is, a picture as a PDF), a damaged file is named with its reason, a chart of
// many pages shows that it loads until its first page is drawn, and the
// library still lists the charts when the application starts again over the
// same home (whose start reopens that chart, again with its loading shown).
#include "app/router.h"
#include "core/util/async.h"
#include "app/account_scope.h"
#include "data/music/repositories/music_repository.h"
#include "support/db_test_env.h"
#include "support/e2e_app.h"
#include "support/file_dialog.h"
#include "support/pdf_fixtures.h"

#include <QFile>
#include <QImage>
#include <QPdfWriter>
#include <QPainter>
#include <QPointer>
#include <QStyleHints>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
QByteArray onePagePdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.drawText(QPointF(200, 200), u"Autumn Leaves"_s);
    painter.end();
    return bytes;
}
} // namespace

class TestE2eLibrary : public QObject {
    Q_OBJECT

    // A restart starts this program again over the home of the first run.
    std::optional<e2e::Home> m_inherited = e2e::Home::inherited();
    e2e::Home m_fresh;
    std::unique_ptr<e2e::App> m_app;

    const e2e::Home &home() const { return m_inherited ? *m_inherited : m_fresh; }

    // The user's documents, where the dialog starts.
    QString documents() const { return QDir(home().path()).filePath(u"Documents"_s); }
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile f(QDir(documents()).filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }

    QQuickItem *card(const QString &name) const { return m_app->find(u"libraryCard_"_s + name); }

    QQuickItem *shownButton(const QString &text) const
    {
        for (QQuickItem *item : m_app->shownOfClass("QQuickAbstractButton")) {
            if (item->property("text").toString() == text)
                return item;
        }
        return nullptr;
    }

    // From now until a page of the chart is drawn, the frames in which the
    // reader's page stood on screen with no sign of the loading (a spinner
    // of the start, the home page or the reader): empty when every frame
    // showed one. Each frame is looked at just before it is drawn.
    QStringList blankFramesUntilAPageIsDrawn()
    {
        QStringList blank;
        bool drawn = false;
        int frame = 0;
        auto look = [&] {
            ++frame;
            for (QQuickItem *page : m_app->shownOfClass("PdfPageItem")) {
                if (page->property("drawn").toBool())
                    drawn = true;
            }
            if (drawn || !m_app->find(u"homePage"_s))
                return;
            for (const QString &sign : {u"startupSpinner"_s, u"homeSpinner"_s, u"fullPageSpinner"_s,
                                        u"scrollSpinner"_s, u"halfPageSpinner"_s, u"chartUnavailableView"_s}) {
                if (m_app->find(sign))
                    return;
            }
            blank << u"frame %1"_s.arg(frame);
        };
        const auto connection = connect(m_app->window(), &QQuickWindow::afterAnimating, this, look);
        QTest::qWaitFor([&] { return drawn; }, 60000);
        disconnect(connection);
        if (!drawn)
            blank << u"no page was drawn"_s;
        return blank;
    }

    // What a user does: "Add charts", then in the dialog, which starts in the
    // documents and names its kinds of file whole, the charts clicked in its
    // list (Ctrl held for more than one) and "Open".
    void addThroughTheDialog(const QStringList &fileNames)
    {
        QQuickItem *add = m_app->waitFor(u"addChartsButton"_s);
        QVERIFY(add);
        m_app->click(add);
        const e2e::FileDialog dialog = e2e::FileDialog::waitForOpen();
        QVERIFY(dialog.isOpen());
        // The page's progress line is the adding's: none while the dialog is open.
        QVERIFY(!m_app->find(u"libraryImportProgress"_s));
        QCOMPARE(dialog.folder(), documents());
        QCOMPARE(dialog.filterLine(), (QStringList{u"PDF files and pictures"_s, u"All files"_s}));
        QVERIFY(dialog.filterLineFits());
        QVERIFY(dialog.select(fileNames));
        dialog.screenshot(u"library-file-dialog"_s);
        QVERIFY(dialog.accept());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_app = std::make_unique<e2e::App>(home());
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
    }
    void cleanupTestCase() { m_app.reset(); }

    void chartsAreAddedThroughTheFileDialog()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        write(u"score.pdf"_s, onePagePdf());
        QImage picture(120, 90, QImage::Format_RGB32);
        picture.fill(Qt::darkGray);
        QVERIFY(picture.save(QDir(documents()).filePath(u"photo.png"_s)));
        write(u"damaged.pdf"_s, "this download broke off before");

        // From the welcome page to the library, which is empty.
        QQuickItem *toLibrary = m_app->waitFor(u"welcomeLibrary"_s, 60000);
        QVERIFY(toLibrary);
        m_app->click(toLibrary);
        QTRY_COMPARE(m_app->location(), u"/library"_s);
        QVERIFY(m_app->waitFor(u"libraryEmpty"_s, 30000));

        // Two at once: a PDF keeps its name, a picture becomes a PDF of its name.
        addThroughTheDialog({u"score.pdf"_s, u"photo.png"_s});
        QTRY_VERIFY_WITH_TIMEOUT(card(u"score.pdf"_s) && card(u"photo.pdf"_s), 30000);

        // A damaged file is named with what is wrong with it.
        addThroughTheDialog({u"damaged.pdf"_s});
        QQuickItem *ok = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((ok = shownButton(u"OK"_s)), 30000);
        QStringList texts;
        for (QQuickItem *text : m_app->shownOfClass("QQuickText"))
            texts << text->property("text").toString();
        QVERIFY2(texts.contains(u"One file wasn't added"_s), qPrintable(texts.join(u" | ")));
        QVERIFY(texts.contains(u"damaged.pdf"_s));
        QVERIFY(texts.contains(u"This file is not a PDF or an image."_s));
        m_app->click(ok);
        QTRY_COMPARE(m_app->openPopups(), 0);
        QVERIFY(!card(u"damaged.pdf"_s));
    }

    // The row's "More" button: its tool tip goes when its menu opens.
    void theRowMenuHidesItsToolTip()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        QQuickItem *more = nullptr;
        QTRY_VERIFY((more = m_app->find(u"libraryCardMenu"_s)));
        m_app->hover(more);
        QTRY_COMPARE(m_app->shownToolTip(), u"More"_s);
        m_app->click(more);
        QTRY_VERIFY(m_app->find(u"rowAction:Rename"_s));
        QTRY_COMPARE(m_app->shownToolTip(), QString());
        m_app->clickAt(m_app->at(0.5, 0.95));
        QTRY_COMPARE(m_app->openPopups(), 0);
    }

    // A chart renamed as a user does it: its card's menu, "Rename", the
    // dialog's field typed over, "Save". The card takes the name, the dialog
    // goes, and the name is the one stored (the restart below lists it).
    void aChartIsRenamedThroughItsDialog()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        QQuickItem *score = nullptr;
        QTRY_VERIFY((score = card(u"score.pdf"_s)));
        QQuickItem *more = m_app->find(u"libraryCardMenu"_s, score);
        QVERIFY(more);
        m_app->click(more);
        QQuickItem *rename = nullptr;
        QTRY_VERIFY((rename = m_app->find(u"rowAction:Rename"_s)));
        m_app->click(rename);
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = m_app->find(u"renameField"_s)) && field->hasActiveFocus());
        QCOMPARE(field->property("text").toString(), u"score.pdf"_s);
        m_app->key(Qt::Key_A, Qt::ControlModifier);
        m_app->type(u"Score in Bb.pdf"_s);
        // Enter does not submit: only "Save" does.
        m_app->key(Qt::Key_Return);
        QVERIFY(m_app->find(u"renameField"_s));
        m_app->click(m_app->waitFor(u"renameSave"_s));
        QTRY_VERIFY_WITH_TIMEOUT(card(u"Score in Bb.pdf"_s), 30000);
        QTRY_COMPARE(m_app->openPopups(), 0);
        QVERIFY(!card(u"score.pdf"_s));
        m_app->screenshot(u"library-renamed"_s);
    }

    // A chart of many pages opened from its card: the reader shows that it
    // loads from the first frame, never a blank page.
    void aLongChartShowsThatItLoads()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        AccountScopeState *scope = m_app->services().accountScope()->current();
        testsupport::await(scope->musicRepository()->addPdf(makeTestPdf(32), u"Long suite.pdf"_s));
        const auto shownPage = [this] {
            QQuickItem *view = m_app->find(u"routerView"_s);
            return view ? view->property("currentItem").value<QQuickItem *>() : nullptr;
        };
        const QPointer<QQuickItem> before = shownPage();
        m_app->services().router()->go(u"/library"_s);
        // The card of the page go() puts up: the page it replaces lists the
        // new chart as well until it goes.
        const auto onNewPage = [&](QQuickItem *item) {
            QQuickItem *page = shownPage();
            if (!item || !page || page == before)
                return false;
            while (item && item != page)
                item = item->parentItem();
            return item == page;
        };
        QQuickItem *suite = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(onNewPage(suite = card(u"Long suite.pdf"_s)), 30000);
        m_app->settle();
        m_app->click(suite);
        const QStringList blank = blankFramesUntilAPageIsDrawn();
        QVERIFY2(blank.isEmpty(), qPrintable(blank.join(u", "_s)));
        QTRY_COMPARE(m_app->location(), u"/"_s);
        m_app->screenshot(u"long-chart-open"_s);
    }

    void theLibraryListsTheChartsAfterARestart()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        if (!home().realKeyring())
            QSKIP("no Secret Service on the session bus: the store of this run ends with it (scripts/test starts one)");
        // The first run's window goes first: one application at a time over a home.
        m_app.reset();
        e2e::Restart again(home(), u"listedAfterRestart"_s);
        QVERIFY2(again.passed(), qPrintable(again.output()));
    }

    // The second run, over the first run's home.
    void listedAfterRestart()
    {
        if (!m_inherited)
            QSKIP("runs in the restarted application");
        // The start reopens the chart read last, saying that it loads.
        const QStringList blank = blankFramesUntilAPageIsDrawn();
        QVERIFY2(blank.isEmpty(), qPrintable(blank.join(u", "_s)));
        m_app->services().router()->go(u"/library"_s);
        QTRY_VERIFY_WITH_TIMEOUT(card(u"Score in Bb.pdf"_s) && card(u"photo.pdf"_s), 60000);
        QVERIFY(!card(u"damaged.pdf"_s));
    }
};

QTEST_MAIN(TestE2eLibrary)
#include "tst_e2e_library.moc"
