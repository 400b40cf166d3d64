// The home view model over real encrypted database files: what the reader
// reopens, switching charts and setlists, and the picker's list.
#include "app/app_services.h"
#include "core/db/sqlite_encrypted_db.h"
#include "core/secure/secure_storage.h"
#include "core/secure/secure_store_backend.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "data/music/services/music_db_service.h"
#include "features/home/enhance/enhanced_open.h"
#include "features/home/viewmodels/home_reopening.h"
#include "features/home/viewmodels/home_view_model.h"
#include "support/music_test_helpers.h"
#include "support/pdf_fixtures.h"

#include <QAbstractItemModelTester>
#include <QtTest>

namespace {
// Opening runs the key derivation of six connections; the production limits
// are not under test here and a loaded sanitizer build can pass them.
const RepositoryOpenLimits kRoomyLimits{std::chrono::seconds(120), std::chrono::seconds(120)};

// One database environment with both repositories open on the same "app.db". Members are built in
// the order they are declared and destroyed in reverse, so files has to stay first: the
// repositories are opened from it and must be gone before it.
struct Library {
    testsupport::DbTestEnv files;
    std::unique_ptr<MusicRepository> music = testsupport::await(MusicRepository::createForDbName(files.databases(), QStringLiteral("app.db"), kRoomyLimits));
    std::unique_ptr<SetlistRepository> setlists =
        testsupport::await(SetlistRepository::initializeForDbName(files.databases(), QStringLiteral("app.db"), kRoomyLimits));
    // Ids by name, for the tests to look up. Two charts of one name would leave just the later id
    // here, so names within a test should differ.
    QMap<QString, qint64> chartIds;
    QMap<QString, qint64> setlistIds;

    // The body runs before any member is destroyed, so both repositories are disposed while the
    // database files still exist. For music this can be a second dispose, as
    // loadFailureIsPublished() makes the first one itself.
    ~Library()
    {
        music->dispose();
        setlists->dispose();
    }

    // "name@created[/opened]", times in ms.
    void addChart(const QString &spec)
    {
        const QString name = spec.section('@', 0, 0);
        const QString times = spec.section('@', 1);
        // The bytes are derived from the name, so a test can work out the expected content of a
        // chart from its name alone.
        const qint64 id = testsupport::await(music->addPdf(testsupport::chartBytes(name), name));
        chartIds[name] = id;
        // addPdf() is given no times, so they are written over the stored row afterwards.
        setTimes(QStringLiteral("files"), id, times);
    }

    // "name@created[/opened][:chart,chart,...][#remembered]"
    void addSetlist(const QString &spec)
    {
        // The spec is taken apart from its end: "Gig@1/9:a,b,c#7" first gives up the 7, then the
        // entries a, b and c, and "Gig@1/9" is left for name and times. Cutting at the colon first
        // would leave "#7" stuck to the last chart name.
        QString rest = spec;
        // Minus one means that the spec names no index, which differs from a remembered 0.
        int remembered = -1;
        if (rest.contains('#')) {
            remembered = rest.section('#', 1).toInt();
            rest = rest.section('#', 0, 0);
        }
        // The check for a colon matters: splitting an empty text yields one empty entry, and a
        // setlist meant to be empty would get a chart that does not exist.
        const QStringList entries = rest.contains(':') ? rest.section(':', 1).split(',') : QStringList();
        rest = rest.section(':', 0, 0);
        const QString name = rest.section('@', 0, 0);
        const qint64 id = testsupport::await(setlists->create(name));
        setlistIds[name] = id;
        // Charts have to be added before the setlist that names them, since an unknown name looks
        // up as id 0. Each insert is awaited before the next, so the entries keep the order of the
        // spec.
        for (const QString &chart : entries)
            testsupport::await(setlists->addFile(id, chartIds.value(chart)));
        setTimes(QStringLiteral("setlists"), id, rest.section('@', 1));
        if (remembered >= 0)
            setlists->setLastOpenedIndex(id, remembered);
    }

