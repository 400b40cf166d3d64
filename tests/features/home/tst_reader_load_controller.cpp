// The load state shared by the reader views, against a counting fake loader.
#include "app/app_services.h"
#include "features/home/pdf/reader_load_controller.h"
#include "support/fake_chart_loader.h"
#include "support/run_queued.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// Each index gets its own contents, so no two charts compare equal by accident. The defaults give
// "chart-0:" plus 64 x's for index 0, 72 bytes in all. Another fill keeps that length and changes
// the contents, another length changes the size.
QByteArray chartBytes(int index, char fill = 'x', int length = 64)
{
    QByteArray bytes = QByteArray("chart-") + QByteArray::number(index) + ':';
    bytes.append(QByteArray(length, fill));
    return bytes;
}

// One controller with its loader and services. Members are destroyed in reverse order, so the
// controller goes before the loader and services it holds on to; keep it declared last.
struct Reader {
    // The root a reader's controller finds its renderer and clean-up state in.
    AppServices services;
    FakeChartLoader loader;
    ReaderLoadController controller;

    // Leaves the controller unstarted, so a test can still hold a chart, replace an answer, or set
    // keys or a position before the first load.
    explicit Reader(int count, int initialIndex = 0)
    {
        services.serve(&controller);
        for (int i = 0; i < count; ++i)
            loader.answerBytes(i, chartBytes(i));
        controller.setLoader(&loader);
        controller.setCount(count);
        controller.setInitialIndex(initialIndex);
    }
    // Gives an empty string while there is no document, so a test may poll it with QTRY_COMPARE
    // from before the load arrives.
    QString shownSource() const
    {
        return controller.document() ? controller.document()->sourceName() : QString();
    }
};
} // namespace

// Every test builds its own Reader, so the loader's call counts begin at zero and can be compared
// as exact numbers.
class TestReaderLoadController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startClampsTheInitialIndex_data();
    void startClampsTheInitialIndex();
    void aSingleChartNeverAsksForNeighbours();
    void aPrefetchedChartShowsAtOnceWithOneLoaderCall();
    void aTurnKeepsOnlyTheCurrentChartAndItsNeighbours();
    void aLateResultNeverOverwritesANewerOne();
    void aNeighbourLoadedBeforeAnOptimisationChangeIsDropped();
    void whatALoaderGivesDecidesTheNotice_data();
    void whatALoaderGivesDecidesTheNotice();
    void retryMakesOneNewAttemptPerPress();
    void aFailureIsRememberedUntilRetried();
    void swapCheckComparesContents_data();
    void swapCheckComparesContents();
    void aNewChartListDropsWhatNoLongerMatches();
    void aSharedPositionIsFollowedOnlyWhereItSays();
};

void TestReaderLoadController::startClampsTheInitialIndex_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("initial");
    QTest::addColumn<int>("shown");
    // With three charts the last index is 2, so 7 comes down to 2; below, -2 comes up to 0.
    QTest::newRow("past the end") << 3 << 7 << 2;
    QTest::newRow("below zero") << 3 << -2 << 0;
    QTest::newRow("inside") << 3 << 1 << 1;
}

void TestReaderLoadController::startClampsTheInitialIndex()
{
    QFETCH(int, count);
    QFETCH(int, initial);
    QFETCH(int, shown);
    Reader r(count, initial);
    r.controller.start();
    // The index is settled inside start(), before any bytes arrive; only the status has to be
    // waited for.
    QCOMPARE(r.controller.currentIndex(), shown);
    QTRY_COMPARE(r.controller.status(), ReaderLoadController::Ready);
    QCOMPARE(r.shownSource(), QStringLiteral("setlist-%1").arg(shown));
    // start() alone loads just the chart on show. Neighbours wait for trimAndPrefetch(), which the
    // views call once they have laid out.
    QCOMPARE(r.loader.calledIndexes(), QList<int>{shown});
}

void TestReaderLoadController::aSingleChartNeverAsksForNeighbours()
{
    Reader r(1);
    r.controller.start();
    r.controller.trimAndPrefetch();
    // With one chart, 0 is the only valid index, so a move to either side is refused and returns
    // false without reaching the loader.
    QVERIFY(!r.controller.moveToChart(1));
    QVERIFY(!r.controller.moveToChart(-1));
    QCOMPARE(r.loader.calledIndexes(), QList<int>{0});
    QCOMPARE(r.loader.calls(0), 1);
}

