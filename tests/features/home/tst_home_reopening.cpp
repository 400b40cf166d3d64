// The home screen's reopening rule over plain records.
#include "features/home/viewmodels/home_reopening.h"

#include <QtTest>

using home_reopening::Choice;
using Kind = home_reopening::Choice::Kind;

namespace {
// "name@created[/opened]" per chart, "id@created[/opened]" per setlist; times in ms.
QDateTime at(const QString &ms)
{
    // An empty text gives an invalid QDateTime, which marks a chart or setlist as never opened.
    // Text that is not a number would become 0, the epoch, instead of failing.
    return ms.isEmpty() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms.toLongLong());
}

MusicFileList charts(const QStringList &specs)
{
    MusicFileList files;
    qint64 id = 1;
    for (const QString &spec : specs) {
        const QString name = spec.section(QLatin1Char('@'), 0, 0);
        // Takes everything after the at sign, so "b@2/50" leaves "2/50", split again at the slash.
        // Without a slash the second part is empty and the chart counts as never opened.
        const QString times = spec.section(QLatin1Char('@'), 1);
        files << MusicFileMeta(id++, name, QStringLiteral("application/pdf"), at(times.section(QLatin1Char('/'), 0, 0)),
                               at(times.section(QLatin1Char('/'), 1)));
    }
    return files;
}

SetlistList setlists(const QStringList &specs)
{
    SetlistList out;
    for (const QString &spec : specs) {
        // The id comes from the spec and not from the position, so a row can list ids out of
        // order, as "6@3/40", "5@2/40" does.
        const qint64 id = spec.section(QLatin1Char('@'), 0, 0).toLongLong();
        const QString times = spec.section(QLatin1Char('@'), 1);
        out << Setlist(id, QStringLiteral("Set %1").arg(id), at(times.section(QLatin1Char('/'), 0, 0)),
                       at(times.section(QLatin1Char('/'), 1)));
    }
    return out;
}

// What lastOpenedMeta gives: opened charts first, latest opening first, then newest import.
std::optional<MusicFileMeta> lastOpened(MusicFileList files)
{
    if (files.isEmpty())
        return std::nullopt;
    // The list is taken by value, so sorting leaves the caller's order alone; choose() gets that
    // same list unsorted.
    std::stable_sort(files.begin(), files.end(), [](const MusicFileMeta &a, const MusicFileMeta &b) {
        if (a.wasOpened() != b.wasOpened())
            return a.wasOpened();
        if (a.wasOpened() && a.lastOpenedAt() != b.lastOpenedAt())
            return a.lastOpenedAt() > b.lastOpenedAt();
        // Reached when neither chart was opened or both were opened in the same millisecond:
        // "a@1", "b@2" gives b.
        return a.createdAt() > b.createdAt();
    });
    return files.first();
}
} // namespace

class TestHomeReopening : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choosesWhatToReopen_data()
    {
        QTest::addColumn<QStringList>("chartSpecs");
        QTest::addColumn<QStringList>("setlistSpecs");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("id"); // chart ids count from 1 in chartSpecs order

        const QString example = home_reopening::exampleChartName;
        // The setlist was opened at 5, yet without charts there is nothing to reopen.
        QTest::newRow("empty library") << QStringList{} << QStringList{"7@1/5"} << int(Kind::Welcome) << qint64(0);
        QTest::newRow("only the example chart, opened, with setlists")
            << QStringList{example + "@1/9"} << QStringList{"3@1/20", "4@2"} << int(Kind::Welcome) << qint64(0);
        // Apple is neither the newest (banana, 3) nor the oldest (cherry, 1), so import order
        // cannot give id 2 by accident.
        QTest::newRow("nothing opened: first by lower-cased name")
            << QStringList{"banana@3", "Apple@2", "cherry@1"} << QStringList{} << int(Kind::FirstChart) << qint64(2);
        QTest::newRow("first by name may be the example chart")
            << QStringList{"zeta@3", example + "@2"} << QStringList{"5@1"} << int(Kind::FirstChart) << qint64(2);
        QTest::newRow("opened chart beats never-opened setlists")
            << QStringList{"a@1", "b@2/50"} << QStringList{"5@1"} << int(Kind::LastChart) << qint64(2);
        QTest::newRow("equal times open the chart")
            << QStringList{"a@1/100"} << QStringList{"5@1/100"} << int(Kind::LastChart) << qint64(1);
        QTest::newRow("setlist strictly later wins")
            << QStringList{"a@1/100"} << QStringList{"5@1/101"} << int(Kind::Setlist) << qint64(5);
        QTest::newRow("setlist wins over never-opened charts")
            << QStringList{"a@1", "b@2"} << QStringList{"5@1/3"} << int(Kind::Setlist) << qint64(5);
        // The winner, opened at 60, stands in the middle of the list, so taking the first or last
        // entry would fail.
        QTest::newRow("latest of several setlists")
            << QStringList{"a@1/10"} << QStringList{"6@3/40", "5@2/60", "4@1/50"} << int(Kind::Setlist) << qint64(5);
        // Both were opened at 40 and id 5 is expected, so a search that keeps the first maximum
        // would fail here.
        QTest::newRow("equal setlist times: the one further back wins")
            << QStringList{"a@1/10"} << QStringList{"6@3/40", "5@2/40"} << int(Kind::Setlist) << qint64(5);
    }

    void choosesWhatToReopen()
    {
        QFETCH(QStringList, chartSpecs);
        QFETCH(QStringList, setlistSpecs);
        QFETCH(int, kind);
        QFETCH(qint64, id);
        const MusicFileList files = charts(chartSpecs);

        // lastOpened() supplies what the repository would answer, so the rule runs without a
        // database; for no charts it passes nullopt.
        const Choice choice = home_reopening::choose(files, lastOpened(files), setlists(setlistSpecs));

        QCOMPARE(int(choice.kind), kind);
        QCOMPARE(choice.id, id);
    }
};

// Only plain values are handled, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestHomeReopening)
#include "tst_home_reopening.moc"
