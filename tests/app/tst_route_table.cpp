// Every location resolves to its route name, parameters and page properties.
#include "app/route_table.h"
#include "app/router.h"
#include "core/exceptions/app_exception.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestRouteTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void locationsResolve_data();
    void locationsResolve();
    void namedLocationsRoundTrip_data();
    void namedLocationsRoundTrip();
    void everyRouteHasItsPageFile();
    void everyLocationQmlBuildsNamesARoute();
    void pushCompletesWithThePoppedResult();
    void goCompletesPendingPushesWithNoResult();
    void aReplacedPageAnswersThePushOfTheOldOne();
    void aRouterThatGoesEndsItsPendingPushesWithAnError();
    void pagesOfTheirOwnStackOnTheRouteBelow_data();
    void pagesOfTheirOwnStackOnTheRouteBelow();
    void theLastPageIsNeverPopped_data();
    void theLastPageIsNeverPopped();
};

void TestRouteTable::locationsResolve_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("pathParams");
    QTest::addColumn<QVariantMap>("pageProperties");
    QTest::addColumn<QString>("pageFile");

    const QVariantMap none;
    QTest::newRow("home") << u"/"_s << u"home"_s << none << QVariantMap{{"setlist", QVariant()}}
                          << u"HomePage.qml"_s;
    QTest::newRow("home with setlist") << u"/?setlist=12"_s << u"home"_s << none
                                       << QVariantMap{{"setlist", 12}} << u"HomePage.qml"_s;
    QTest::newRow("home with a non-number setlist")
        << u"/?setlist=x"_s << u"home"_s << none << QVariantMap{{"setlist", QVariant()}} << u"HomePage.qml"_s;
    QTest::newRow("home with a half number setlist")
        << u"/?setlist=12x"_s << u"home"_s << none << QVariantMap{{"setlist", QVariant()}} << u"HomePage.qml"_s;
    QTest::newRow("empty location is home") << u""_s << u"home"_s << none << QVariantMap{{"setlist", QVariant()}}
                                            << u"HomePage.qml"_s;
    QTest::newRow("library") << u"/library"_s << u"library"_s << none << none << u"LibraryPage.qml"_s;
    QTest::newRow("setlists") << u"/setlists"_s << u"setlists"_s << none << none << u"SetlistsPage.qml"_s;
    QTest::newRow("setlist edit") << u"/setlists/7/edit"_s << u"setlist-edit"_s << QVariantMap{{"id", "7"}}
                                  << QVariantMap{{"setlistId", 7}} << u"SetlistEditorPage.qml"_s;
    QTest::newRow("setlist edit with a non-number id")
        << u"/setlists/abc/edit"_s << u"setlist-edit"_s << QVariantMap{{"id", "abc"}} << none
        << u"InvalidSetlistIdPage.qml"_s;
    QTest::newRow("settings") << u"/settings"_s << u"settings"_s << none << none << u"SettingsPage.qml"_s;
    QTest::newRow("advanced settings") << u"/settings/advanced"_s << u"settings-advanced"_s << none << none
                                       << u"AdvancedSettingsPage.qml"_s;
    QTest::newRow("account") << u"/account"_s << u"account"_s << none << none << u"AccountCenterPage.qml"_s;
    QTest::newRow("register") << u"/register"_s << u"register"_s << none << none << u"RegisterPage.qml"_s;
    QTest::newRow("signin") << u"/signin"_s << u"signin"_s << none << none << u"SignInPage.qml"_s;
    QTest::newRow("verify") << u"/verify"_s << u"verify"_s << none << none << u"VerifyEmailPage.qml"_s;
    QTest::newRow("forgot password") << u"/forgot-password"_s << u"forgot-password"_s << none << none
                                     << u"ForgotPasswordPage.qml"_s;
    QTest::newRow("ensemble create is not an id") << u"/ensembles/create"_s << u"ensemble-create"_s << none
                                                  << none << u"EnsembleCreatePage.qml"_s;
    const QVariantMap e1{{"id", "e1"}};
    const QVariantMap e1Page{{"ensembleId", "e1"}};
    QTest::newRow("parts") << u"/ensembles/e1/parts"_s << u"ensemble-parts"_s << e1 << e1Page
                           << u"ManagePartsPage.qml"_s;
    QTest::newRow("titles") << u"/ensembles/e1/titles"_s << u"ensemble-titles"_s << e1 << e1Page
                            << u"ManageTitlesPage.qml"_s;
    QTest::newRow("title detail") << u"/ensembles/e1/titles/t9"_s << u"ensemble-title-detail"_s
                                  << QVariantMap{{"id", "e1"}, {"titleId", "t9"}}
                                  << QVariantMap{{"ensembleId", "e1"}, {"titleId", "t9"}}
                                  << u"TitleDetailPage.qml"_s;
    QTest::newRow("ensemble library") << u"/ensembles/e1/library"_s << u"ensemble-library"_s << e1 << e1Page
                                      << u"EnsembleLibraryPage.qml"_s;
    QTest::newRow("members") << u"/ensembles/e1/members"_s << u"ensemble-members"_s << e1 << e1Page
                             << u"ManageMembersPage.qml"_s;
    QTest::newRow("sync") << u"/ensembles/e1/sync"_s << u"ensemble-sync"_s << e1 << e1Page
                          << u"EnsembleSyncPage.qml"_s;
    QTest::newRow("plan") << u"/ensembles/e1/plan"_s << u"ensemble-plan"_s << e1 << e1Page
                          << u"EnsemblePlanPage.qml"_s;
    QTest::newRow("ensemble setlists") << u"/ensembles/e1/setlists"_s << u"ensemble-setlists"_s << e1 << e1Page
                                       << u"EnsembleSetlistsPage.qml"_s;
    QTest::newRow("ensemble setlist editor")
        << u"/ensembles/e1/setlists/s3"_s << u"ensemble-setlist-editor"_s
        << QVariantMap{{"id", "e1"}, {"setlistId", "s3"}} << QVariantMap{{"ensembleId", "e1"}, {"setlistId", "s3"}}
        << u"EnsembleSetlistEditorPage.qml"_s;
    QTest::newRow("percent-encoded id is decoded")
        << u"/ensembles/a%2Fb/sync"_s << u"ensemble-sync"_s << QVariantMap{{"id", "a/b"}}
        << QVariantMap{{"ensembleId", "a/b"}} << u"EnsembleSyncPage.qml"_s;
    QTest::newRow("unknown") << u"/nowhere"_s << QString() << none << QVariantMap{{"location", "/nowhere"}}
                             << u"NotFoundPage.qml"_s;
    QTest::newRow("missing parameter") << u"/ensembles//sync"_s << QString() << none
                                       << QVariantMap{{"location", "/ensembles//sync"}} << u"NotFoundPage.qml"_s;
    QTest::newRow("extra segment") << u"/library/x"_s << QString() << none
                                   << QVariantMap{{"location", "/library/x"}} << u"NotFoundPage.qml"_s;
    QTest::newRow("no leading slash") << u"library"_s << QString() << none << QVariantMap{{"location", "library"}}
                                      << u"NotFoundPage.qml"_s;
}