void TestReaderLoadController::aPrefetchedChartShowsAtOnceWithOneLoaderCall()
{
    Reader r(5);
    QSignalSpy moved(&r.controller, &ReaderLoadController::indexMoved);
    // Chart 1 stays unanswered until released, so the second prefetch below meets a load still
    // under way and has to join it.
    r.loader.hold(1);
    r.controller.start();
    r.controller.trimAndPrefetch();
    r.controller.trimAndPrefetch(); // a second layout asks again: still one call
    QCOMPARE(r.loader.calls(1), 1);
    r.loader.release(1);
    // Chart 0 has a neighbour on one side only; the list does not wrap round to chart 4.
    QTRY_COMPARE(r.controller.cachedIndexes(), (QList<int>{0, 1}));

    QSignalSpy status(&r.controller, &ReaderLoadController::statusChanged);
    // Compared without waiting from here on: chart 1 is already cached, so the move has to finish
    // before it returns.
    QVERIFY(r.controller.moveToChart(1));
    // In the same call: no spinner in between.
    QCOMPARE(r.controller.status(), ReaderLoadController::Ready);
    QCOMPARE(r.shownSource(), QStringLiteral("setlist-1"));
    for (const auto &args : status)
        Q_UNUSED(args);
    QCOMPARE(r.loader.calls(1), 1);
    QCOMPARE(moved.size(), 1);
    QCOMPARE(moved.at(0).at(0).toInt(), 1);
    QCOMPARE(r.loader.calls(2), 1); // the new neighbour is loaded ahead
}

void TestReaderLoadController::aTurnKeepsOnlyTheCurrentChartAndItsNeighbours()
{
    // Starting at 4 of 8 leaves room on both sides. The turn to 5 then drops 3, keeps 4 and 5, and
    // loads 6.
    Reader r(8, 4);
    r.controller.start();
    r.controller.trimAndPrefetch();
    QTRY_COMPARE(r.controller.cachedIndexes(), (QList<int>{3, 4, 5}));
    QVERIFY(r.controller.moveToChart(5));
    QTRY_COMPARE(r.controller.cachedIndexes(), (QList<int>{4, 5, 6}));
    // The pending list still names charts whose bytes have arrived, so it matches the cached list
    // here instead of being empty.
    QCOMPARE(r.controller.pendingIndexes(), (QList<int>{4, 5, 6}));
}

void TestReaderLoadController::aLateResultNeverOverwritesANewerOne()
{
    Reader r(3);
    r.loader.hold(0);
    r.controller.start();
    QCOMPARE(r.controller.status(), ReaderLoadController::Loading);
    // The user picks another chart before the first one arrived.
    QVERIFY(r.controller.moveToChart(2));
    QTRY_COMPARE(r.shownSource(), QStringLiteral("setlist-2"));
    r.loader.release(0);
    // Lets the late answer for chart 0 be delivered. Without this the checks below would pass
    // merely because nothing had come in yet.
    testsupport::runQueued();
    QCOMPARE(r.shownSource(), QStringLiteral("setlist-2"));
    QCOMPARE(r.controller.currentIndex(), 2);
}

void TestReaderLoadController::aNeighbourLoadedBeforeAnOptimisationChangeIsDropped()
{
    Reader r(3);
    r.controller.start();
    QTRY_COMPARE(r.controller.status(), ReaderLoadController::Ready);
    // Held so that the load begins before the optimisation change and ends after it.
    r.loader.hold(1);
    r.controller.trimAndPrefetch();
    QCOMPARE(r.loader.calls(1), 1);
    // The optimisation choice changes while the neighbour is still loading;
    // what that load brings is the old version.
    r.services.enhanceStatus()->_bumpOptimisation();
    r.loader.answerBytes(1, chartBytes(1, 'o'));
    r.loader.release(1);
    testsupport::runQueued();
    QVERIFY(!r.controller.cachedIndexes().contains(1));
    r.controller.trimAndPrefetch();
    // The dropped result leaves nothing behind under its index, neither cached nor pending, so the
    // next prefetch asks the loader again.
    QCOMPARE(r.loader.calls(1), 2);
}

