// The round server pictures on real QML over the real picture store of the
// personal database and the fake ensemble server: fetched only when the
// server's picture id differs from the stored one, the stored picture kept
// when the server fails, a resize that loads nothing, an outdated load that
// never replaces a newer picture, and the one picture rule of every place
// that shows an ensemble.
#include "core/storage/avatar_store.h"
#include "core/widgets/avatar_image.h"
#include "data/account/repositories/account_holder.h"
#include "data/account/repositories/account_repository.h"
#include "features/account/widgets/cached_avatar.h"
#include "support/api_test_env.h"
#include "support/local_http_server.h"
#include "support/qml_window.h"
#include "support/quick_items.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testsupport::await;

namespace {
QByteArray png(QColor colour)
{
    QImage image(600, 300, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

class TestAvatarViews : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::ApiTestEnv> api;
    std::unique_ptr<testsupport::DbTestEnv> db;
    // The account as the composition root holds it; every window's root is handed it.
    std::unique_ptr<AccountHolder> accounts;
    std::unique_ptr<QmlWindow> w;
    QString ensemble, path;
    const QByteArray red = png(Qt::red), blue = png(Qt::blue);

    void setServerPicture(const QByteArray &bytes)
    {
        api->server.state().ensemble(ensemble)->avatarId = api->server.addAvatar(bytes);
    }
    QString serverPictureId() { return api->server.state().ensemble(ensemble)->avatarId; }
    int fetches() const { return api->server.count("GET", path); }
    void show(const QString &avatarId)
    {
        w = std::make_unique<QmlWindow>(u"EnsembleServerAvatar { objectName: \"avatar\"; circleRadius: 20; "
                                        "ensembleId: \""_s + ensemble + u"\"; avatarId: \""_s + avatarId + u"\" }"_s,
                                        QSize(200, 200), AppServices::Options{
                                            .secureStore = api->store, .databases = db->databases(), .account = accounts->current()});
        QVERIFY2(w->ok(), qPrintable(w->errors()));
        QTRY_VERIFY(!loader()->property("loading").toBool());
    }
    QObject *loader() const { return w->find<QQuickItem>(u"avatar"_s)->findChild<CachedAvatarLoader *>(); }
    QByteArray shown() const { return loader()->property("bytes").toByteArray(); }
    bool iconShown() const { return w->find<QQuickItem>(u"avatarIcon"_s)->isVisible(); }

private Q_SLOTS:
    void initTestCase()
    {
        api = std::make_unique<testsupport::ApiTestEnv>();
        db = std::make_unique<testsupport::DbTestEnv>();
        accounts = std::make_unique<AccountHolder>(AccountOptions{
            .store = api->storage,
            .databases = db->databases(),
            .endpoint = ApiEndpoint{api->server.baseUrl(), TestTls::shared().clientConfiguration()},
            .limits = {3s, 3s, 5s, 5s}});
        const QString ann = api->server.addUser(u"ann@x.org"_s, u"pw"_s, u"Ann"_s);
        ensemble = api->server.addEnsemble(u"Brass"_s, ann);
        path = u"/ensembles/"_s + ensemble + u"/avatar"_s;
        AccountRepository *repo = await(accounts->repository());
        const fake::Session session = api->server.signIn(ann);
        await(repo->tokenStore()->save(session.accessToken, session.refreshToken));
    }
    void cleanupTestCase()
    {
        accounts.reset();
        db.reset();
        api.reset();
    }
    void init()
    {
        await(AvatarStore::forApp(db->databases()).remove(AvatarOwner::ensemble, ensemble));
        api->server.clearFaults();
        api->server.clearRequests();
    }
    void cleanup() { w.reset(); }

    void fetchesOnlyWhenThePictureIdDiffers()
    {
        setServerPicture(red);
        show(serverPictureId());
        QCOMPARE(shown(), red);
        QVERIFY(!iconShown());
        QCOMPARE(fetches(), 1);
        // Decoded no wider than a round picture ever needs.
        QCOMPARE(AvatarImage::decode(shown()).width(), AvatarImage::kDecodeWidth);

        // Another view of the same picture (a restart, say) takes the stored one.
        show(serverPictureId());
        QCOMPARE(shown(), red);
        QCOMPARE(fetches(), 1);

        setServerPicture(blue);
        w->find<QQuickItem>(u"avatar"_s)->setProperty("avatarId", serverPictureId());
        QTRY_COMPARE(shown(), blue);
        QCOMPARE(fetches(), 2);
        QCOMPARE(await(AvatarStore::forApp(db->databases()).bytes(AvatarOwner::ensemble, ensemble)), std::optional(blue));
    }

    void withoutPictureIdShowsWhatIsStoredAndNeverAsks_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("a stored picture") << true;
        QTest::newRow("nothing stored") << false;
    }
    void withoutPictureIdShowsWhatIsStoredAndNeverAsks()
    {
        QFETCH(bool, stored);
        setServerPicture(blue);
        if (stored)
            await(AvatarStore::forApp(db->databases()).put(AvatarOwner::ensemble, ensemble, red, u"old"_s));
        show(QString());
        QCOMPARE(shown(), stored ? red : QByteArray());
        QCOMPARE(iconShown(), !stored);
        QCOMPARE(fetches(), 0);
    }

    void aFailingServerLeavesTheStoredPicture_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("a stored picture") << true;
        QTest::newRow("nothing stored") << false;
    }
    void aFailingServerLeavesTheStoredPicture()
    {
        QFETCH(bool, stored);
        if (stored)
            await(AvatarStore::forApp(db->databases()).put(AvatarOwner::ensemble, ensemble, red, u"old"_s));
        setServerPicture(blue);
        api->server.inject("GET", path, fake::Fault{.drop = true});
        show(serverPictureId());
        // Asked (the client tries a dropped connection again), and failed.
        QVERIFY(fetches() > 0);
        QCOMPARE(shown(), stored ? red : QByteArray());
        QCOMPARE(iconShown(), !stored);
    }

