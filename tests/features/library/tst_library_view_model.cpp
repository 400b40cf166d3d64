// The library's view model over a real encrypted database, importing through
// the real admission of PDFs and pictures; only the file dialog is faked.
#include "features/library/viewmodels/library_view_model.h"

#include "core/diagnostics/app_log.h"
#include "core/platform/file_picker.h"
#include "core/util/work_fence.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "support/fake_file_picker.h"
#include "support/music_test_helpers.h"
#include "support/pdf_fixtures.h"
#include "support/run_queued.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QtTest>

using testsupport::await;
using testsupport::names;
using testsupport::pictureBytes;

namespace {
// Both limits are two minutes, and both repositories are opened with them, so a slow encrypted
// open on a busy machine does not fail a test.
const RepositoryOpenLimits kRoomy{std::chrono::seconds(120), std::chrono::seconds(120)};

// A picker whose dialog itself fails.
class BrokenFilePicker : public FilePicker {
public:
    BrokenFilePicker() : FilePicker(nullptr) {}

protected:
    QCoro::Task<QList<QUrl>> choose(Request) override
    {
        // The co_return below is never reached, but it makes this body a coroutine. The exception
        // is therefore kept in the task and rethrown where the task is awaited; in a plain
        // function it would leave the call itself.
        throw AppException(QStringLiteral("No file dialog on this desktop"));
        co_return {};
    }
};

// Counts how often Loading was entered in a recorded list of states. One pass after a whole batch
// means that the list was loaded once, not once per file.
int loadingPasses(const QList<ScreenKind::Kind> &seen)
{
    return int(std::count(seen.begin(), seen.end(), ScreenKind::Loading));
}
} // namespace

// Each test gets a new fixture and two repositories on one database, then builds its own view
// model on top of them. The view model must be served by the fixture's services before it imports,
// and the picker's answers must be queued before the pick. As a local of the test, it is gone
// before cleanup() takes the repositories down.
class TestLibraryViewModel : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::PickerFixture> fx;
    // Both repositories use databases that belong to fx, so they have to be released before it.
    std::unique_ptr<MusicRepository> music;
    std::unique_ptr<SetlistRepository> setlists;

    // Every state the view model passes through, in order.
    static QList<ScreenKind::Kind> *recordStates(LibraryViewModel &vm)
    {
        // The list belongs to the view model's lifetime: the destroyed handler deletes it, so the
        // returned pointer must not be used after vm is gone. That handler touches only the list,
        // because by then the LibraryViewModel part of the object no longer exists.
        auto *seen = new QList<ScreenKind::Kind>;
        QObject::connect(&vm, &LibraryViewModel::stateChanged, &vm, [&vm, seen] { seen->append(vm.state()); });
        QObject::connect(&vm, &QObject::destroyed, [seen] { delete seen; });
        return seen;
    }

    // Stores a chart straight through the repository, past the picker and the import. A view model
    // shows it only after its own refresh. The id returned is the one used for selecting, renaming
    // and deleting.
    qint64 add(const QString &name)
    {
        return await(music->addPdf(testsupport::chartBytes(name), name));
    }