void TestReaderLoadController::whatALoaderGivesDecidesTheNotice_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("retry");
    QTest::newRow("nothing") << 0 << QStringLiteral("Couldn't open this chart") << true;
    QTest::newRow("empty bytes") << 1 << QStringLiteral("Couldn't open this chart") << true;
    QTest::newRow("an error") << 2 << QStringLiteral("Couldn't open this chart") << true;
    QTest::newRow("chart unavailable") << 3 << QStringLiteral("Not downloaded yet") << false;
}

void TestReaderLoadController::whatALoaderGivesDecidesTheNotice()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(bool, retry);
    // Two charts, so the notice for the first can be checked together with the way on to the
    // second.
    Reader r(2);
    r.loader.answer(0, [kind]() -> std::optional<QByteArray> {
        switch (kind) {
        case 0:
            return std::nullopt;
        case 1:
            return QByteArray();
        case 2:
            throw AppException(QStringLiteral("offline"));
        // Kind 3, the one case whose notice offers no retry.
        default:
            throw ChartUnavailable::notDownloaded(QStringLiteral("Song"));
        }
    });
    r.controller.start();
    QTRY_COMPARE(r.controller.status(), ReaderLoadController::Unavailable);
    QCOMPARE(r.controller.notice().title, title);
    QCOMPARE(r.controller.retryAvailable(), retry);
    QVERIFY(!r.controller.hasPrevious());
    QVERIFY(r.controller.hasNext());
    QCOMPARE(r.controller.document(), nullptr);
}

void TestReaderLoadController::retryMakesOneNewAttemptPerPress()
{
    Reader r(1);
    r.loader.answer(0, []() -> std::optional<QByteArray> { throw AppException(QStringLiteral("offline")); });
    r.controller.start();
    QTRY_COMPARE(r.controller.status(), ReaderLoadController::Unavailable);
    r.loader.answerBytes(0, chartBytes(0));
    // Holds the new attempt open, so the second press falls while the first is still running.
    r.loader.hold(0);
    r.controller.retry();
    r.controller.retry();
    QVERIFY(r.controller.retrying());
    QCOMPARE(r.controller.status(), ReaderLoadController::Loading);
    r.loader.release(0);
    QTRY_COMPARE(r.controller.status(), ReaderLoadController::Ready);
    QVERIFY(!r.controller.retrying());
    // The failed first load and one retry: the second press added no call.
    QCOMPARE(r.loader.calls(0), 2);
}

void TestReaderLoadController::aFailureIsRememberedUntilRetried()
{
    Reader r(3);
    r.loader.answer(1, []() -> std::optional<QByteArray> { throw AppException(QStringLiteral("offline")); });
    r.controller.start();
    r.controller.trimAndPrefetch();
    QTRY_COMPARE(r.loader.calls(1), 1);
    QVERIFY(r.controller.moveToChart(1));
    QTRY_COMPARE(r.controller.status(), ReaderLoadController::Unavailable);
    QVERIFY(r.controller.moveToChart(0));
    QVERIFY(r.controller.moveToChart(1));
    QTRY_COMPARE(r.controller.status(), ReaderLoadController::Unavailable);
    // Chart 1 was prefetched once and visited twice, yet loaded once. The failure is kept under
    // its index and shown again, even after a turn away and back.
    QCOMPARE(r.loader.calls(1), 1);
}

void TestReaderLoadController::swapCheckComparesContents_data()
{
    QTest::addColumn<QByteArray>("fresh");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("swapped");
    QTest::newRow("equal contents in another buffer") << chartBytes(0) << false << false;
    QTest::newRow("same length, other contents") << chartBytes(0, 'y') << false << true;
    QTest::newRow("other length") << chartBytes(0, 'x', 90) << false << true;
    // An empty or failed reload counts as no change, so the chart on show stays.
    QTest::newRow("empty") << QByteArray() << false << false;
    QTest::newRow("reload fails") << QByteArray() << true << false;
}

