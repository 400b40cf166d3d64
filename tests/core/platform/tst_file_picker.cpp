// The picker hands back the chosen files' names and bytes, read off the UI thread.
#include "support/fake_file_picker.h"

#include "core/util/async.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Awaits one pick and leaves its outcome where a test can poll for it. On an AppException only the
// error is written and the list keeps its old content. The arguments are taken by value because
// the coroutine can suspend after the caller's temporaries are gone; the picker and both targets
// must outlive it.
QCoro::Task<> pick(FilePicker *picker, QStringList ext, bool multiple, QList<PickedFile> *out, QString *error)
{
    try {
        *out = co_await picker->pickFiles(QStringLiteral("Pick"), ext, multiple);
    } catch (const AppException &e) {
        *error = e.message();
    }
}

// Turns the three ways a save can end into a number to poll for: 1 for saved, 0 for cancelled, -2
// for a StateError. The tests start from -1, so an unfinished save is never mistaken for one of
// them.
QCoro::Task<> save(FilePicker *picker, QString name, QByteArray bytes, int *result, QString *error = nullptr)
{
    try {
        *result = (co_await picker->saveBytes(QStringLiteral("Save"), name, bytes)) ? 1 : 0;
    } catch (const StateError &e) {
        // A test that expects no failure passes no error target; the -2 still shows that one
        // happened.
        if (error)
            *error = e.message();
        *result = -2;
    }
}

// Gives the picker a real file to read. The file is closed when this function returns, so the
// bytes are on disk before the url is used.
QUrl writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return QUrl::fromLocalFile(f.fileName());
}
} // namespace