    // Writes both times by SQL, past the repositories, so that tests can fix them to the
    // millisecond. The table name is put into the text because a bound value cannot stand for an
    // identifier; the callers pass just the literals "files" and "setlists".
    void setTimes(const QString &table, qint64 id, const QString &times)
    {
        const QString created = times.section('/', 0, 0);
        const QString opened = times.section('/', 1);
        // A missing opening time is bound as null, so the row counts as never opened. A 0 would be
        // an opening at the epoch.
        testsupport::exec(files.db(), QStringLiteral("UPDATE %1 SET created_at = ?, last_opened_at = ? WHERE id = ?").arg(table),
                   {created.toLongLong(), opened.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(opened.toLongLong()), id});
    }
};

QStringList names(const MusicFileList &files)
{
    QStringList out;
    for (const auto &f : files)
        out << f.name();
    return out;
}

// Lower-case hex of the SHA-256 of a chart's source bytes, the key under which the tests below
// file and look up choices, cleaned-up copies and verdicts.
QString shaOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}
} // namespace

class TestHomeViewModel : public QObject {
    Q_OBJECT
private:
    // Shared between the test and the root, so a test can put values in or make reads fail after
    // the root was built.
    std::shared_ptr<MemorySecureStoreBackend> m_store;
    // A root over that store, and what the view models that read it are made
    // under (a view model finds its root through its parent, as one made by
    // its page does).
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<QObject> m_served;

private Q_SLOTS:
    // QtTest runs this before every test function and every data row, so no stored mode or failure
    // flag carries over from one row to the next.
    void init()
    {
        m_store = std::make_shared<MemorySecureStoreBackend>();
        // This root gets no databases; the repositories come from each test's own Library. Tests
        // that need the root to reach the charts' database build a second one.
        m_services = std::make_unique<AppServices>(AppServices::Options{.secureStore = m_store, .databases = testsupport::noDatabases()});
        m_served = std::make_unique<QObject>();
        m_services->serve(m_served.get());
    }
    void cleanup()
    {
        // The served object goes first, while the root that serves it is still there.
        m_served.reset();
        m_services.reset();
    }

