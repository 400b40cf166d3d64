// Stored pictures on a real encrypted file, and preparing a picked picture.
#include "core/storage/avatar_store.h"
#include "support/db_test_env.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

using namespace testsupport;

namespace {
// Takes its bytes by value, so the coroutine has its own copy however late it is awaited. As this
// is a coroutine, the exception reaches whoever awaits the task, as a failed download would.
QCoro::Task<std::optional<QByteArray>> answer(std::optional<QByteArray> bytes, bool fail)
{
    if (fail)
        throw AppException(QStringLiteral("offline"));
    co_return bytes;
}

// Kept outside the fetch function so that the test can read the count after sync() has returned.
struct FetchLog {
    int calls = 0;
};

// The returned function holds a plain pointer to the log, so the log must outlive it; the tests
// keep both in the same scope.
AvatarStore::Fetch fetchGiving(FetchLog *log, std::optional<QByteArray> bytes, bool fail = false)
{
    // A plain lambda, not a coroutine: the call is counted at once, even if the task were not
    // awaited. The coroutine frame belongs to answer() with its own copies, so it doesn't depend
    // on the lambda's captures staying alive.
    return [log, bytes, fail]() -> QCoro::Task<std::optional<QByteArray>> {
        ++log->calls;
        return answer(bytes, fail);
    };
}
} // namespace