void TestRouteTable::locationsResolve()
{
    QFETCH(QString, location);
    QFETCH(QString, name);
    QFETCH(QVariantMap, pathParams);
    QFETCH(QVariantMap, pageProperties);
    QFETCH(QString, pageFile);

    const RouteMatch m = matchRoute(location);

    QCOMPARE(m.name, name);
    QCOMPARE(m.found, !name.isEmpty());
    QCOMPARE(m.pathParams, pathParams);
    QCOMPARE(m.pageProperties.keys(), pageProperties.keys());
    for (auto it = pageProperties.cbegin(); it != pageProperties.cend(); ++it) {
        const QVariant actual = m.pageProperties.value(it.key());
        if (!it.value().isValid())
            QVERIFY2(!actual.isValid(), qPrintable(it.key()));
        else
            QCOMPARE(actual.toString(), it.value().toString());
    }
    QCOMPARE(m.page.fileName(), pageFile);
}

void TestRouteTable::namedLocationsRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QString>("location");

    QTest::newRow("plain") << u"library"_s << QVariantMap() << u"/library"_s;
    QTest::newRow("two params") << u"ensemble-title-detail"_s << QVariantMap{{"id", "e 1"}, {"titleId", "t/2"}}
                                << u"/ensembles/e%201/titles/t%2F2"_s;
    QTest::newRow("missing param") << u"ensemble-sync"_s << QVariantMap() << QString();
    QTest::newRow("unknown name") << u"nope"_s << QVariantMap() << QString();
}