    void resizingLoadsNothing()
    {
        setServerPicture(red);
        show(serverPictureId());
        QQuickItem *avatar = w->find<QQuickItem>(u"avatar"_s);
        avatar->setProperty("circleRadius", 32);
        QCOMPARE(avatar->width(), 64.0);
        QVERIFY(!loader()->property("loading").toBool());
        QCOMPARE(shown(), red);
        QCOMPARE(fetches(), 1);
    }

    // The rule of the drawer header, the switcher, the banner, the hub and the
    // edit sheet: a picture id gives the server picture; without one, an
    // "http" address is loaded from the network and a local path is used when
    // the file exists; anything else shows the groups icon.
    void anEnsemblePictureFollowsOneRule_data()
    {
        QTest::addColumn<bool>("withPictureId");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shows");
        QTest::newRow("a picture id wins over an address") << true << u"http"_s << u"server"_s;
        QTest::newRow("an http address") << false << u"http"_s << u"network"_s;
        QTest::newRow("a local file") << false << u"file"_s << u"file"_s;
        QTest::newRow("a missing local file") << false << u"missing"_s << u"icon"_s;
        QTest::newRow("no address") << false << QString() << u"icon"_s;
    }
    void anEnsemblePictureFollowsOneRule()
    {
        QFETCH(bool, withPictureId);
        QFETCH(QString, address);
        QFETCH(QString, shows);
        LocalHttpServer pictures;
        QVERIFY(pictures.start());
        pictures.route("/band.png", {200, blue, "image/png"});
        QTemporaryDir dir;
        const QString file = dir.filePath(u"band.png"_s);
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(blue);
        }
        const QString url = address == u"http"_s      ? pictures.url(u"/band.png"_s).toString()
                            : address == u"file"_s    ? file
                            : address == u"missing"_s ? dir.filePath(u"gone.png"_s)
                                                      : QString();
        setServerPicture(red);
        const QString avatarId = withPictureId ? serverPictureId() : QString();
        w = std::make_unique<QmlWindow>(u"EnsemblePicture { objectName: \"picture\"; circleRadius: 20; "
                                        "ensemble: ({ id: \""_s + ensemble + u"\", avatarId: \""_s + avatarId +
                                            u"\", avatarUrl: \""_s + url + u"\" }) }"_s,
                                        QSize(200, 200), AppServices::Options{
                                            .secureStore = api->store, .databases = db->databases(), .account = accounts->current()});
        QVERIFY2(w->ok(), qPrintable(w->errors()));
        auto *picture = w->find<QQuickItem>(u"avatarPicture"_s);
        auto *icon = w->find<QQuickItem>(u"avatarIcon"_s);
        QVERIFY(picture && icon);
        if (shows == u"icon"_s) {
            QVERIFY(icon->isVisible());
            QVERIFY(!picture->property("hasImage").toBool());
        } else {
            QTRY_VERIFY(picture->property("hasImage").toBool());
            QVERIFY(!icon->isVisible());
        }
        QCOMPARE(w->find<QQuickItem>(u"ensembleServerAvatar"_s) != nullptr, shows == u"server"_s);
        if (shows == u"server"_s)
            QTRY_COMPARE(picture->property("bytes").toByteArray(), red);
        // The network is asked only for an http address without a picture id.
        QCOMPARE(pictures.requests().size(), shows == u"network"_s ? 1 : 0);
    }

    void anOutdatedLoadNeverReplacesTheNewerPicture()
    {
        // The newer id's picture is stored already; the older id's fetch is
        // held at the server and answers only after the newer one is shown.
        setServerPicture(red);
        const QString older = serverPictureId();
        await(AvatarStore::forApp(db->databases()).put(AvatarOwner::ensemble, ensemble, blue, u"newer"_s));
        api->server.hold("GET", path);
        w = std::make_unique<QmlWindow>(u"EnsembleServerAvatar { objectName: \"avatar\"; circleRadius: 20; "
                                        "ensembleId: \""_s + ensemble + u"\"; avatarId: \""_s + older + u"\" }"_s,
                                        QSize(200, 200), AppServices::Options{
                                            .secureStore = api->store, .databases = db->databases(), .account = accounts->current()});
        QVERIFY2(w->ok(), qPrintable(w->errors()));
        QTRY_COMPARE(api->server.heldCount(), 1);
        w->find<QQuickItem>(u"avatar"_s)->setProperty("avatarId", u"newer"_s);
        QTRY_COMPARE(shown(), blue);
        QVERIFY(loader()->property("loading").toBool() == false);
        api->server.release();
        // The held fetch completes and stores its picture, but is not shown.
        QTRY_COMPARE(await(AvatarStore::forApp(db->databases()).avatarId(AvatarOwner::ensemble, ensemble)), std::optional(older));
        QCOMPARE(shown(), blue);
    }
};

QTEST_MAIN(TestAvatarViews)
#include "tst_avatar_views.moc"