private Q_SLOTS:
    void init()
    {
        // The fixture comes first because it supplies the databases that both repositories open.
        fx = std::make_unique<testsupport::PickerFixture>();
        music = await(MusicRepository::createForDbName(fx->env.databases(), QStringLiteral("app.db"), kRoomy));
        setlists = await(SetlistRepository::initializeForDbName(fx->env.databases(), QStringLiteral("app.db"), kRoomy));
    }
    void cleanup()
    {
        // The sink goes first: tests install lambdas that hold references to their local lists,
        // and those lists no longer exist here. A warning logged while disposing would otherwise
        // write into a dead list.
        AppLog::clearSink();
        // Some tests have already disposed a repository themselves, so these two calls can be the
        // second ones and must tolerate that.
        music->dispose();
        setlists->dispose();
        setlists.reset();
        music.reset();
        fx.reset();
    }

    void importStoresEachFileByItsContent_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("stored"); // empty: rejected
        QTest::addColumn<QString>("reason");
        // True when the stored bytes must equal the picked ones. It is read only for accepted
        // files, so the value in the rejected rows has no effect.
        QTest::addColumn<bool>("unchanged");
        const QByteArray pdf = makeTestPdf(1);
        QTest::newRow("pdf keeps name and bytes") << "score.pdf" << pdf << "score.pdf" << QString() << true;
        // The first three rows show that the content decides, not the extension. A PDF is stored
        // byte for byte; a picture is converted, and its name ends in .pdf afterwards, whether it
        // came as scan.JPG or already as a.pdf.
        QTest::newRow("jpeg becomes a pdf") << "scan.JPG" << pictureBytes("JPG") << "scan.pdf" << QString() << false;
        QTest::newRow("png named pdf") << "a.pdf" << pictureBytes("PNG", Qt::red) << "a.pdf" << QString() << false;
        QTest::newRow("empty") << "empty.png" << QByteArray() << QString() << "The file is empty." << false;
        QTest::newRow("text") << "notes.pdf" << QByteArray("just words") << QString()
                              << "This file is not a PDF or an image." << false;
        // The right header alone is not enough: this file starts like a PDF but has no structure
        // behind it, so it gets a different reason from plain text.
        QTest::newRow("damaged pdf") << "broken.pdf" << QByteArray("%PDF-1.7\nnot really\n") << QString()
                                     << "This PDF is damaged and cannot be opened." << false;
        QTest::newRow("looped page tree") << "loop.pdf" << pageTreePdf("3 0 R 2 0 R", 2) << QString()
                                          << "This PDF is damaged (its list of pages loops back on itself) and cannot be opened."
                                          << false;
        // Every entry is the same six-character reference, so 2001 pages cost about 12 kB. The row
        // at the limit cuts the list with left(12000), which is exactly 2000 whole references, and
        // passes the matching count.
        QByteArray refs;
        for (int i = 0; i < 2001; ++i)
            refs += "3 0 R ";
        QTest::newRow("one page over the page limit") << "long.pdf" << pageTreePdf(refs, 2001) << QString()
                                                      << "This PDF has more than 2,000 pages, the most a chart can have."
                                                      << false;
        QTest::newRow("at the page limit") << "book.pdf" << pageTreePdf(refs.left(2000 * 6), 2000) << "book.pdf"
                                           << QString() << true;
    }
    void importStoresEachFileByItsContent()
    {
        QFETCH(QString, picked);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, stored);
        QFETCH(QString, reason);
        QFETCH(bool, unchanged);
        LibraryViewModel vm(music.get(), setlists.get());
        fx->services.serve(&vm);
        // The tester checks the model's rules at each change signal, so it has to be attached
        // before the import inserts rows.
        QAbstractItemModelTester tester(vm.filteredModel());
        // One queued entry answers one dialog, and is itself the list of files picked in it.
        fx->picker.answers.enqueue({fx->file(picked, bytes)});

        const PdfImportResult result = await(vm.pickAndAddPdfs());

        QCOMPARE(fx->picker.requests.first().extensions, LibraryViewModel::importExtensions());
        QCOMPARE(fx->picker.requests.first().mode, FilePicker::Mode::OpenMany);
        if (stored.isEmpty()) {
            QVERIFY(result.addedIds.isEmpty());
            // The rejection carries the picked name with its original extension, and the reason is
            // compared word for word.
            QCOMPARE(result.rejected, (QList<RejectedFile>{{picked, reason}}));
            QCOMPARE(vm.state(), ScreenKind::Initial); // nothing added: no refresh
            return;
        }
        QCOMPARE(result.rejected, QList<RejectedFile>{});
        QCOMPARE(result.addedIds.size(), 1);
        QCOMPARE(vm.state(), ScreenKind::Content);
        QCOMPARE(names(vm.filteredFiles()), QStringList{stored});
        const QByteArray content = await(music->getContent(result.addedIds.first()));
        QVERIFY(content.startsWith("%PDF-"));
        // For a picture both checks matter together: the stored content must be a PDF and must
        // differ from what was picked.
        QCOMPARE(content == bytes, unchanged);
    }

    void threeFileImportWhoseMiddleFileFails()
    {
        LibraryViewModel vm(music.get(), setlists.get());
        fx->services.serve(&vm);
        // The recorder and the progress handler are connected before the pick, since signals sent
        // earlier would be missed.
        const auto *states = recordStates(vm);
        QStringList progress;
        connect(&vm, &LibraryViewModel::importProgressChanged, &vm, [&] {
            progress << QStringLiteral("%1/%2 %3").arg(vm.importDone()).arg(vm.importTotal()).arg(vm.importFileName());
        });
        const QUrl missing = fx->missing("gone.pdf"); // vanished after the pick
        fx->picker.answers.enqueue(
            {fx->file("first.pdf", makeTestPdf(1)), missing, fx->file("third.png", pictureBytes("PNG"))});

        const PdfImportResult result = await(vm.pickAndAddPdfs());

        QCOMPARE(result.addedIds.size(), 2);
        QCOMPARE(result.rejected.size(), 1);
        QCOMPARE(result.rejected.first().fileName, QStringLiteral("gone.pdf"));
        // Only the file's name is looked for, because the rest of the reason may depend on the
        // platform.
        QVERIFY2(result.rejected.first().reason.contains("gone.pdf"), qPrintable(result.rejected.first().reason));
        QCOMPARE(names(vm.files()), (QStringList{"third.pdf", "first.pdf"})); // newest first
        // addedIds follows the order of the pick while files() is newest first, so the first id
        // belongs to the last row and the last id to the first.
        QCOMPARE(vm.files().last().id(), result.addedIds.first());
        QCOMPARE(vm.files().first().id(), result.addedIds.last());
        QCOMPARE(loadingPasses(*states), 1);
        // Progress is told before each file with the number already finished, then once more at
        // the end with an empty name, hence the trailing space in "3/3 ". The failed file counts
        // as finished: the step after "1/3 gone.pdf" is 2/3.
        QCOMPARE(progress, (QStringList{"0/3 first.pdf", "1/3 gone.pdf", "2/3 third.png", "3/3 "}));
    }

    // A file over the byte limit is refused before it is read, whatever it
    // holds; one at the limit is read and judged by its content.
    void importHasAByteLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("reason");
        // The enlarged file reads as zeros, so at exactly 250,000,000 bytes it passes the size
        // check and is then refused for its content.
        QTest::newRow("at the limit") << qint64(250'000'000) << "This file is not a PDF or an image.";
        // The units are decimal and rounded: 250,000,001 bytes still prints as 250 MB, so both
        // numbers in the sentence look alike although the file is over the limit. In the next row
        // 1,100,000,000 bytes prints as 1.1 GB.
        QTest::newRow("one byte over") << qint64(250'000'001) << "This file is too large for a chart (250 MB; at most 250 MB).";
        QTest::newRow("1.1 GB") << qint64(1'100'000'000) << "This file is too large for a chart (1.1 GB; at most 250 MB).";
    }
    void importHasAByteLimit()
    {
        QFETCH(qint64, size);
        QFETCH(QString, reason);
        const QUrl picked = fx->file(QStringLiteral("huge.pdf"), QByteArray());
        QFile file(picked.toLocalFile());
        QVERIFY(file.resize(size)); // sparse: nothing is written
        LibraryViewModel vm(music.get(), setlists.get());
        fx->services.serve(&vm);
        fx->picker.answers.enqueue({picked});

        const PdfImportResult result = await(vm.pickAndAddPdfs());

        QVERIFY(result.addedIds.isEmpty());
        QCOMPARE(result.rejected, (QList<RejectedFile>{{QStringLiteral("huge.pdf"), reason}}));
    }

    // The database's own words ("... disposed", "string or blob too big")
    // go to the log; the notice speaks of the chart.
    void storageFailureAtImportIsASentence()
    {
        QStringList warnings;
        // Message and error text are joined into one string, so a single entry can be checked for
        // both the file's name and the database's own words.
        AppLog::setSink({{}, [&](AppLog::Level, const QString &m, const QString &e, const QString &) {
                             warnings << m + QStringLiteral(" / ") + e;
                         }});
        LibraryViewModel vm(music.get(), setlists.get());
        fx->services.serve(&vm);
        // Disposed only after the view model is set up. The pick and the check of the PDF still
        // succeed, and the import fails at the point of storing.
        music->dispose();
        fx->picker.answers.enqueue({fx->file(QStringLiteral("score.pdf"), makeTestPdf(1))});

        const PdfImportResult result = await(vm.pickAndAddPdfs());

        QCOMPARE(result.rejected, (QList<RejectedFile>{{QStringLiteral("score.pdf"),
                                                        QStringLiteral("This chart could not be added to the library.")}}));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith(QStringLiteral("import: could not add score.pdf / ")), qPrintable(warnings.first()));
        QVERIFY2(warnings.first().contains(QStringLiteral("disposed")), qPrintable(warnings.first()));
    }

    // A chart that does not fit says that the disk is full, and the pages the
    // failed write put into the log are given back at once. The file's own
    // page limit stands in for a full disk.
    void aFullDiskAtImportSaysSoAndGivesTheLogBack()
    {
        auto handle = fx->env.db(QStringLiteral("app.db"));
        // SQLite keeps max_page_count per connection and not in the file, so the limit set below
        // works only if the repository writes through this same connection.
        auto db = await(handle->_init());
        const qint64 pages = await(db->selectOne(QStringLiteral("PRAGMA page_count"))).first().toLongLong();
        // The cap is relative to the present size: 2560 pages of 4 KiB are 10 MiB of growth, less
        // than the 16 MiB chart below needs.
        await(db->execute(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 2560))); // 10 MiB more
        // The fixed seed gives the same bytes on each run, and random bytes hardly compress, so
        // the chart stays larger than the room left.
        QRandomGenerator random(8);
        QByteArray filler(16 * 1024 * 1024, Qt::Uninitialized);
        // fillRange counts 32-bit words: 16,777,216 bytes are 4,194,304 words with no remainder,
        // so no byte of the uninitialized buffer is left unset.
        random.fillRange(reinterpret_cast<quint32 *>(filler.data()), filler.size() / 4);
        // The filler sits in a stream object of its own with a matching length. The file is thus
        // still a valid one-page PDF that passes admission and fails only when it is written.
        const QByteArray big = pageTreePdf("3 0 R", 1, {"<< /Length " + QByteArray::number(filler.size()) + " >>\nstream\n" +
                                                         filler + "\nendstream"});
        LibraryViewModel vm(music.get(), setlists.get());
        fx->services.serve(&vm);
        fx->picker.answers.enqueue({fx->file(QStringLiteral("big.pdf"), big)});

        const PdfImportResult result = await(vm.pickAndAddPdfs());

        QCOMPARE(result.rejected,
                 (QList<RejectedFile>{{QStringLiteral("big.pdf"),
                                       QStringLiteral("The disk is full, so this chart could not be added to the "
                                                      "library. Free some space and try again.")}}));
        // The write-ahead log next to the database. A failed write of this size could leave up to
        // about 10 MiB in it, so a size under 1 MiB shows that it was cut back.
        const QString log = fx->env.path(QStringLiteral("app.db-wal"));
        QVERIFY2(QFileInfo(log).size() < 1024 * 1024, qPrintable(QString::number(QFileInfo(log).size())));
        // The cap is still in force here. A small chart fits under it, which shows that the failed
        // import left the database usable and gave its pages back.
        fx->picker.answers.enqueue({fx->file(QStringLiteral("small.pdf"), makeTestPdf(1))});
        QCOMPARE(await(vm.pickAndAddPdfs()).addedIds.size(), 1);
    }

    void cancelledOrFailingPick()
    {
        LibraryViewModel vm(music.get(), setlists.get());
        fx->services.serve(&vm);
        // No answer is queued for this pick, which stands for a cancelled dialog: the result is
        // empty on both sides, and the state does not move.
        QSignalSpy states(&vm, &LibraryViewModel::stateChanged);
        const PdfImportResult result = await(vm.pickAndAddPdfs());
        QVERIFY(result.addedIds.isEmpty() && result.rejected.isEmpty());
        QCOMPARE(states.count(), 0);

        // Through the page's entry point a failing dialog is one "File picker" entry.
        BrokenFilePicker broken;
        AppServices brokenServices(AppServices::Options{.filePicker = &broken});
        // Serving the same view model again replaces the services it had, so the next import asks
        // the broken picker.
        brokenServices.serve(&vm);
        QSignalSpy finished(&vm, &LibraryViewModel::importFinished);
        // Nothing can be awaited here: importFiles() reports only through importFinished, with the
        // added ids first and the rejections second, which is why the test waits for the signal.
        vm.importFiles();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toList(), QVariantList{});
        const QVariantList rejected = finished.first().at(1).toList();
        QCOMPARE(rejected.size(), 1);
        QCOMPARE(rejected.first().toMap().value("fileName").toString(), QStringLiteral("File picker"));
        QCOMPARE(rejected.first().toMap().value("reason").toString(), QStringLiteral("No file dialog on this desktop"));
        // The importing flag must fall on failure too, or the page would stay busy after a dialog
        // that never opened.
        QVERIFY(!vm.importing());
    }

    void importingTheSamePdfTwiceAddsTwoCharts()
    {
        LibraryViewModel vm(music.get(), setlists.get());
        fx->services.serve(&vm);
        const QUrl pdf = fx->file("twice.pdf", makeTestPdf(2));
        // The same file twice in one pick. Neither name nor content is used to drop duplicates, so
        // two ids and two rows of the same name result.
        fx->picker.answers.enqueue({pdf, pdf});
        const PdfImportResult result = await(vm.pickAndAddPdfs());
        QCOMPARE(result.addedIds.size(), 2);
        QCOMPARE(names(vm.files()), (QStringList{"twice.pdf", "twice.pdf"}));
    }

    // A wipe closes its root's fence first: an import picked meanwhile stores
    // nothing and says why; once the wipe is over imports work again.
    void anImportWhileAWipeRunsIsRefused()
    {
        LibraryViewModel vm(music.get(), setlists.get());
        fx->services.serve(&vm);
        const WorkFence &fence = fx->services.workFence();
        // Awaiting this lets running work finish, and the fence then stays closed until reopen().
        // The import that follows comes back with a rejection instead of throwing.
        await(fence.closeAndDrain());
        fx->picker.answers.enqueue({fx->file("late.pdf", makeTestPdf(1))});
        const PdfImportResult refused = await(vm.pickAndAddPdfs());
        QVERIFY(refused.addedIds.isEmpty());
        QCOMPARE(refused.rejected.size(), 1);
        QCOMPARE(refused.rejected.first().reason, QStringLiteral("Local data is being wiped"));
        // Read again from the store, so that the empty list speaks for what is stored and not for
        // a list that was loaded earlier.
        await(music->refresh());
        QVERIFY(music->files().isEmpty());

        fence.reopen();
        fx->picker.answers.enqueue({fx->file("after.pdf", makeTestPdf(1))});
        QCOMPARE(await(vm.pickAndAddPdfs()).addedIds.size(), 1);
    }

    void searchAndSortShapeTheFilteredList_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("sort");
        QTest::addColumn<QStringList>("expected");
        // Charts are added in the order March, Waltz in D, b waltz, so newest first is the reverse
        // of that.
        QTest::newRow("newest first") << "" << int(ItemSort::addedNewest) << QStringList{"b waltz.pdf", "Waltz in D.pdf", "March.pdf"};
        // Names are compared without regard to case: by character code the small b would come
        // after both capitals, but here "b waltz" leads.
        QTest::newRow("a-z") << "" << int(ItemSort::nameAsc) << QStringList{"b waltz.pdf", "March.pdf", "Waltz in D.pdf"};
        QTest::newRow("spaces only pass all") << "   " << int(ItemSort::addedOldest) << QStringList{"March.pdf", "Waltz in D.pdf", "b waltz.pdf"};
        // The query matches as "waltz" anywhere in the name, so March drops out and the other two
        // are in falling order.
        QTest::newRow("trimmed, any case") << "  WALTZ " << int(ItemSort::nameDesc) << QStringList{"Waltz in D.pdf", "b waltz.pdf"};
        QTest::newRow("no match") << "polka" << int(ItemSort::nameAsc) << QStringList{};
    }
    void searchAndSortShapeTheFilteredList()
    {
        QFETCH(QString, query);
        QFETCH(int, sort);
        QFETCH(QStringList, expected);
        for (const char *name : {"March.pdf", "Waltz in D.pdf", "b waltz.pdf"})
            add(QString::fromUtf8(name));
        LibraryViewModel vm(music.get(), setlists.get());
        fx->services.serve(&vm);
        QAbstractItemModelTester tester(vm.filteredModel());
        vm.setQuery(query); // before the first refresh: kept, applied by it
        vm.setSort(ItemSort(sort));
        // Before the first refresh there is nothing to filter. The query is handed back as typed,
        // spaces included; trimming applies only to the matching.
        QVERIFY(vm.filteredFiles().isEmpty());
        QCOMPARE(vm.searchQuery(), query);
        await(vm.refresh());
        QCOMPARE(names(vm.filteredFiles()), expected);
        QCOMPARE(vm.filteredModel()->rowCount(), expected.size());

        vm.setQuery({}); // in content: every file again, same order
        QCOMPARE(vm.filteredFiles().size(), 3);
    }

    void emptyLibraryAndQueryOutsideContent()
    {
        LibraryViewModel vm(music.get(), setlists.get());
        fx->services.serve(&vm);
        QCOMPARE(vm.state(), ScreenKind::Initial);
        QCOMPARE(vm.sort(), ItemSort::addedNewest);
        await(vm.refresh());
        QCOMPARE(vm.state(), ScreenKind::Empty);
        // With no content to filter, a query is accepted but must not bring up any rows.
        vm.setQuery("x");
        QVERIFY(vm.filteredFiles().isEmpty());
    }

    void deletingKeepsTheSelectionHonest()
    {
        const qint64 a = add("a.pdf");
        const qint64 b = add("b.pdf");
        const qint64 c = add("c.pdf");
        LibraryViewModel vm(music.get(), setlists.get());
        fx->services.serve(&vm);
        await(vm.refresh());

        // The selection keeps the order of the toggles. After c, a, b and b again it is c, a, not
        // the order of the ids or of the list.
        vm.toggleSelection(c);
        vm.toggleSelection(a);
        vm.toggleSelection(b);
        vm.toggleSelection(b); // off again
        await(vm.deleteFile(b)); // not selected: selection unchanged
        QCOMPARE(vm.selectedIds(), (QList<qint64>{c, a}));
        await(vm.deleteFile(a)); // selected: leaves the selection
        QCOMPARE(vm.selectedIds(), (QList<qint64>{c}));
        // The spy starts after the single deletions, so it counts only what deleteSelected()
        // causes.
        QSignalSpy reads(music.get(), &MusicRepository::filesChanged);
        await(vm.deleteSelected());
        QCOMPARE(reads.count(), 1); // the list is read again once, not per chart
        QVERIFY(vm.selectedIds().isEmpty());
        QCOMPARE(vm.state(), ScreenKind::Empty);

        QSignalSpy states(&vm, &LibraryViewModel::stateChanged);
        QSignalSpy selection(&vm, &LibraryViewModel::selectedIdsChanged);
        await(vm.deleteSelected()); // nothing selected: not even a refresh
        vm.clearSelection();        // already empty: nobody is told
        QCOMPARE(states.count(), 0);
        QCOMPARE(selection.count(), 0);
    }

    void deletingSeveralSelectedChartsRemovesEveryOne()
    {
        const qint64 a = add("a.pdf");
        // The chart that stays is stored between the ones to be deleted, so removal is tested on
        // both sides of it.
        add("kept.pdf");
        const qint64 b = add("b.pdf");
        const qint64 c = add("c.pdf");
        LibraryViewModel vm(music.get(), setlists.get());
        fx->services.serve(&vm);
        await(vm.refresh());
        vm.toggleSelection(c);
        vm.toggleSelection(a);
        vm.toggleSelection(b);

        await(vm.deleteSelected());

        QCOMPARE(names(vm.files()), QStringList{"kept.pdf"});
        QVERIFY(vm.selectedIds().isEmpty());
        QCOMPARE(vm.state(), ScreenKind::Content);
        // Gone from the store too, not only from the list shown.
        LibraryViewModel reread(music.get(), setlists.get());
        fx->services.serve(&reread);
        await(reread.refresh());
        QCOMPARE(names(reread.files()), QStringList{"kept.pdf"});
    }

    void multiDeleteThatFailsHalfwayShowsWhatIsStored()
    {
        const qint64 a = add("a.pdf");
        const qint64 kept = add("kept.pdf");
        const qint64 c = add("c.pdf");
        const QByteArray keptBytes = await(music->getContent(kept));
        // The trigger makes the database refuse to delete this one chart. With a, kept and c
        // selected in that order, a is deleted, kept fails, and c is never tried.
        testsupport::exec(fx->env.db(), "CREATE TRIGGER keep BEFORE DELETE ON files WHEN OLD.name = 'kept.pdf' "
                                    "BEGIN SELECT RAISE(ABORT, 'this chart is kept'); END");
        LibraryViewModel vm(music.get(), setlists.get());
        fx->services.serve(&vm);
        await(vm.refresh());
        vm.toggleSelection(a);
        vm.toggleSelection(kept);
        vm.toggleSelection(c);

        QSignalSpy reads(music.get(), &MusicRepository::filesChanged);

        const QString failure = testsupport::failureText(vm.deleteSelected());

        QVERIFY2(failure.contains("this chart is kept"), qPrintable(failure));
        QCOMPARE(names(vm.files()), (QStringList{"c.pdf", "kept.pdf"})); // refreshed: a is gone
        // The failure still ends in exactly one refresh. Without it the list would go on showing
        // a, which is already gone.
        QCOMPARE(reads.count(), 1);
        // Only the deleted id leaves the selection, and the rest keeps its order, so the user can
        // try again with what remains.
        QCOMPARE(vm.selectedIds(), (QList<qint64>{kept, c})); // only what still exists
        QCOMPARE(await(music->getContent(kept)), keptBytes);   // the failed chart is whole
    }

    void renameStoresTheTrimmedNewNameOnly()
    {
        const qint64 id = add("Old.pdf");
        LibraryViewModel vm(music.get(), setlists.get());
        fx->services.serve(&vm);
        await(vm.refresh());
        QSignalSpy states(&vm, &LibraryViewModel::stateChanged);
        // Neither call may start a rename: the first name is blank, and the second equals the old
        // one once trimmed.
        vm.rename(id, "Old.pdf", "   ");
        vm.rename(id, "Old.pdf", " Old.pdf ");
        // Lets queued work run before the check; otherwise a rename wrongly started would not have
        // had time to show itself.
        testsupport::runQueued();
        QCOMPARE(states.count(), 0);
        vm.rename(id, "Old.pdf", "  New name.pdf ");
        QTRY_COMPARE(names(vm.files()), QStringList{"New name.pdf"});
    }

    void openingMarksTheChartOpened()
    {
        const QByteArray pdf = makeTestPdf(1);
        const qint64 id = await(music->addPdf(pdf, "Open me.pdf"));
        LibraryViewModel vm(music.get(), setlists.get());
        fx->services.serve(&vm);
        await(vm.refresh());
        QVERIFY(!vm.files().first().wasOpened());
        // Opening does two things: it returns the stored bytes unchanged, and it marks the chart
        // as opened. The refresh after it reads that mark back from the store.
        QCOMPARE(await(vm.openAndGetBytes(vm.files().first())), pdf);
        await(music->refresh());
        QVERIFY(music->files().first().wasOpened());

        QSignalSpy opened(&vm, &LibraryViewModel::opened);
        // The page's way in takes only the id and answers with a signal instead of a task, so the
        // test has to wait for it.
        vm.open(id);
        QTRY_COMPARE(opened.count(), 1);
        QCOMPARE(opened.first().first().toLongLong(), id);
    }

    void addingToSetlistsAppendsInGivenOrder()
    {
        const qint64 x = add("x.pdf");
        const qint64 y = add("y.pdf");
        const qint64 sa = await(setlists->create("A"));
        const qint64 sb = await(setlists->create("B"));
        // Setlist A already holds y. Adding x and y must go behind it without merging, which gives
        // y, x, y.
        await(setlists->addFile(sa, y));
        LibraryViewModel vm(music.get(), setlists.get());
        fx->services.serve(&vm);
        await(vm.addFilesToSetlists({}, {sa})); // no files: nothing
        await(vm.addFilesToSetlists({x, y}, {sa, sb}));
        QList<qint64> inA, inB;
        for (const auto &i : await(setlists->getFiles(sa)))
            inA << i.fileId();
        for (const auto &i : await(setlists->getFiles(sb)))
            inB << i.fileId();
        QCOMPARE(inA, (QList<qint64>{y, x, y})); // a second entry for y
        QCOMPARE(inB, (QList<qint64>{x, y}));
    }

    void addingToSetlistsStopsAtTheFirstFailingEntry()
    {
        const qint64 x = add("x.pdf");
        const qint64 y = add("y.pdf");
        const qint64 sa = await(setlists->create("A"));
        const qint64 sb = await(setlists->create("B"));
        // Refuses exactly one pair, x into B. Entries are added setlist by setlist: A gets x and
        // y, then B's x fails and B's y is not tried. Going file by file instead, A would end with
        // x alone.
        testsupport::exec(fx->env.db(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON setlist_items "
                                                   "WHEN NEW.setlist_id = %1 AND NEW.file_id = %2 "
                                                   "BEGIN SELECT RAISE(ABORT, 'entry refused'); END")
                                        .arg(sb)
                                        .arg(x));
        LibraryViewModel vm(music.get(), setlists.get());
        fx->services.serve(&vm);

        const QString failure = testsupport::failureText(vm.addFilesToSetlists({x, y}, {sa, sb}));

        QVERIFY2(failure.contains("entry refused"), qPrintable(failure));
        QList<qint64> inA;
        for (const auto &i : await(setlists->getFiles(sa)))
            inA << i.fileId();
        QCOMPARE(inA, (QList<qint64>{x, y})); // the entries before the failing one stay
        QVERIFY(await(setlists->getFiles(sb)).isEmpty()); // nothing after it
    }

    void failedActionsAreShownAndLogged()
    {
        QStringList warnings;
        // Keeps only the messages, because the texts of the errors differ from action to action.
        AppLog::setSink({{}, [&](AppLog::Level, const QString &m, const QString &, const QString &) { warnings << m; }});
        const qint64 id = add("a.pdf");
        LibraryViewModel vm(music.get(), setlists.get());
        fx->services.serve(&vm);
        await(vm.refresh());
        QSignalSpy failures(&vm, &LibraryViewModel::failed);

        // These actions return nothing to await. Waiting for each failure before starting the next
        // keeps the log in the order compared below.
        vm.open(4242); // not in the library
        QTRY_COMPARE(failures.count(), 1);
        // Only the setlists are closed here, so the library itself still works and this failure
        // comes from them alone.
        setlists->dispose();
        vm.addToSetlists({id}, {1});
        QTRY_COMPARE(failures.count(), 2);
        music->dispose();
        vm.rename(id, "a.pdf", "b.pdf");
        QTRY_COMPARE(failures.count(), 3);
        vm.remove(id);
        QTRY_COMPARE(failures.count(), 4);
        QCOMPARE(warnings, (QStringList{"library: open failed", "library: add to setlists failed",
                                        "library: rename failed", "library: delete failed"}));
        // After the failed delete the view model loads the list again, and with the repository
        // disposed that fails too, which moves the whole page to Error.
        QTRY_COMPARE(vm.state(), ScreenKind::Error); // the delete's refresh
        QVERIFY2(vm.errorMessage().contains("disposed"), qPrintable(vm.errorMessage()));
        QVERIFY(failures.last().first().toString().contains("disposed"));
    }
};

// Supplies main() and runs the private slots as tests. The moc include after it is needed because
// a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestLibraryViewModel)
#include "tst_library_view_model.moc"