void TestRouteTable::namedLocationsRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(QVariantMap, params);
    QFETCH(QString, location);

    QCOMPARE(routeLocation(name, params), location);
    if (!location.isEmpty()) {
        const RouteMatch m = matchRoute(location);
        QCOMPARE(m.name, name);
        QCOMPARE(m.pathParams, params);
    }
}

void TestRouteTable::everyRouteHasItsPageFile()
{
    for (const RouteDefinition &route : routeTable()) {
        const QString file = u":/qt/qml/Tambrel/"_s + route.pageFile;
        QVERIFY2(QFile::exists(file), qPrintable(file));
    }
    QCOMPARE(routeTable().size(), 22);
}

// Pages build their locations by name (Router.path): each name and each
// parameter they hand over is one the table knows, so that no button leads
// to the "not found" page.
void TestRouteTable::everyLocationQmlBuildsNamesARoute()
{
    const QRegularExpression call(uR"re(Router\.path\("([^"]+)"(?:\s*,\s*\{([^}]*)\})?)re"_s);
    const QRegularExpression key(uR"((\w+)\s*:)"_s);
    int calls = 0;
    QDirIterator files(u":/qt/qml/Tambrel"_s, {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = call.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            QVariantMap params;
            for (auto k = key.globalMatch(m.captured(2)); k.hasNext();)
                params.insert(k.next().captured(1), u"x"_s);
            QVERIFY2(!routeLocation(m.captured(1), params).isEmpty(),
                     qPrintable(path + u": "_s + m.captured(0)));
            ++calls;
        }
    }
    // The scan found the pages' calls at all.
    QVERIFY(calls > 0);
}

namespace {
QCoro::Task<> pushAndStore(Router *router, QString location, QVariant *out, bool *done)
{
    *out = co_await router->pushForResult(location);
    *done = true;
}

QCoro::Task<> pushAndCatch(Router *router, QString location, QString *error)
{
    try {
        co_await router->pushForResult(location);
        *error = u"no error"_s;
    } catch (const StateError &e) {
        *error = e.message();
    }
}
} // namespace

void TestRouteTable::pagesOfTheirOwnStackOnTheRouteBelow_data()
{
    QTest::addColumn<QString>("pageFile");
    QTest::addColumn<bool>("taken");
    QTest::newRow("own page") << u"features/setlists/views/SetlistRunningOrderPage.qml"_s << true;
    QTest::newRow("absolute") << u"/etc/evil.qml"_s << false;
    QTest::newRow("other scheme") << u"file:///tmp/evil.qml"_s << false;
    QTest::newRow("out of the module") << u"features/../../evil.qml"_s << false;
    QTest::newRow("not qml") << u"features/setlists/views/notes.txt"_s << false;
}

void TestRouteTable::pagesOfTheirOwnStackOnTheRouteBelow()
{
    QFETCH(QString, pageFile);
    QFETCH(bool, taken);
    Router own(nullptr);
    Router *router = &own;
    router->go(u"/setlists"_s);
    QCOMPARE(router->pushPage(u"setlist-running-order"_s, pageFile, {{u"setlistId"_s, 3}}), taken);
    QCOMPARE(router->depth(), taken ? 2 : 1);
    QCOMPARE(router->location(), u"/setlists"_s);
    if (!taken)
        return;
    const QVariantMap top = router->entries().last().toMap();
    QCOMPARE(top.value(u"name"_s).toString(), u"setlist-running-order"_s);
    QCOMPARE(top.value(u"page"_s).toUrl(), QUrl(u"qrc:/qt/qml/Tambrel/"_s + pageFile));
    QCOMPARE(top.value(u"properties"_s).toMap().value(u"setlistId"_s).toInt(), 3);
    QVERIFY(router->pop());
    QCOMPARE(router->currentName(), u"setlists"_s);
}

void TestRouteTable::pushCompletesWithThePoppedResult()
{
    Router own(nullptr);
    Router *router = &own;
    router->go(u"/library"_s);
    QVariant result;
    bool done = false;

    pushAndStore(router, u"/ensembles/create"_s, &result, &done);
    QCOMPARE(router->depth(), 2);
    QCOMPARE(router->currentName(), u"ensemble-create"_s);
    QVERIFY(!done);

    QVERIFY(router->pop(u"created"_s));
    QTRY_VERIFY(done);
    QCOMPARE(result.toString(), u"created"_s);
    QCOMPARE(router->location(), u"/library"_s);
    QVERIFY2(!router->pop(), "the last page is never popped");
}

void TestRouteTable::goCompletesPendingPushesWithNoResult()
{
    Router own(nullptr);
    Router *router = &own;
    router->go(u"/"_s);
    QVariant result = u"untouched"_s;
    bool done = false;
    pushAndStore(router, u"/settings"_s, &result, &done);

    router->go(u"/setlists"_s);

    QTRY_VERIFY(done);
    QVERIFY(!result.isValid());
    QCOMPARE(router->depth(), 1);
    QCOMPARE(router->currentName(), u"setlists"_s);
}

void TestRouteTable::aReplacedPageAnswersThePushOfTheOldOne()
{
    Router own(nullptr);
    Router *router = &own;
    router->go(u"/library"_s);
    QVariant result;
    bool done = false;
    pushAndStore(router, u"/signin"_s, &result, &done);

    router->replace(u"/register"_s);
    QCOMPARE(router->depth(), 2);
    QCOMPARE(router->location(), u"/register"_s);
    QCOMPARE(router->entries().last().toMap().value(u"name"_s).toString(), u"register"_s);
    QVERIFY(!done);

    // Leaving the new page returns where the old one would have.
    QVERIFY(router->pop(u"left"_s));
    QTRY_VERIFY(done);
    QCOMPARE(result.toString(), u"left"_s);
    QCOMPARE(router->location(), u"/library"_s);
}

void TestRouteTable::aRouterThatGoesEndsItsPendingPushesWithAnError()
{
    auto router = std::make_unique<Router>(nullptr);
    QString below, top;
    pushAndCatch(router.get(), u"/settings"_s, &below);
    pushAndCatch(router.get(), u"/settings/advanced"_s, &top);
    QCOMPARE(router->depth(), 3);
    QVERIFY(below.isEmpty() && top.isEmpty());

    // Left waiting, each would keep its coroutine (and what it holds) forever.
    router.reset();
    QTRY_COMPARE(below, u"the router is gone"_s);
    QTRY_COMPARE(top, u"the router is gone"_s);
}

void TestRouteTable::theLastPageIsNeverPopped_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("stacked"); // a page was pushed and popped before
    QTest::newRow("home") << u"/"_s << false;
    QTest::newRow("a page reached directly") << u"/library"_s << false;
    QTest::newRow("the page below a popped one") << u"/library"_s << true;
}

void TestRouteTable::theLastPageIsNeverPopped()
{
    QFETCH(QString, location);
    QFETCH(bool, stacked);
    Router own(nullptr);
    Router *router = &own;
    router->go(location);
    QVariant result;
    bool done = false;
    if (stacked) {
        pushAndStore(router, u"/ensembles/create"_s, &result, &done);
        QCOMPARE(router->depth(), 2);
        QVERIFY(router->pop());
        QTRY_VERIFY(done);
    }
    const QVariantList before = router->entries();
    QSignalSpy popped(router, &Router::popped);
    QSignalSpy moved(router, &Router::locationChanged);

    QVERIFY2(!router->pop(u"x"_s), "the last page was popped");
    QVERIFY(!router->pop());

    QCOMPARE(router->depth(), 1);
    QCOMPARE(router->entries(), before);
    QCOMPARE(router->location(), location);
    QCOMPARE(popped.count(), 0);
    QCOMPARE(moved.count(), 0);
}

QTEST_GUILESS_MAIN(TestRouteTable)
#include "tst_route_table.moc"