    // The stored text is read once at start; a text that names no mode keeps
    // the default, and a failed read is swallowed.
    void readingModeIsReadFromTheProtectedStore_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("failReads");
        QTest::addColumn<PdfViewVariant>("expected");
        QTest::newRow("half page") << "halfPageTurn" << false << PdfViewVariant::HalfPageTurn;
        QTest::newRow("scroll") << "verticalPaged" << false << PdfViewVariant::VerticalPaged;
        // Differs from the stored form just in its capital H: names are matched by exact case.
        QTest::newRow("unknown name") << "HalfPageTurn" << false << PdfViewVariant::HorizontalSwipe;
        QTest::newRow("nothing stored") << "" << false << PdfViewVariant::HorizontalSwipe;
        // A valid mode is stored here, so the default can only come from the failed read.
        QTest::newRow("read fails") << "halfPageTurn" << true << PdfViewVariant::HorizontalSwipe;
    }
    void readingModeIsReadFromTheProtectedStore()
    {
        QFETCH(QString, stored);
        QFETCH(bool, failReads);
        QFETCH(PdfViewVariant, expected);
        // An empty column means that no entry is made at all, not that an empty one is stored.
        if (!stored.isEmpty())
            m_store->values.insert(QStringLiteral("ui_pdf_view_variant_v1"), stored);
        // The store has to be ready before the view model is made, because the constructor starts
        // the read.
        m_store->failReads = failReads;
        Library library;
        HomeViewModel vm(library.music.get(), library.setlists.get(), m_served.get());
        testsupport::await(vm.waitForPdfVariantPreference());
        QCOMPARE(vm.reader()->variant(), expected);
    }

    // The store starts with one mode and the user picks another before the read is done. The read
    // must then neither change the reader back nor keep the pick from being stored.
    void chosenReadingModeIsStoredAndWinsOverALateRead()
    {
        m_store->values.insert(QStringLiteral("ui_pdf_view_variant_v1"), QStringLiteral("halfPageTurn"));
        Library library;
        HomeViewModel vm(library.music.get(), library.setlists.get(), m_served.get());
        vm.setVariant(PdfViewVariant::VerticalPaged); // before the stored mode arrives
        testsupport::await(vm.waitForPdfVariantPreference());
        QCOMPARE(vm.reader()->variant(), PdfViewVariant::VerticalPaged);
        // setVariant() gives nothing to wait for, so the store is polled until the write arrives.
        // Its old value was "halfPageTurn", so a write that never happens fails the test.
        QTRY_COMPARE(m_store->values.value(QStringLiteral("ui_pdf_view_variant_v1")), QStringLiteral("verticalPaged"));
    }

    void loadReopensByTheRule_data()
    {
        QTest::addColumn<QStringList>("charts");
        QTest::addColumn<QStringList>("setlists");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown"); // chart name, or "setlist name#index"

        const QString example = home_reopening::exampleChartName;
        QTest::newRow("empty library") << QStringList{} << QStringList{} << int(HomeViewState::Empty) << "";
        // The setlist was opened at 90, after the chart at 50, and still the welcome state is
        // expected: with no chart but the example, opening times do not count.
        QTest::newRow("only the example chart, opened, and a setlist")
            << QStringList{example + "@1/50"} << QStringList{"Gig@1/90:" + example} << int(HomeViewState::Empty) << "";
        QTest::newRow("nothing opened: first by lower-cased name")
            << QStringList{"banana@3", "Apple@2", "cherry@1"} << QStringList{} << int(HomeViewState::Content) << "Apple";
        QTest::newRow("same millisecond: the chart")
            << QStringList{"a@1/500", "b@2"} << QStringList{"Gig@1/500:b"} << int(HomeViewState::Content) << "a";
        // One millisecond later is enough. No index was remembered, so the setlist starts at 0,
        // which is b, its first entry.
        QTest::newRow("setlist opened later")
            << QStringList{"a@1/500", "b@2"} << QStringList{"Gig@1/501:b,a"} << int(HomeViewState::SetlistContent) << "Gig#0";
        // Three entries allow the indexes 0 to 2, so a remembered 7 becomes 2.
        QTest::newRow("remembered index beyond the end is clamped")
            << QStringList{"a@1", "b@2", "c@3"} << QStringList{"Gig@1/9:a,b,c#7"} << int(HomeViewState::SetlistContent)
            << "Gig#2";
        QTest::newRow("remembered index kept")
            << QStringList{"a@1", "b@2", "c@3"} << QStringList{"Gig@1/9:a,b,c#1"} << int(HomeViewState::SetlistContent)
            << "Gig#1";
        // The setlist wins by its time although it has nothing to show, and this is reported as a
        // state of its own instead of falling back to the chart.
        QTest::newRow("opened setlist without entries")
            << QStringList{"a@1"} << QStringList{"Empty@1/9"} << int(HomeViewState::SetlistEmpty) << "Empty";
        // 300 beats both the other chart's 200 and the setlist's 250.
        QTest::newRow("latest chart opening wins")
            << QStringList{"a@1/100", "b@2/300", "c@3/200"} << QStringList{"Gig@1/250:a"} << int(HomeViewState::Content)
            << "b";
    }

    void loadReopensByTheRule()
    {
        QFETCH(QStringList, charts);
        QFETCH(QStringList, setlists);
        QFETCH(int, kind);
        QFETCH(QString, shown);
        Library library;
        // Charts come first because addSetlist() looks up their ids by name.
        for (const QString &c : charts)
            library.addChart(c);
        for (const QString &s : setlists)
            library.addSetlist(s);
        HomeViewModel vm(library.music.get(), library.setlists.get(), m_served.get());
        // Set up after construction and before load(), so it counts the states published from here
        // on.
        QSignalSpy published(&vm, &HomeViewModel::stateChanged);

        testsupport::await(vm.load());

        const HomeViewState &state = vm.state();
        QCOMPARE(int(state.kind()), kind);
        QVERIFY(published.count() >= 2); // loading, then the outcome
        if (kind == HomeViewState::Content) {
            QCOMPARE(state.meta().name(), shown);
            QCOMPARE(state.bytes(), testsupport::chartBytes(shown));
            QCOMPARE(vm.currentFileId(), library.chartIds.value(shown));
        } else if (kind == HomeViewState::SetlistContent) {
            // Joins name and index into the form of the "shown" column, such as "Gig#2".
            QCOMPARE(state.setlist().name() + "#" + QString::number(vm.position()->index()), shown);
            // The current chart must be the entry at the reader's position, so the two cannot
            // drift apart.
            QCOMPARE(vm.currentFileId(), state.fileIds().at(vm.position()->index()));
        } else if (kind == HomeViewState::SetlistEmpty) {
            QCOMPARE(state.setlist().name(), shown);
            QVERIFY(!vm.currentFileId());
        }
        // The picker's list is filled whatever was reopened: with just the example chart the state
        // is Empty, but the list holds one file.
        QCOMPARE(vm.libraryFiles().size(), charts.size());
    }

    void loadFailureIsPublished()
    {
        Library library;
        HomeViewModel vm(library.music.get(), library.setlists.get(), m_served.get());
        // Disposing the repository under a living view model makes the load fail. The failure has
        // to arrive as a state: were it thrown out of load(), the await would end the test.
        library.music->dispose();
        testsupport::await(vm.load());
        QCOMPARE(vm.state().kind(), HomeViewState::Error);
        QVERIFY(vm.state().message().contains(QStringLiteral("disposed")));
    }

    void openingASetlistRemembersItsChart()
    {
        Library library;
        for (const char *c : {"a@1", "b@2", "c@3"})
            library.addChart(QString::fromLatin1(c));
        // The remembered index 1 is b, so opening must not start at a.
        library.addSetlist(QStringLiteral("Gig@1:a,b,c#1"));
        library.addSetlist(QStringLiteral("Empty@2"));
        const qint64 gig = library.setlistIds["Gig"];
        HomeViewModel vm(library.music.get(), library.setlists.get(), m_served.get());

        testsupport::await(vm.openSetlistAndIndex(gig));
        QCOMPARE(vm.state().kind(), HomeViewState::SetlistContent);
        QCOMPARE(vm.position()->index(), 1);
        QCOMPARE(vm.currentFileId(), library.chartIds["b"]);
        // Neither setlist was given an opening time and Empty has not been opened yet, so this
        // holds only if opening Gig was recorded.
        QVERIFY(library.setlists->setlists().last().wasOpened());

        vm.jumpToPdf(2);
        // Checked with no wait in between: a jump moves the position and remembers the new index
        // before it returns.
        QCOMPARE(vm.position()->index(), 2);
        QCOMPARE(library.setlists->getLastOpenedIndex(gig), 2);

        testsupport::await(vm.openSetlistAndIndex(library.setlistIds["Empty"]));
        QCOMPARE(vm.state().kind(), HomeViewState::SetlistEmpty);
        // An id that no setlist has ends in the Empty state, and the await does not throw. A
        // failed pick of a chart behaves differently, see
        // chartInsertedBehindTheRepositoryIsFound().
        testsupport::await(vm.openSetlistAndIndex(9999));
        QCOMPARE(vm.state().kind(), HomeViewState::Empty);
    }

    void jumpOutsideTheSetlistChangesNothing_data()
    {
        QTest::addColumn<bool>("singleChart");
        QTest::addColumn<int>("index");
        QTest::newRow("minus one") << false << -1;
        // The setlist has three entries, so 3 is the first index outside it.
        QTest::newRow("past the end") << false << 3;
        // Index 1 would be valid in Gig, but a single chart is open, so there is nothing to jump
        // within.
        QTest::newRow("single chart shown") << true << 1;
    }

    void jumpOutsideTheSetlistChangesNothing()
    {
        QFETCH(bool, singleChart);
        QFETCH(int, index);
        Library library;
        for (const char *c : {"a@1", "b@2", "c@3"})
            library.addChart(QString::fromLatin1(c));
        library.addSetlist(QStringLiteral("Gig@1:a,b,c"));
        HomeViewModel vm(library.music.get(), library.setlists.get(), m_served.get());
        if (singleChart)
            testsupport::await(vm.openLibraryFileById(library.chartIds["a"]));
        else
            testsupport::await(vm.openSetlistAndIndex(library.setlistIds["Gig"]));
        const int kindBefore = vm.state().kind();
        const int indexBefore = vm.position()->index();
        // Created after the opening, whose own state changes would otherwise be counted against
        // the jump.
        QSignalSpy published(&vm, &HomeViewModel::stateChanged);

        vm.jumpToPdf(index);

        QCOMPARE(published.count(), 0);
        QCOMPARE(int(vm.state().kind()), kindBefore);
        QCOMPARE(vm.position()->index(), indexBefore);
    }

    void setlistLoaderServesOnlyTheOpenSetlist()
    {
        Library library;
        for (const char *c : {"a@1", "b@2"})
            library.addChart(QString::fromLatin1(c));
        library.addSetlist(QStringLiteral("Gig@1:b,a"));
        HomeViewModel vm(library.music.get(), library.setlists.get(), m_served.get());
        testsupport::await(vm.openSetlistAndIndex(library.setlistIds["Gig"]));

        // The order is that of the setlist, "b,a", so index 1 is a, although a was added first.
        QCOMPARE(testsupport::await(vm.loadFileBytesByIndex(1)), testsupport::chartBytes("a"));
        // One past the end gives an empty result and no exception.
        QVERIFY(!testsupport::await(vm.loadFileBytesByIndex(2)));

        testsupport::await(vm.openLibraryFileById(library.chartIds["b"]));
        QCOMPARE(vm.state().kind(), HomeViewState::Content);
        // Index 0 was valid while Gig was open. Once a single chart is shown, the loader must
        // refuse it, or pages of the closed setlist could still be served.
        QVERIFY(!testsupport::await(vm.loadFileBytesByIndex(0)));
        QCOMPARE(testsupport::await(vm.bytesForShownChart(vm.state())), testsupport::chartBytes("b"));
        QCOMPARE(testsupport::await(vm.currentRawBytes()), testsupport::chartBytes("b"));
        // The hash is taken over the chart's stored bytes and must equal one computed here
        // independently.
        const auto sha = testsupport::await(vm.currentSourceSha());
        QCOMPARE(*sha, QString::fromLatin1(QCryptographicHash::hash(testsupport::chartBytes("b"),
                                                                    QCryptographicHash::Sha256).toHex()));
    }

    void chartInsertedBehindTheRepositoryIsFound()
    {
        Library library;
        library.addChart(QStringLiteral("mine@1"));
        // Inserted through a service of its own on the same database, so the view model's
        // repository takes no part in it. Opening by id then has to find a row that was not added
        // through that repository.
        const qint64 id = testsupport::await(MusicDbService(library.files.db(QStringLiteral("app.db")))
                                                 .add(home_reopening::exampleChartName, QString(), testsupport::chartBytes("ex")));
        HomeViewModel vm(library.music.get(), library.setlists.get(), m_served.get());

        testsupport::await(vm.openLibraryFileById(id));

        QCOMPARE(vm.state().kind(), HomeViewState::Content);
        QCOMPARE(vm.state().meta().name(), home_reopening::exampleChartName);
        // No row has this id. The error reaches the caller as an exception, while the state stays
        // on the chart that was open.
        QVERIFY_THROWS_EXCEPTION(std::exception, testsupport::await(vm.openLibraryFileById(id + 100)));
        QCOMPARE(vm.state().meta().id(), id); // the failed pick left the state as it was
    }

    void laterPickWinsOverAnEarlierOne()
    {
        Library library;
        for (const char *c : {"a@1", "b@2"})
            library.addChart(QString::fromLatin1(c));
        HomeViewModel vm(library.music.get(), library.setlists.get(), m_served.get());

        // Both requests are started before either is awaited, so they overlap.
        auto first = vm.openLibraryFileById(library.chartIds["a"]);
        auto second = vm.openLibraryFileById(library.chartIds["b"]);
        // The earlier request is awaited last, so its result has had every chance to overwrite the
        // later pick by the time the name is checked.
        testsupport::await(std::move(second));
        testsupport::await(std::move(first));

        QCOMPARE(vm.state().meta().name(), QStringLiteral("b"));
    }

    void reselectedReturnsToTheWelcomePageOnlyWithoutOwnMusic()
    {
        Library library;
        library.addChart(QStringLiteral("mine@1"));
        HomeViewModel vm(library.music.get(), library.setlists.get(), m_served.get());
        testsupport::await(vm.load());
        QCOMPARE(vm.state().kind(), HomeViewState::Content);

        // With a chart of the user's own in the library, choosing the tab again leaves the reader
        // where it is.
        testsupport::await(vm.reselected());
        QCOMPARE(vm.state().kind(), HomeViewState::Content);

        // With its only chart removed the library has no music of the user's own, and now the same
        // call leads to the Empty state.
        testsupport::await(library.music->remove(library.chartIds["mine"]));
        testsupport::await(vm.reselected());
        QCOMPARE(vm.state().kind(), HomeViewState::Empty);
    }

    void pickerListIsSearchedAndSorted_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("sort");
        QTest::addColumn<QStringList>("expected");
        const QString example = home_reopening::exampleChartName;
        // The charts are created at 1 to 4 in the order Banana, apple, example, cherry, so newest
        // first is the reverse of that.
        QTest::newRow("newest first by default") << "" << int(ItemSort::addedNewest)
                                                 << QStringList{"cherry", example, "apple", "Banana"};
        QTest::newRow("oldest first") << "" << int(ItemSort::addedOldest)
                                      << QStringList{"Banana", "apple", example, "cherry"};
        // Case is ignored: by character code the capital B of "Banana" would come before "apple".
        QTest::newRow("name ascending") << "" << int(ItemSort::nameAsc)
                                        << QStringList{"apple", "Banana", "cherry", example};
        QTest::newRow("name descending") << "" << int(ItemSort::nameDesc)
                                         << QStringList{example, "cherry", "Banana", "apple"};
        // The blanks are trimmed and the case is folded before the search, which matches inside a
        // name and not just at its start.
        QTest::newRow("blanks and upper case") << "  GRAN " << int(ItemSort::addedNewest) << QStringList{example};
        QTest::newRow("no match") << "zzz" << int(ItemSort::nameAsc) << QStringList{};
        // Trimmed, the query is empty, and an empty query filters nothing out.
        QTest::newRow("two blanks keep all") << "  " << int(ItemSort::nameAsc)
                                             << QStringList{"apple", "Banana", "cherry", example};
    }

    void pickerListIsSearchedAndSorted()
    {
        QFETCH(QString, query);
        QFETCH(int, sort);
        QFETCH(QStringList, expected);
        Library library;
        for (const QString &c : {QStringLiteral("Banana@1"), QStringLiteral("apple@2"),
                                 home_reopening::exampleChartName + "@3", QStringLiteral("cherry@4")})
            library.addChart(c);
        HomeViewModel vm(library.music.get(), library.setlists.get(), m_served.get());
        testsupport::await(vm.load());
        // The default has to be checked before the sort is set below; the row named after it sets
        // the same value explicitly and would not notice a different default.
        QCOMPARE(vm.librarySort(), ItemSort::addedNewest);

        vm.setSearchQuery(query);
        vm.setLibrarySortValue(sort);

        // Read right after the two setters, so both must take effect without another load().
        QCOMPARE(names(vm.filteredLibraryFiles()), expected);
    }

    // The picker reads the repository's own list: a chart stored from
    // elsewhere shows in the searched, sorted list with no reload here.
    void pickerListFollowsTheRepository()
    {
        Library library;
        library.addChart(QStringLiteral("Banana@1"));
        library.addChart(QStringLiteral("apple@2"));
        HomeViewModel vm(library.music.get(), library.setlists.get(), m_served.get());
        testsupport::await(vm.load());
        vm.setSearchQuery(QStringLiteral("AN"));
        QCOMPARE(names(vm.filteredLibraryFiles()), QStringList{"Banana"});
        // Created after the query was set, so it records just what the new chart causes.
        QSignalSpy changed(&vm, &HomeViewModel::filteredLibraryFilesChanged);

        library.addChart(QStringLiteral("mango@3"));
        // Asks for at least one signal and no exact number, since addChart() writes twice: the
        // chart, then its times.
        QVERIFY(!changed.isEmpty());
        // The new chart passes the query "AN" that is still set and, created at 3, comes before
        // Banana at 1.
        QCOMPARE(names(vm.filteredLibraryFiles()), (QStringList{"mango", "Banana"}));
    }

    // Both loaders go through the substitution: a chart whose cleaned-up copy
    // was chosen and is stored shows that copy, another chart its own bytes.
    void loadersServeTheChosenCleanedUpCopy()
    {
        Library library;
        for (const char *c : {"a@1", "b@2"})
            library.addChart(QString::fromLatin1(c));
        library.addSetlist(QStringLiteral("Gig@1:a,b"));
        // Choice and copy are filed under the hash of the source bytes, not under the chart's id.
        const QString sha = shaOf(testsupport::chartBytes("a"));
        const QByteArray copy = testsupport::chartBytes("cleaned a");
        // A root of its own over the library's databases, because the one from init() has none and
        // could not reach the choice and the copy stored here.
        AppServices services{AppServices::Options{.databases = library.files.databases()}};
        EnhanceStatus *status = services.enhanceStatus();
        testsupport::await(setChartChoice(status, OptimiseChoice::optimised, library.files.db(), sha));
        // The copy is filed under the source hash together with a hash of the settings, here with
        // all options on. Both have to match what the loader looks up, or the chart's own bytes
        // would be shown.
        testsupport::await(EnhancedPdfCache(library.files.db()).store(sha, enhanceSettingsHash(EnhanceOptions::allOn()), copy, 1, QString()));
        // It reads its reading mode as it is made: made under an object the
        // root serves, as its page makes it.
        QObject page;
        services.serve(&page);
        // Declared after the page and the root, so it is destroyed before them. Were the page to
        // go first, it would delete its child, which lives on the stack.
        HomeViewModel vm(library.music.get(), library.setlists.get(), &page);

        testsupport::await(vm.openLibraryFileById(library.chartIds["a"]));
        QCOMPARE(testsupport::await(vm.bytesForShownChart(vm.state())), copy);
        // Serving the bytes also records which version is shown, so this check has to follow the
        // load.
        QCOMPARE(status->shownVersion(sha), ShownVersion::optimised);
        QCOMPARE(testsupport::await(vm.currentRawBytes()), testsupport::chartBytes("a")); // never the copy

        testsupport::await(vm.openSetlistAndIndex(library.setlistIds["Gig"]));
        QCOMPARE(testsupport::await(vm.loadFileBytesByIndex(0)), copy);
        QCOMPARE(testsupport::await(vm.loadFileBytesByIndex(1)), testsupport::chartBytes("b"));
        // No choice was made for b, so its own bytes are served and recorded as the original.
        QCOMPARE(status->shownVersion(shaOf(testsupport::chartBytes("b"))), ShownVersion::original);
    }

    // The chart on screen is announced on every change of state, and one that
    // stays there long enough gets its verdict stored.
    void chartOnScreenReachesTheSettledAnalysis()
    {
        Library library;
        const QByteArray pdf = makeTestPdf(1, QPageSize(QPageSize::A6));
        // Added directly because addChart() would derive the bytes from the name, and the hash of
        // exactly this PDF is needed at the end.
        const qint64 scanned = testsupport::await(library.music->addPdf(pdf, QStringLiteral("scanned")));
        library.addChart(QStringLiteral("b@2"));
        library.addSetlist(QStringLiteral("Gig@1:b"));
        AppServices services{AppServices::Options{.databases = library.files.databases()}};
        EnhanceStatus *status = services.enhanceStatus();
        // It reads its reading mode as it is made: made under an object the
        // root serves, as its page makes it.
        QObject page;
        services.serve(&page);
        HomeViewModel vm(library.music.get(), library.setlists.get(), &page);
        SettledChartAnalysis *analysis = vm.chartAnalysis();
        // Nothing has been opened yet, so no chart is announced.
        QVERIFY(!analysis->chartId());
        // Shortens the time a chart has to stay on screen, and is set before the first chart is
        // opened so that it holds for both.
        analysis->setDebounce(std::chrono::milliseconds(30));
        QSignalSpy verdicts(status, &EnhanceStatus::chartOptimisationTickChanged);

        testsupport::await(vm.openSetlistAndIndex(library.setlistIds["Gig"]));
        // For a setlist the announced chart is the entry at the reader's position, not the
        // setlist.
        QCOMPARE(analysis->chartId(), library.chartIds["b"]);
        testsupport::await(vm.openLibraryFileById(scanned));
        QCOMPARE(analysis->chartId(), scanned);

        // The analysis runs on its own after the delay, so the signal is polled for, with a
        // generous limit for slow machines.
        QTRY_COMPARE_WITH_TIMEOUT(verdicts.count(), 1, 60000);
        // Lets the analysis come to rest before the store is read and the objects it works with
        // are destroyed.
        testsupport::await(analysis->idle());
        // Read back from the database by the hash of the PDF, so it proves that the verdict was
        // stored and not merely announced.
        QVERIFY(testsupport::await(ChartOptimisationStore(library.files.db()).load(shaOf(pdf))).verdict);
    }
};

QTEST_MAIN(TestHomeViewModel)
#include "tst_home_view_model.moc"