// Drives the picker in two ways. FakeFilePicker takes its answers from a queue and records the
// requests, which suits tests of what happens to the chosen files. A real FilePicker emits
// requested() with an id and goes on when complete() is called with that id, which suits tests of
// the exchange with the host. Results arrive through the event loop, so the tests poll with the
// QTRY macros.
class TestFilePicker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void picksReturnNamesAndBytesInOrder()
    {
        QTemporaryDir dir;
        FakeFilePicker picker;
        // Queued as b before a, so a picker that sorted the names would fail the checks on order.
        picker.answers.enqueue({writeFile(dir, "b.pdf", "%PDF-b"), writeFile(dir, "a.png", "png")});
        QList<PickedFile> files;
        QString error;
        runDetached(pick(&picker, {"pdf", "png"}, true, &files, &error), "pick");
        QTRY_COMPARE(files.size(), 2);
        QCOMPARE(files[0].name, QStringLiteral("b.pdf"));
        QCOMPARE(files[0].bytes, QByteArray("%PDF-b"));
        QCOMPARE(files[1].name, QStringLiteral("a.png"));
        QCOMPARE(picker.requests.first().extensions, (QStringList{"pdf", "png"}));
        QCOMPARE(picker.requests.first().mode, FilePicker::Mode::OpenMany);
    }

    void cancelGivesNothingAndAMissingFileFails()
    {
        QTemporaryDir dir;
        FakeFilePicker picker;
        // An empty list of urls is how a cancelled dialog answers; the next answer names a file
        // that was never written.
        picker.answers.enqueue({});
        picker.answers.enqueue({QUrl::fromLocalFile(dir.filePath("gone.pdf"))});
        // Starts with a dummy entry: the list turning empty proves that the cancelled pick
        // finished and assigned its result, which an empty start could not show.
        QList<PickedFile> files{{"x", "x", "x"}};
        QString error;
        runDetached(pick(&picker, {}, true, &files, &error), "pick");
        QTRY_VERIFY(files.isEmpty());
        runDetached(pick(&picker, {}, true, &files, &error), "pick");
        QTRY_VERIFY(error.startsWith(QStringLiteral("Could not read gone.pdf")));
    }

    void hostAnswersThroughComplete()
    {
        // The real picker waits for its QML host; answer as the host would.
        QTemporaryDir dir;
        FilePicker picker(nullptr);
        const QUrl url = writeFile(dir, "chart.pdf", "%PDF-1.4");
        // Connected before the pick starts, since a signal emitted with no listener is lost and
        // the pick would wait for an answer that never comes.
        connect(&picker, &FilePicker::requested, &picker,
                [&](int id, FilePicker::Mode mode, const QStringList &filters, const QString &title, const QUrl &folder,
                    const QUrl &suggested) {
                    QCOMPARE(title, QStringLiteral("Pick"));
                    QVERIFY(folder.isLocalFile() && QFileInfo(folder.toLocalFile()).isDir());
                    QVERIFY(suggested.isEmpty());
                    QCOMPARE(mode, FilePicker::Mode::OpenOne);
                    QVERIFY(filters.first().contains(QStringLiteral("*.pdf")));
                    // Queued, so the answer comes after requested() has returned, as it would from
                    // a dialog, and not from inside the picker's own emit. The id and url are
                    // copied because the lambda runs after the slot's arguments are gone.
                    QMetaObject::invokeMethod(&picker, [&picker, id, url] { picker.complete(id, {url, url}); },
                                              Qt::QueuedConnection);
                });
        QList<PickedFile> files;
        QString error;
        runDetached(pick(&picker, {"pdf"}, false, &files, &error), "pick");
        QTRY_COMPARE(files.size(), 1); // one file asked for, one given
        QCOMPARE(files.first().bytes, QByteArray("%PDF-1.4"));
    }

    void savingWritesTheBytesWhereTheUserChose()
    {
        QTemporaryDir dir;
        FakeFilePicker picker;
        // The target does not exist yet; saving has to create it.
        picker.answers.enqueue({QUrl::fromLocalFile(dir.filePath("code.png"))});
        int result = -1;
        runDetached(save(&picker, "code.png", "PNGDATA", &result), "save");
        QTRY_COMPARE(result, 1);
        QFile f(dir.filePath("code.png"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("PNGDATA"));
        // The only queued answer is used up, so this save gets none. The result still holds 1 from
        // the first save, and its change to 0 shows that the second one ended.
        runDetached(save(&picker, "code.png", "X", &result), "save"); // cancelled
        QTRY_COMPARE(result, 0);
        QCOMPARE(picker.requests.first().title, QStringLiteral("Save"));
        QCOMPARE(picker.requests.first().mode, FilePicker::Mode::Save);
    }

    // A dialog that answers with the typed name alone (Qt Quick's own does)
    // saves into the folder it showed, never into the working folder.
    void aBareNameIsSavedInTheDialogsFolder()
    {
        QTemporaryDir shown;
        FilePicker picker(nullptr);
        // Filled in by the slot and compared after the save, when the picker has finished with the
        // request.
        QUrl startedIn, suggested;
        connect(&picker, &FilePicker::requested, &picker,
                [&](int id, FilePicker::Mode mode, const QStringList &, const QString &title, const QUrl &folder,
                    const QUrl &suggestedFile) {
                    QCOMPARE(mode, FilePicker::Mode::Save);
                    QCOMPARE(title, QStringLiteral("Save"));
                    startedIn = folder;
                    suggested = suggestedFile;
                    // The answer is a relative url with the dialog's folder beside it:
                    // join-Band.png and the temporary folder have to be joined to that folder's
                    // join-Band.png.
                    QMetaObject::invokeMethod(
                        &picker,
                        [&picker, id, &shown] {
                            picker.complete(id, {QUrl(QStringLiteral("join-Band.png"))},
                                            QUrl::fromLocalFile(shown.path()));
                        },
                        Qt::QueuedConnection);
                });
        int result = -1;
        runDetached(save(&picker, "join-Band.png", "PNGDATA", &result), "save");
        QTRY_COMPARE(result, 1);
        QFile f(QDir(shown.path()).filePath("join-Band.png"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("PNGDATA"));
        // It started in the pictures (or the home folder), the name there.
        QVERIFY(QFileInfo(startedIn.toLocalFile()).isDir());
        // The suggestion is a full url inside the start folder, not the bare name that was passed
        // to saveBytes().
        QCOMPARE(suggested, QUrl::fromLocalFile(QDir(startedIn.toLocalFile()).filePath("join-Band.png")));
        QVERIFY(!QFile::exists("join-Band.png"));
    }

    void aSaveWithoutAFileNameFailsInWords()
    {
        FakeFilePicker picker;
        // One empty url is not a cancel: the list has an entry, so the save must fail with -2 and
        // a message, where an empty list would give 0.
        picker.answers.enqueue({QUrl()});
        int result = -1;
        QString error;
        runDetached(save(&picker, "code.png", "X", &result, &error), "save");
        QTRY_COMPARE(result, -2);
        QCOMPARE(error, QStringLiteral("Could not save: no folder was chosen."));
    }

    void picturesStartInThePicturesAndChartsInTheDocuments_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<int>("location");
        // Each row reaches its folder by another route: a save has no extensions and is judged by
        // the suggested name, a pick by its extensions. The charts row also lists png, so a
        // picture type among others must not be enough for the pictures folder.
        QTest::newRow("saved picture") << int(FilePicker::Mode::Save) << QStringList{} << "join-a.png"
                                       << int(QStandardPaths::PicturesLocation);
        QTest::newRow("picked picture") << int(FilePicker::Mode::OpenOne) << FilePicker::imageExtensions() << ""
                                        << int(QStandardPaths::PicturesLocation);
        QTest::newRow("charts") << int(FilePicker::Mode::OpenMany) << QStringList{"pdf", "png"} << ""
                                << int(QStandardPaths::DocumentsLocation);
    }
    void picturesStartInThePicturesAndChartsInTheDocuments()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, extensions);
        QFETCH(QString, suggested);
        QFETCH(int, location);
        QTemporaryDir home;
        // HOME belongs to the whole process, so its value is kept and put back at the end. The
        // standard folders are looked up only after it points to the empty temporary folder, which
        // is why they don't exist at first.
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::StandardLocation(location));
        // Missing: the home folder instead.
        QCOMPARE(FilePicker::startFolder(FilePicker::Mode(mode), extensions, suggested),
                 QUrl::fromLocalFile(QDir::homePath()));
        // The same call is made again with the folder in place, so the answer has to depend on
        // what exists at the time of the call.
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(FilePicker::startFolder(FilePicker::Mode(mode), extensions, suggested), QUrl::fromLocalFile(folder));
        qputenv("HOME", oldHome);
    }
};

QTEST_GUILESS_MAIN(TestFilePicker)
#include "tst_file_picker.moc"