void TestReaderLoadController::swapCheckComparesContents()
{
    QFETCH(QByteArray, fresh);
    QFETCH(bool, fails);
    QFETCH(bool, swapped);
    Reader r(2);
    r.controller.start();
    QTRY_COMPARE(r.controller.status(), ReaderLoadController::Ready);
    PdfDocumentRef *before = r.controller.document();
    // Copied as a number because the old document may be gone after a swap, and its pointer must
    // not be read then.
    const int sequence = before->sequence();
    QSignalSpy swapping(&r.controller, &ReaderLoadController::documentSwapping);

    // Set only after the first load is done, so the reload alone gets this answer.
    r.loader.answer(0, [fresh, fails]() -> std::optional<QByteArray> {
        if (fails)
            throw AppException(QStringLiteral("gone"));
        return QByteArray(fresh.constData(), fresh.size()); // always a buffer of its own
    });
    r.services.enhanceStatus()->_bumpReady();
    QTRY_COMPARE(r.loader.calls(0), 2);
    if (swapped) {
        QTRY_COMPARE(swapping.size(), 1);
        QCOMPARE(r.controller.status(), ReaderLoadController::Ready);
        QVERIFY(r.controller.document()->sequence() != sequence);
        QCOMPARE(r.controller.document()->bytes(), fresh);
    } else {
        // The loader has been called, but its answer may still be queued; it has to land before
        // the absence of a swap means anything.
        testsupport::runQueued();
        QCOMPARE(swapping.size(), 0);
        QCOMPARE(r.controller.document()->sequence(), sequence);
    }
    // The same tick again is no news.
    Q_EMIT r.services.enhanceStatus()->enhanceReadyTickChanged();
    testsupport::runQueued();
    QCOMPARE(r.loader.calls(0), 2);
}

void TestReaderLoadController::aNewChartListDropsWhatNoLongerMatches()
{
    Reader r(3);
    r.controller.setChartKeys({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    r.controller.start();
    r.controller.trimAndPrefetch();
    QTRY_COMPARE(r.controller.cachedIndexes(), (QList<int>{0, 1}));
    // Chart b left the list and x took its place under the same index.
    r.controller.setChartKeys({QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("c")});
    // Checked with no wait: setChartKeys() drops the stale entry itself. Index 0 still has key a,
    // so its chart stays on show without a reload.
    QCOMPARE(r.controller.cachedIndexes(), QList<int>{0});
    QCOMPARE(r.controller.status(), ReaderLoadController::Ready);
    QCOMPARE(r.loader.calls(0), 1);
    r.controller.trimAndPrefetch();
    // One call for chart b and one for x, which now holds index 1.
    QTRY_COMPARE(r.loader.calls(1), 2);
}

// The owner's position: a turn moves it and tells the owner, the owner's jump
// is shown in place, and a reset (the host is about to build a fresh view) is
// not followed. A second controller given the same position starts there.
void TestReaderLoadController::aSharedPositionIsFollowedOnlyWhereItSays()
{
    // Declared before both readers, so it outlives the controllers that point at it.
    ReaderPosition position;
    position.reset(2);
    Reader r(5, 0);
    r.controller.setPosition(&position);
    QSignalSpy moved(&position, &ReaderPosition::moved);
    r.controller.start();
    // The position's 2 wins over the reader's own initial index of 0.
    QCOMPARE(r.controller.currentIndex(), 2);
    QTRY_COMPARE(r.shownSource(), QStringLiteral("setlist-2"));

    QVERIFY(r.controller.moveToChart(3));
    QCOMPARE(position.index(), 3);
    QCOMPARE(moved.size(), 1);
    QTRY_COMPARE(r.shownSource(), QStringLiteral("setlist-3"));

    position.jumpTo(0);
    QCOMPARE(r.controller.currentIndex(), 0);
    QTRY_COMPARE(r.shownSource(), QStringLiteral("setlist-0"));
    // Still the one signal from the turn: a jump comes from the owner, so it is not reported back
    // through moved.
    QCOMPARE(moved.size(), 1);

    // Chart 4 is a neighbour of chart 3 and may have been loaded already, so the count is compared
    // with itself and not with zero.
    const int callsBefore = r.loader.calls(4);
    position.reset(4);
    testsupport::runQueued();
    QCOMPARE(r.loader.calls(4), callsBefore);
    QCOMPARE(r.shownSource(), QStringLiteral("setlist-0"));

    // Its own initial index of 1 gives way to the 4 left by the reset, which the first reader
    // ignored.
    Reader fresh(5, 1);
    fresh.controller.setPosition(&position);
    fresh.controller.start();
    QTRY_COMPARE(fresh.shownSource(), QStringLiteral("setlist-4"));
}

// The moc include below is needed because a class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(TestReaderLoadController)
#include "tst_reader_load_controller.moc"