// Every test makes its own DbTestEnv or temporary folder, so no pictures carry over from one test
// to another.
class TestAvatarStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void putReadRemove()
    {
        DbTestEnv env;
        const AvatarStore store = AvatarStore::forApp(env.databases());
        QVERIFY(!await(store.bytes(AvatarOwner::user)).has_value());
        // The user's picture goes under an empty owner id, while ensembles and members are told
        // apart by theirs.
        await(store.put(AvatarOwner::user, {}, "me", QStringLiteral("a1")));
        await(store.put(AvatarOwner::ensemble, QStringLiteral("e1"), "band"));
        QCOMPARE(await(store.bytes(AvatarOwner::user)).value(), QByteArray("me"));
        QCOMPARE(await(store.avatarId(AvatarOwner::user)).value(), QStringLiteral("a1"));
        QVERIFY(!await(store.avatarId(AvatarOwner::ensemble, QStringLiteral("e1"))).has_value()); // empty id reads as none

        await(store.put(AvatarOwner::user, {}, QByteArray(), QStringLiteral("a2"))); // empty: nothing stored
        QCOMPARE(await(store.bytes(AvatarOwner::user)).value(), QByteArray("me"));
        QCOMPARE(await(store.avatarId(AvatarOwner::user)).value(), QStringLiteral("a1"));

        // The ensemble's picture lies in the same store and must outlast the removal of the
        // user's.
        await(store.remove(AvatarOwner::user));
        QVERIFY(!await(store.bytes(AvatarOwner::user)).has_value());
        QCOMPARE(await(store.bytes(AvatarOwner::ensemble, QStringLiteral("e1"))).value(), QByteArray("band"));
    }

    void keepOnlyEnsemblesTouchesOnlyEnsemblePictures_data()
    {
        QTest::addColumn<QStringList>("keep");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("none kept") << QStringList() << QStringList();
        QTest::newRow("one kept") << QStringList{"e2"} << QStringList{"e2"};
        // An id to keep that has no picture is ignored: of "zz" and "e1", just "e1" is left, and
        // no entry appears for "zz".
        QTest::newRow("unknown kept") << QStringList{"zz", "e1"} << QStringList{"e1"};
    }
    void keepOnlyEnsemblesTouchesOnlyEnsemblePictures()
    {
        QFETCH(QStringList, keep);
        QFETCH(QStringList, left);
        DbTestEnv env;
        const AvatarStore store = AvatarStore::forApp(env.databases());
        await(store.put(AvatarOwner::user, {}, "me"));
        // Shares the id "e1" with an ensemble on purpose. When that ensemble is dropped, a
        // deletion that went by id without the owner kind would take this picture too.
        await(store.put(AvatarOwner::member, QStringLiteral("e1"), "member"));
        for (const char *id : {"e1", "e2", "e3"})
            await(store.put(AvatarOwner::ensemble, QString::fromLatin1(id), id));
        await(store.keepOnlyEnsembles(QSet<QString>(keep.begin(), keep.end())));
        QStringList present;
        // Asks in the fixed order e1, e2, e3, so the expected lists in the table have to follow
        // that order.
        for (const char *id : {"e1", "e2", "e3"}) {
            if (await(store.bytes(AvatarOwner::ensemble, QString::fromLatin1(id))))
                present << QString::fromLatin1(id);
        }
        QCOMPARE(present, left);
        QVERIFY(await(store.bytes(AvatarOwner::user)).has_value());
        QVERIFY(await(store.bytes(AvatarOwner::member, QStringLiteral("e1"))).has_value());
    }

    void syncFetchesOnlyForANewPictureId_data()
    {
        QTest::addColumn<QVariant>("announced"); // invalid: no id
        QTest::addColumn<QVariant>("fetched");   // invalid: fetch gives none
        QTest::addColumn<bool>("fetchFails");
        QTest::addColumn<int>("fetches");
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<QString>("storedId");
        // Each row starts from the stored bytes "old" with id "a1"; a fetch is expected just for
        // an announced id that is neither missing, empty nor equal to "a1".
        QTest::newRow("no id") << QVariant() << QVariant(QByteArray("new")) << false << 0 << QByteArray("old") << "a1";
        QTest::newRow("empty id") << QVariant(QString("")) << QVariant(QByteArray("new")) << false << 0 << QByteArray("old") << "a1";
        QTest::newRow("same id") << QVariant(QString("a1")) << QVariant(QByteArray("new")) << false << 0 << QByteArray("old") << "a1";
        QTest::newRow("new id") << QVariant(QString("a2")) << QVariant(QByteArray("new")) << false << 1 << QByteArray("new") << "a2";
        QTest::newRow("fetch gives none") << QVariant(QString("a2")) << QVariant() << false << 1 << QByteArray("old") << "a1";
        // A variant holding an empty byte array is still valid, so the fetch returns empty bytes
        // here, whereas the row above returns no value. Both must leave the old picture.
        QTest::newRow("fetch gives empty") << QVariant(QString("a2")) << QVariant(QByteArray()) << false << 1 << QByteArray("old") << "a1";
        // The fetch throws before its bytes matter. sync() must swallow this and give back the
        // stored picture.
        QTest::newRow("fetch fails") << QVariant(QString("a2")) << QVariant() << true << 1 << QByteArray("old") << "a1";
    }
    void syncFetchesOnlyForANewPictureId()
    {
        QFETCH(QVariant, announced);
        QFETCH(QVariant, fetched);
        QFETCH(bool, fetchFails);
        QFETCH(int, fetches);
        QFETCH(QByteArray, shown);
        QFETCH(QString, storedId);
        DbTestEnv env;
        const AvatarStore store = AvatarStore::forEnsemble(env.databases(), QStringLiteral("e1"));
        await(store.put(AvatarOwner::member, QStringLiteral("m1"), "old", QStringLiteral("a1")));
        FetchLog log;
        // Keeps "no id" apart from "empty id": an invalid variant becomes nullopt, a variant with
        // an empty string becomes an optional that holds it.
        const std::optional<QString> id = announced.isValid() ? std::optional<QString>(announced.toString()) : std::nullopt;
        const std::optional<QByteArray> give = fetched.isValid() ? std::optional<QByteArray>(fetched.toByteArray()) : std::nullopt;
        const auto result = await(store.sync(AvatarOwner::member, QStringLiteral("m1"), id, fetchGiving(&log, give, fetchFails)));
        QCOMPARE(log.calls, fetches);
        QCOMPARE(result.value(), shown);
        // The id moves on together with the bytes. After a fetch that gave nothing it is still
        // "a1", so a later sync with "a2" sees a new id and fetches again.
        QCOMPARE(await(store.avatarId(AvatarOwner::member, QStringLiteral("m1"))).value(), storedId);
        // forEnsemble() keeps its pictures in the ensemble's own file, named after the id, and not
        // in the application's.
        QVERIFY(QFileInfo::exists(env.path(QStringLiteral("ensemble_e1.db"))));
    }

    void syncWithoutStoredPictureFetchesIt()
    {
        DbTestEnv env;
        const AvatarStore store = AvatarStore::forApp(env.databases());
        FetchLog log;
        // With nothing stored for "e9" there is no id to match, so "x" counts as new.
        QCOMPARE(await(store.sync(AvatarOwner::ensemble, QStringLiteral("e9"), QStringLiteral("x"), fetchGiving(&log, QByteArray("pic"))))
                     .value(),
                 QByteArray("pic"));
        // The fetched picture must also have been written, not just handed back.
        QCOMPARE(await(store.bytes(AvatarOwner::ensemble, QStringLiteral("e9"))).value(), QByteArray("pic"));
    }

    void readsFailSoftlyWhenTheFileCannotBeOpened()
    {
        DbTestEnv env;
        // Set before the store first opens the file, so every call below meets a database that
        // can't be opened.
        env.setPassphrase(QStringLiteral("bad passphrase"));
        const AvatarStore store = AvatarStore::forApp(env.databases());
        QVERIFY(!await(store.bytes(AvatarOwner::user)).has_value());
        QVERIFY(!await(store.avatarId(AvatarOwner::user)).has_value());
        await(store.remove(AvatarOwner::user));
        // Reads answer "none" and removal ends quietly, but a failed write must reach the caller,
        // who would otherwise take the picture for stored.
        QVERIFY(!failureText(store.put(AvatarOwner::user, {}, "x")).isEmpty());
    }

    void pickedPicturesAreCappedAt512_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("expected"); // invalid: bytes unchanged
        QTest::newRow("small stays as it is") << QSize(400, 300) << QSize();
        // The limit is inclusive: a longest side of exactly 512 leaves the file's bytes untouched.
        QTest::newRow("exactly 512") << QSize(512, 100) << QSize();
        QTest::newRow("tall") << QSize(1024, 2048) << QSize(256, 512);
        QTest::newRow("square") << QSize(2000, 2000) << QSize(512, 512);
        // The longer side becomes 512 and the other follows in proportion: 600 × 512 / 1500 =
        // 204.8, rounded to 205. The tall row shrinks by four, from 1024 × 2048 to 256 × 512.
        QTest::newRow("wide") << QSize(1500, 600) << QSize(512, 205);
    }
    void pickedPicturesAreCappedAt512()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, expected);
        QTemporaryDir dir;
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = dir.filePath(QStringLiteral("pic.jpg"));
        QVERIFY(image.save(path, "JPEG"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Read back from the file, because the encoder decides the bytes and an unchanged picture
        // must match them exactly.
        const QByteArray original = f.readAll();

        const QByteArray out = await(avatar_store::readAvatarFile(path));
        // A default QSize is invalid, which marks the rows where no scaling may happen.
        if (!expected.isValid()) {
            QCOMPARE(out, original);
            return;
        }
        // The source is a JPEG, so the PNG signature shows that a scaled picture was encoded anew.
        QVERIFY(out.startsWith("\x89PNG"));
        QCOMPARE(QImage::fromData(out).size(), expected);
    }

    void unreadablePicturesFail()
    {
        QTemporaryDir dir;
        // Two separate failures are covered: a path with no file, and below it a file that opens
        // but holds no picture.
        QVERIFY(!failureText(avatar_store::readAvatarFile(dir.filePath(QStringLiteral("missing.png")))).isEmpty());
        const QString junk = dir.filePath(QStringLiteral("junk.png"));
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture at all");
        // Closing flushes the text to the disk, so the reader meets the junk and not an empty
        // file.
        f.close();
        QVERIFY(!failureText(avatar_store::readAvatarFile(junk)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAvatarStore)
#include "tst_avatar_store.moc"
