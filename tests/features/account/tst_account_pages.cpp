// The account pages (sign-in, registration, e-mail verification, password
// reset) and the account deletion dialog on real QML inside the real account
// scope and router, driven by real mouse and key events against the fake
// ensemble server: the whole flows, every form check, one request per
// press, results dropped once their page has gone, and notices that outlive
// a context switch.
#include "app/router.h"
#include "core/platform/screen_awake.h"
#include "core/widgets/notice_center.h"
#include "data/account/repositories/account_holder.h"
#include "data/account/repositories/account_repository.h"
#include "features/account/models/account_flags.h"
#include "features/account/viewmodels/account_view_model.h"
#include "support/api_test_env.h"
#include "support/fake_file_picker.h"
#include "support/scope_window.h"
#include "support/run_queued.h"

#include <QQmlComponent>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testsupport::await;

// Expands with the bare name `w`, so it only works where `w` is the window under test, as in the
// methods of the class below. The steps that need an item found even when hidden, or pressed while
// disabled, go to `w` directly instead.
#define CLICK(name) CLICK_SHOWN(w, name)

namespace {
// The home page a sign-in may land on holds the screen awake; the session
// bus is none of these tests' business.
struct NoScreenSaver : ScreenSaverBackend {
    // Drops the request, so no page that asks to keep the screen awake reaches a real backend.
    void setHeld(bool) override {}
};
} // namespace

// One server, one set of services and one window serve all the tests; `init` gives the server
// fresh data and `cleanup` brings the client back to a signed-out library page. Qt Test runs that
// pair around each data row too, so rows don't see each other's requests, notices or accounts. A
// test opens a page with `open`, fills it with `type`, presses with `CLICK`, then checks three
// sides: what the page shows, what the repository holds and what the server received.
class TestAccountPages : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::DbTestEnv> db;
    // Must be running before the services are built, since they take its base URL, and must go
    // after them.
    std::unique_ptr<FakeEnsembleServer> server;
    // The pages' picker answers from the test.
    FakeFilePicker picker;
    // Built once the server runs: its account talks to that server.
    std::unique_ptr<AppServices> services;
    // The window with the real QML. Items are looked up by object name on each use, as pages and
    // whole scopes are replaced during a test.
    std::unique_ptr<testsupport::ScopeWindow> w;
    // Fetched once from the services' account holder and never deleted here; it is used only while
    // `services` stands.
    AccountRepository *repo = nullptr;
    // Lets a test sign in, sign out or begin a registration without going through a page.
    std::unique_ptr<AccountViewModel> account;
    // Each non-empty notice that became current since `init`, in order. Comparing the whole list
    // therefore also catches a notice too many.
    QStringList notices;
    // Ids of the user and the ensemble that `init` creates anew for each test; Ann is that
    // ensemble's only member until a test adds another.
    QString ann, annEnsemble;

    Router *router() const { return services->router(); }

    // Opens `location` as the only page (or on top of the library) and waits
    // until it stands still with its form shown.
    void open(const QString &location, bool onTop = false)
    {
        // The library goes in first so that the page has something to return to: depth 1 for the
        // library, then 2 with the page on it. Tests about going back need this, while the other
        // branch leaves the page alone at depth 1.
        if (onTop) {
            router()->go(u"/library"_s);
            settle(1);
            router()->push(location);
            settle(2);
        } else {
            router()->go(location);
            settle(1);
        }
        // A failed QTRY or QCOMPARE returns only from the function it stands in. A helper such as
        // this one records the failure, and the calling test then runs on.
        QTRY_VERIFY(w->shown(u"accountForm"_s));
    }
    void settle(int depth)
    {
        // The router's depth and the view's are awaited separately, because the view follows the
        // router and may still be in a transition. A press made while it is busy could miss its
        // item or hit the page that is leaving.
        QTRY_COMPARE(router()->depth(), depth);
        auto *view = w->find<QQuickItem>(u"routerView"_s);
        QTRY_VERIFY(view && view->property("depth").toInt() == depth && !view->property("busy").toBool());
    }
    // Types into the field of that name (its text replaced).
    void type(const QString &field, const QString &text)
    {
        // Fields and their error lines share a naming scheme: `signInEmail` stands for
        // `signInEmailInput` and `signInEmailError`. The focus must have arrived before typing,
        // since keys go to the window and not to a given item. The last check demands the text
        // unchanged, so input that a field filters has to be typed with `typeText` instead.
        CLICK(field + u"Input"_s);
        QTRY_VERIFY(w->shown(field + u"Input"_s)->hasActiveFocus());
        w->retype(text);
        QCOMPARE(w->shown(field + u"Input"_s)->property("text").toString(), text);
    }
    QString errorOf(const QString &field) const
    {
        // A line that is not shown and one shown empty both give an empty string, so comparing
        // with an empty string means "no error here".
        QQuickItem *line = w->shown(field + u"Error"_s);
        return line ? line->property("text").toString() : QString();
    }
    bool busyShown(const QString &button) const
    {
        // The spinner is searched below this button only, because the same object name can occur
        // in other buttons. Being present is not enough; it must also be visible.
        QQuickItem *b = w->shown(button);
        QQuickItem *spinner = b ? testsupport::findVisual(b, u"kitButtonBusy"_s) : nullptr;
        return spinner && spinner->isVisible();
    }
    // The body of the last request of that route.
    QJsonObject lastJson(const QByteArray &method, const QString &path) const
    {
        // Walks from the newest request back, so a repeated press is judged by its latest body.
        // Without a match the result is an empty object, whose values read as empty strings.
        const auto &all = server->requests();
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            if (it->method == method && it->path == path)
                return it->json();
        }
        return {};
    }
    // Signs in through the view model, with no sign-in page involved, for tests whose subject
    // starts after that.
    void signInDirectly() { await(account->signIn(u"ann@x.org"_s, u"ann-pass-1"_s)); }
    // The deletion dialog, opened over the current page as the hub opens it.
    QObject *openDeleteDialog()
    {
        // The component belongs to the test object and so outlives the dialog made from it. The
        // dialog is written inline to switch on `destroyOnClose`, which the tests observe through
        // a QPointer turning null.
        auto *component = new QQmlComponent(&w->engine(), this);
        component->setData("import QtQuick\nimport Tambrel\nDeleteAccountDialog { destroyOnClose: true }", {});
        QObject *dialog = component->create();
        // QML errors show up here as a null object; the warning carries the reason into the test
        // log.
        if (!dialog) {
            qWarning() << component->errorString();
            return nullptr;
        }
        // The QObject parent keeps the garbage collector from taking the dialog while it is open.
        // The script ownership set next is needed as well: QML refuses `destroy()` on an object
        // created from C++ unless its ownership is handed over.
        dialog->setParent(w->window());
        // It destroys itself once closed, as a dialog the hub opens does.
        QQmlEngine::setObjectOwnership(dialog, QQmlEngine::JavaScriptOwnership);
        // Having the window as QObject parent does not place the dialog in the scene. The `parent`
        // property does, and it must be set before `open` is invoked.
        dialog->setProperty("parent", QVariant::fromValue(w->window()->contentItem()));
        QMetaObject::invokeMethod(dialog, "open");
        // QTRY_VERIFY contains a plain `return;`, which does not compile in a function that
        // returns a pointer; the lambda gives it a void function to leave. On a timeout the
        // failure is recorded and the dialog is returned all the same.
        [&] { QTRY_VERIFY(w->dialogReady(u"deleteAccountDialog"_s)); }();
        return dialog;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The order matters: databases and server first, then the services that are configured
        // with both, then the window on top of the services. `cleanupTestCase` takes them down the
        // other way round.
        db = std::make_unique<testsupport::DbTestEnv>();
        server = std::make_unique<FakeEnsembleServer>();
        QVERIFY(server->start());
        services = std::make_unique<AppServices>(AppServices::Options{
            .filePicker = &picker,
            .secureStore = std::make_shared<MemorySecureStoreBackend>(),
            .databases = db->databases(),
            .accountOptions = {.endpoint = ApiEndpoint{server->baseUrl(), TestTls::shared().clientConfiguration()},
                               .limits = {3s, 3s, 5s, 5s}}});
        // Replaced before the window exists, so that no page can reach the default backend first.
        services->screenAwake()->setBackend(std::make_unique<NoScreenSaver>());
        w = std::make_unique<testsupport::ScopeWindow>(QSize(1000, 760), services.get());
        // The repository becomes available asynchronously, and the view model is built on it, so
        // this has to be awaited.
        repo = await(services->accountHolder()->repository());
        account = AccountViewModel::of(repo);
        // The location is set before the scope opens, so the first page built is the library,
        // where each test also starts and ends.
        router()->go(u"/library"_s);
        w->openPersonalScope();
        // The signal also reports that the current notice has gone; that empty value is left out,
        // so the list holds only texts that were put up.
        connect(services->noticeCenter(), &NoticeCenter::currentChanged, this, [this] {
            if (!services->noticeCenter()->current().isEmpty())
                notices << services->noticeCenter()->current();
        });
    }
    void cleanupTestCase()
    {
        // The window goes first, as its QML uses the services; the services go before the server
        // and the databases they were given. `repo` must not be used after this.
        w.reset();
        account.reset();
        services.reset();
        server.reset();
        db.reset();
    }
    void init()
    {
        // Faults and data of the previous test go first, then Ann and her ensemble are created.
        // The requests are cleared last on the server's side, so counts in a test start at zero.
        server->clearFaults();
        server->state().users.clear();
        server->state().ensembles.clear();
        ann = server->addUser(u"ann@x.org"_s, u"ann-pass-1"_s, u"Ann"_s);
        annEnsemble = server->addEnsemble(u"Brass"_s, ann);
        server->clearRequests();
        // The centre is cleared before the list, so anything reported up to then is wiped along
        // with it.
        services->noticeCenter()->clear();
        notices.clear();
    }
    void cleanup()
    {
        // Runs after a failed test too, when a request may still be held. It is released before
        // the sign-out, which talks to the same server and is waited for.
        server->release();
        if (repo->isRegistered())
            await(account->signOut());
        // A registration or reset left in progress would leak into the next test:
        // `theCodeFieldKeepsOnlySixDigits` expects the verification page to find none.
        repo->session().leaveFlows();
        services->accountFlags()->setPendingJoinAfterAuth(false);
        // Replaces whatever the test left open, giving depth 1 again before the next `open`.
        router()->go(u"/library"_s);
        settle(1);
    }

    // An e-mail of three blanks gets the same message as an empty one, so the check looks at the
    // trimmed text. Both fields are checked in one press: the first row expects two errors at
    // once.
    void signInChecksItsFieldsBeforeSending_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        QTest::newRow("both empty") << "" << "" << "Enter your email" << "Enter your password";
        QTest::newRow("e-mail of blanks") << "   " << "ann-pass-1" << "Enter your email" << "";
        QTest::newRow("no password") << "ann@x.org" << "" << "" << "Enter your password";
    }
    void signInChecksItsFieldsBeforeSending()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, emailError);
        QFETCH(QString, passwordError);
        open(u"/signin"_s);
        // An empty value means the field is never touched, so the row covers pressing the button
        // on a fresh form.
        if (!email.isEmpty())
            type(u"signInEmail"_s, email);
        if (!password.isEmpty())
            type(u"signInPassword"_s, password);
        CLICK(u"signInSubmit"_s);
        QTRY_COMPARE(errorOf(u"signInEmail"_s), emailError);
        QCOMPARE(errorOf(u"signInPassword"_s), passwordError);
        // The refusal has to come from the page alone, without a request.
        QCOMPARE(server->count("POST", u"/auth/login"_s), 0);
        QVERIFY(!repo->isRegistered());
    }

    // The page does not refuse a password of blanks: three blanks go out trimmed to an empty
    // string, and it is the server that says no. The shown refusal proves that a request was made,
    // so the empty password read afterwards comes from a real body.
    void signInTrimsBothFieldsAndShowsTheServersRefusal()
    {
        open(u"/signin"_s);
        type(u"signInEmail"_s, u"  ann@x.org "_s);
        type(u"signInPassword"_s, u"   "_s);
        CLICK(u"signInSubmit"_s);
        QTRY_COMPARE(w->textOf(u"signInError"_s), u"Wrong e-mail or password"_s);
        QCOMPARE(lastJson("POST", u"/auth/login"_s).value(u"password"_s).toString(), QString());

        // The same page is used again after the refusal; " ann-pass-1 " must arrive as
        // "ann-pass-1" to match the stored password.
        type(u"signInPassword"_s, u" ann-pass-1 "_s);
        CLICK(u"signInSubmit"_s);
        // Opened as the only page: home once signed in.
        QTRY_VERIFY(repo->isRegistered());
        QTRY_COMPARE(router()->location(), u"/"_s);
        QCOMPARE(notices, QStringList{u"Signed in"_s});
        QCOMPARE(lastJson("POST", u"/auth/login"_s).value(u"password"_s).toString(), u"ann-pass-1"_s);
        QCOMPARE(lastJson("POST", u"/auth/login"_s).value(u"email"_s).toString(), u"ann@x.org"_s);
    }

    // The flag for a pending join decides the landing: without it the page below is uncovered,
    // with it the user is taken to the account page.
    void signInReturnsWhereTheUserCameFrom_data()
    {
        QTest::addColumn<bool>("pendingJoin");
        QTest::addColumn<QString>("landing");
        QTest::newRow("back to the page below") << false << u"/library"_s;
        QTest::newRow("to the hub for a join") << true << u"/account"_s;
    }
    void signInReturnsWhereTheUserCameFrom()
    {
        QFETCH(bool, pendingJoin);
        QFETCH(QString, landing);
        // Has to be set before signing in, as the landing is chosen when the sign-in succeeds.
        services->accountFlags()->setPendingJoinAfterAuth(pendingJoin);
        open(u"/signin"_s, true);
        type(u"signInEmail"_s, u"ann@x.org"_s);
        type(u"signInPassword"_s, u"ann-pass-1"_s);
        CLICK(u"signInSubmit"_s);
        QTRY_COMPARE(router()->location(), landing);
        // Depth 1 in both rows: the sign-in page must not remain below the account page, nor on
        // top of the library.
        QCOMPARE(router()->depth(), 1);
        // The sign-in page leaves the flag to the hub, which opens the join
        // sheet by it, once, and clears it.
        if (pendingJoin)
            QTRY_VERIFY(w->dialogReady(u"joinCodeSheet"_s));
        QCOMPARE(services->accountFlags()->pendingJoinAfterAuth(), false);
    }

    // The held request keeps the sign-in in progress for as long as the test needs, so the busy
    // state is checked without racing the answer.
    void aSecondPressWhileSigningInSendsNothing()
    {
        open(u"/signin"_s);
        type(u"signInEmail"_s, u"ann@x.org"_s);
        type(u"signInPassword"_s, u"ann-pass-1"_s);
        server->hold("POST", u"/auth/login"_s);
        CLICK(u"signInSubmit"_s);
        QTRY_COMPARE(server->heldCount(), 1);
        QVERIFY(busyShown(u"signInSubmit"_s));
        QVERIFY(!w->shown(u"signInSubmit"_s)->isEnabled());
        // Pressed with the mouse at the place of the disabled button, as an impatient user would.
        w->click(w->shown(u"signInSubmit"_s));
        // The fields stay editable meanwhile.
        type(u"signInEmail"_s, u"ann@x.org"_s);
        server->release();
        QTRY_VERIFY(repo->isRegistered());
        QTRY_COMPARE(router()->location(), u"/"_s);
        // Counted after the sign-in is complete, so a second request from the extra press would
        // show up here.
        QCOMPARE(server->count("POST", u"/auth/login"_s), 1);
    }

    void aPageLeftWhileItsRequestRunsShowsNothingOfTheResult_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QByteArray>("route");
        QTest::newRow("sign-in") << u"/signin"_s << "/auth/login"_ba;
        QTest::newRow("password reset") << u"/forgot-password"_s << "/auth/password/forgot"_ba;
    }
    // Leaves the page between request and answer. The request is known to have reached the server
    // before the back press, so it cannot simply be cancelled unsent.
    void aPageLeftWhileItsRequestRunsShowsNothingOfTheResult()
    {
        QFETCH(QString, location);
        QFETCH(QByteArray, route);
        open(location, true);
        // Set before the press; otherwise the answer could arrive while the page is still open.
        server->hold("POST", QString::fromLatin1(route));
        if (location == u"/signin"_s) {
            type(u"signInEmail"_s, u"ann@x.org"_s);
            type(u"signInPassword"_s, u"ann-pass-1"_s);
            CLICK(u"signInSubmit"_s);
        } else {
            type(u"resetEmail"_s, u"ann@x.org"_s);
            CLICK(u"resetSendCode"_s);
        }
        QTRY_COMPARE(server->heldCount(), 1);
        CLICK(u"appBarBack"_s);
        settle(1);
        QCOMPARE(router()->location(), u"/library"_s);
        server->release();
        QTRY_COMPARE(server->heldCount(), 0);
        // The server's work is done (a sign-in still signs in) ...
        if (location == u"/signin"_s)
            QTRY_VERIFY(repo->isRegistered());
        else
            QTRY_VERIFY(repo->session().pendingResetEmail().has_value());
        // ... but nothing of it shows: no notice, no navigation.
        testsupport::runQueued();
        // With the page still open, a sign-in would have put up "Signed in" and gone back one
        // page. Here the back press already did that step, so a second one would change the
        // location or depth.
        QCOMPARE(notices, QStringList());
        QCOMPARE(router()->location(), u"/library"_s);
        QCOMPARE(router()->depth(), 1);
    }

    void aNoticeOutlivesAContextSwitch()
    {
        // Long enough to outlast opening the ensemble's database.
        const int duration = services->noticeCenter()->durationMs();
        services->noticeCenter()->setDurationMs(120000);
        // A guard rather than a last line, because a failed check returns early and the long
        // duration would stay for the tests that follow.
        const auto restore = qScopeGuard([this, duration] { services->noticeCenter()->setDurationMs(duration); });
        open(u"/signin"_s, true);
        type(u"signInEmail"_s, u"ann@x.org"_s);
        type(u"signInPassword"_s, u"ann-pass-1"_s);
        CLICK(u"signInSubmit"_s);
        QTRY_COMPARE(w->textOf(u"noticeText"_s), u"Signed in"_s);
        // The ensemble list must have arrived before the switch, since it contains the ensemble
        // switched to.
        QTRY_COMPARE(repo->ensembles().size(), 1);
        account->switchToEnsemble(annEnsemble);
        // The scope and everything below it are built anew; the notice stays.
        QTRY_VERIFY(w->find(u"page-library"_s));
        // Checked on screen and in the centre: the text must be drawn by the new scope's window
        // content as well as still being current.
        QCOMPARE(w->textOf(u"noticeText"_s), u"Signed in"_s);
        QCOMPARE(services->noticeCenter()->current(), u"Signed in"_s);
        // Back to the personal context that the other tests work in.
        account->switchToLocal();
    }

    // Lengths count after trimming. " 1234567 " has nine characters typed but seven left, below
    // the minimum of 8; the name in the last row has 82 typed and 80 left, just within the limit
    // that 81 exceeds. That last row is the one that passes all the checks.
    void registrationChecksItsFieldsBeforeSending_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("errors"); // e-mail, password, name
        const QString n80(80, u'n'), n81(81, u'n');
        QTest::newRow("all empty") << "" << "" << "" << QStringList{"Please enter your email", "Please enter a password", "Please enter a name"};
        QTest::newRow("no dot after the at sign") << "a@b" << "12345678" << "A" << QStringList{"Enter a valid email", "", ""};
        QTest::newRow("a blank inside") << "a b@c.d" << "12345678" << "A" << QStringList{"Enter a valid email", "", ""};
        QTest::newRow("two at signs") << "a@b@c.d" << "12345678" << "A" << QStringList{"Enter a valid email", "", ""};
        QTest::newRow("seven characters and blanks") << "a@b.c" << " 1234567 " << "A" << QStringList{"", "At least 8 characters", ""};
        QTest::newRow("81 characters") << "a@b.c" << "12345678" << n81 << QStringList{"", "", "That name is too long"};
        QTest::newRow("a name of blanks") << "a@b.c" << "12345678" << "   " << QStringList{"", "", "Please enter a name"};
        QTest::newRow("80 characters and blanks pass") << " a@b.c " << "12345678" << u" "_s + n80 + u" "_s << QStringList{"", "", ""};
    }
    void registrationChecksItsFieldsBeforeSending()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, name);
        QFETCH(QStringList, errors);
        open(u"/register"_s);
        if (!email.isEmpty())
            type(u"registerEmail"_s, email);
        if (!password.isEmpty())
            type(u"registerPassword"_s, password);
        type(u"registerName"_s, name.isEmpty() ? u"x"_s : name);
        if (name.isEmpty())
            w->retype({});
        CLICK(u"registerSubmit"_s);
        QTRY_COMPARE(errorOf(u"registerEmail"_s), errors[0]);
        QCOMPARE(errorOf(u"registerPassword"_s), errors[1]);
        // The name field's line shows its helper text when the name passes.
        QCOMPARE(errorOf(u"registerName"_s), errors[2].isEmpty() ? u"How your bandmates will see you"_s : errors[2]);
        // Three empty errors mean the form is accepted, and then exactly one request is expected;
        // any error means none.
        const bool passes = errors == QStringList{"", "", ""};
        QTRY_COMPARE(server->count("POST", u"/auth/register/begin"_s), passes ? 1 : 0);
        if (passes) {
            // The limits were checked on trimmed text, and the trimmed text is also what must be
            // sent: the name arrives with exactly 80 characters.
            const QJsonObject sent = lastJson("POST", u"/auth/register/begin"_s);
            QCOMPARE(sent.value(u"email"_s).toString(), u"a@b.c"_s);
            QCOMPARE(sent.value(u"display_name"_s).toString(), QString(80, u'n'));
            QTRY_COMPARE(router()->location(), u"/verify"_s);
        }
    }

    void theDisplayNameFollowsTheEmailUntilEdited()
    {
        open(u"/register"_s);
        type(u"registerEmail"_s, u"first.violin-section+desk@x.org"_s);
        QCOMPARE(w->shown(u"registerNameInput"_s)->property("text").toString(), u"First Violin Section Desk"_s);
        type(u"registerEmail"_s, u"solo"_s);
        QCOMPARE(w->shown(u"registerNameInput"_s)->property("text").toString(), u"Solo"_s);
        // The name is edited and then emptied. The empty field still counts as the user's choice,
        // so the next e-mail must not fill it again.
        type(u"registerName"_s, u"Me"_s);
        w->retype({});
        type(u"registerEmail"_s, u"other@x.org"_s);
        QCOMPARE(w->shown(u"registerNameInput"_s)->property("text").toString(), QString());
    }

    // Follows the depth through the flow: sign-in on the library is 2, registration takes its
    // place and stays at 2, verification is pushed to make 3, and success ends on the account page
    // alone at 1.
    void registerVerifySignOutAndSignIn()
    {
        // Sign-in leads to registration in its place.
        open(u"/signin"_s, true);
        CLICK(u"signInRegister"_s);
        QTRY_COMPARE(router()->location(), u"/register"_s);
        settle(2);
        QTRY_VERIFY(w->shown(u"accountForm"_s));
        type(u"registerEmail"_s, u"new.player@x.org"_s);
        type(u"registerPassword"_s, u"  fresh-pass-1 "_s);
        QCOMPARE(w->shown(u"registerNameInput"_s)->property("text").toString(), u"New Player"_s);

        // A cancelled pick changes nothing; a picked picture is uploaded once
        // the e-mail is verified.
        QTemporaryDir pictures;
        QFile photo(pictures.filePath(u"me.png"_s));
        QVERIFY(photo.open(QIODevice::WriteOnly));
        photo.write(testsupport::pictureBytes("PNG", Qt::darkCyan, {64, 64}));
        photo.close();
        // Answers are taken in order: the first pick returns no file, as a cancelled dialog does,
        // and the second returns the picture.
        picker.answers.enqueue({});
        picker.answers.enqueue({QUrl::fromLocalFile(photo.fileName())});
        CLICK(u"registerPhoto"_s);
        // One answer left means the first pick has been served, so the unchanged caption is read
        // after the cancel and not before it.
        QTRY_VERIFY(picker.answers.size() == 1);
        QCOMPARE(w->textOf(u"registerPhotoCaption"_s), u"Add a photo (optional)"_s);
        CLICK(u"registerPhoto"_s);
        QTRY_COMPARE(w->textOf(u"registerPhotoCaption"_s), u"Photo added"_s);
        QCOMPARE(picker.requests.last().mode, FilePicker::Mode::OpenOne);

        server->hold("POST", u"/auth/register/begin"_s);
        CLICK(u"registerSubmit"_s);
        QTRY_COMPARE(server->heldCount(), 1);
        QVERIFY(busyShown(u"registerSubmit"_s));
        server->release();
        QTRY_COMPARE(router()->location(), u"/verify"_s);
        settle(3);
        QTRY_COMPARE(w->textOf(u"verifyExplanation"_s),
                     u"We sent a 6-digit code to new.player@x.org. Enter it within 15 minutes."_s);
        const QJsonObject begun = lastJson("POST", u"/auth/register/begin"_s);
        QCOMPARE(begun.value(u"password"_s).toString(), u"fresh-pass-1"_s);

        // A wrong code, then the right one.
        const QString code = server->state().registrationCodes.value(u"new.player@x.org"_s);
        QCOMPARE(code.size(), 6);
        // "000000" could happen to be the real code; then "111111" is used, so the attempt is
        // wrong whatever was generated.
        const QString wrong = code == u"000000"_s ? u"111111"_s : u"000000"_s;
        type(u"verifyCode"_s, wrong);
        CLICK(u"verifySubmit"_s);
        // `textOf` gives "<not shown>" for an item that isn't visible. This waits for some error
        // to appear without fixing its wording.
        QTRY_VERIFY(w->textOf(u"verifyError"_s) != u"<not shown>"_s);
        QVERIFY(!repo->isRegistered());
        type(u"verifyCode"_s, code);
        CLICK(u"verifySubmit"_s);
        QTRY_COMPARE(router()->location(), u"/account"_s);
        QCOMPARE(router()->depth(), 1);
        QVERIFY(repo->isRegistered());
        QCOMPARE(repo->displayName(), u"New Player"_s);
        QCOMPARE(notices, QStringList{u"Account created"_s});
        // Waited for, because the upload follows the registration and may still be under way when
        // the account page opens.
        QTRY_COMPARE(server->count("PUT", u"/me/avatar"_s), 1);
        QVERIFY(!server->state().userByEmail(u"new.player@x.org"_s)->avatarId.isEmpty());

        // Signs in with the password without its blanks, which shows that registration stored the
        // same form that sign-in sends.
        await(account->signOut());
        open(u"/signin"_s);
        type(u"signInEmail"_s, u"new.player@x.org"_s);
        type(u"signInPassword"_s, u"fresh-pass-1"_s);
        CLICK(u"signInSubmit"_s);
        QTRY_VERIFY(repo->isRegistered());
        QCOMPARE(repo->emailText(), u"new.player@x.org"_s);
    }

    // The field drops everything but digits and stops at six: "1a2 -3b4567" leaves the digits
    // 1234567, cut to "123456".
    void theCodeFieldKeepsOnlySixDigits()
    {
        open(u"/verify"_s);
        // Without a registration in progress.
        QCOMPARE(w->textOf(u"verifyExplanation"_s), u"We sent a 6-digit code to your email."_s);
        CLICK(u"verifyCodeInput"_s);
        // Not `type`, which would fail here because the field's text differs from what was typed.
        testsupport::typeText(w->window(), u"1a2 -3b4567"_s);
        QCOMPARE(w->shown(u"verifyCodeInput"_s)->property("text").toString(), u"123456"_s);
        type(u"verifyCode"_s, u"12345"_s);
        CLICK(u"verifySubmit"_s);
        QTRY_COMPARE(errorOf(u"verifyCode"_s), u"Enter the 6-digit code"_s);
        QCOMPARE(server->count("POST", u"/auth/register/complete"_s), 0);
        // Six digits pass the form's own check, so the refusal now comes from the missing
        // registration. It is shown as the page's error, and the field's earlier error has to be
        // gone.
        type(u"verifyCode"_s, u"123456"_s);
        CLICK(u"verifySubmit"_s);
        QTRY_COMPARE(w->textOf(u"verifyError"_s), u"Start registration first."_s);
        QCOMPARE(errorOf(u"verifyCode"_s), QString());
    }

    // Resending has its own busy state: while it runs, only its own button is locked, and the code
    // can still be submitted.
    void resendingAndVerifyingRunSideBySide()
    {
        // Begun through the view model, so the verification page opens with a registration in
        // progress and without the form before it.
        await(account->beginRegistration(u"New Player"_s, u"new.player@x.org"_s, u"fresh-pass-1"_s));
        server->state().registrationCodes.insert(u"new.player@x.org"_s, u"123456"_s);
        open(u"/verify"_s);
        server->hold("POST", u"/auth/register/resend"_s);
        CLICK(u"verifyResend"_s);
        QTRY_COMPARE(server->heldCount(), 1);
        QVERIFY(!w->shown(u"verifyResend"_s)->isEnabled());
        QVERIFY(w->shown(u"verifySubmit"_s)->isEnabled());
        QVERIFY(!busyShown(u"verifySubmit"_s));
        server->release();
        QTRY_COMPARE(notices, QStringList{u"A new code was sent"_s});
        QVERIFY(w->shown(u"verifyResend"_s)->isEnabled());
    }

    // An empty password gets the length message here, whereas registration has a separate one for
    // it. "1234567 " has eight characters typed but only seven after trimming, so it is too short.
    void resetChecksItsFieldsBeforeSending_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("codeError");
        QTest::addColumn<QString>("passwordError");
        QTest::newRow("both empty") << "" << "" << "Enter the 6-digit code" << "At least 8 characters";
        QTest::newRow("five digits") << "12345" << "long-enough" << "Enter the 6-digit code" << "";
        QTest::newRow("seven characters and a blank") << "123456" << "1234567 " << "" << "At least 8 characters";
    }
    // The page has two steps, and the first is checked in each row on the way: an untouched e-mail
    // and one of blanks are both refused without a request.
    void resetChecksItsFieldsBeforeSending()
    {
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(QString, codeError);
        QFETCH(QString, passwordError);
        open(u"/forgot-password"_s);
        CLICK(u"resetSendCode"_s);
        QTRY_COMPARE(errorOf(u"resetEmail"_s), u"Enter your email"_s);
        type(u"resetEmail"_s, u"   "_s);
        CLICK(u"resetSendCode"_s);
        QTRY_COMPARE(errorOf(u"resetEmail"_s), u"Enter your email"_s);
        QCOMPARE(server->count("POST", u"/auth/password/forgot"_s), 0);
        type(u"resetEmail"_s, u" ann@x.org "_s);
        CLICK(u"resetSendCode"_s);
        // The code field shows only once the first step has been accepted, so waiting for it also
        // ensures that the request read next has been made.
        QTRY_VERIFY(w->shown(u"resetCodeInput"_s));
        QCOMPARE(lastJson("POST", u"/auth/password/forgot"_s).value(u"email"_s).toString(), u"ann@x.org"_s);

        if (!code.isEmpty())
            type(u"resetCode"_s, code);
        if (!password.isEmpty())
            type(u"resetNewPassword"_s, password);
        CLICK(u"resetSetPassword"_s);
        QTRY_COMPARE(errorOf(u"resetCode"_s), codeError);
        QCOMPARE(errorOf(u"resetNewPassword"_s), passwordError);
        QCOMPARE(server->count("POST", u"/auth/password/reset"_s), 0);
    }

    // The reset page is pushed on top of sign-in, at depth 2, so success goes back to the sign-in
    // page at depth 1 although the user is already signed in.
    void aResetPasswordWithBlanksAroundItSignsInLater()
    {
        open(u"/signin"_s);
        CLICK(u"signInForgot"_s);
        QTRY_COMPARE(router()->location(), u"/forgot-password"_s);
        settle(2);
        QTRY_VERIFY(w->shown(u"accountForm"_s));
        type(u"resetEmail"_s, u"ann@x.org"_s);
        CLICK(u"resetSendCode"_s);
        QTRY_COMPARE(w->textOf(u"resetNotice"_s),
                     u"If an account exists for ann@x.org, a code is on its way. It expires in 15 minutes."_s);

        // A failure keeps the step; a new code replaces the notice.
        type(u"resetCode"_s, u"000000"_s == server->state().resetCodes.value(u"ann@x.org"_s) ? u"111111"_s
                                                                                               : u"000000"_s);
        type(u"resetNewPassword"_s, u"  new-secret-9 "_s);
        CLICK(u"resetSetPassword"_s);
        QTRY_COMPARE(w->textOf(u"resetError"_s), u"The code is wrong or has expired"_s);
        // Error and notice replace each other: the failure hides the notice, and the new code's
        // notice hides the error below.
        QCOMPARE(w->textOf(u"resetNotice"_s), u"<not shown>"_s);
        CLICK(u"resetResend"_s);
        QTRY_COMPARE(w->textOf(u"resetNotice"_s), u"A new code has been sent. The previous one no longer works."_s);
        QCOMPARE(w->textOf(u"resetError"_s), u"<not shown>"_s);

        // The code is read again because the resend made a new one. This field keeps the blanks
        // typed around it, unlike the one on the verification page, and they must not spoil the
        // code.
        type(u"resetCode"_s, u" "_s + server->state().resetCodes.value(u"ann@x.org"_s) + u" "_s);
        type(u"resetNewPassword"_s, u"  new-secret-9 "_s);
        CLICK(u"resetSetPassword"_s);
        // Signed in, and back on the sign-in page.
        QTRY_VERIFY(repo->isRegistered());
        QTRY_COMPARE(router()->location(), u"/signin"_s);
        QCOMPARE(notices, QStringList{u"Password changed - you're signed in"_s});
        // The password is stored as sign-in will send it.
        QCOMPARE(server->state().user(ann)->password, u"new-secret-9"_s);

        // Signing out leaves the sign-in page where it is, so its form is used directly. The
        // password is typed with the same blanks as in the reset and must still match.
        await(account->signOut());
        settle(1);
        type(u"signInEmail"_s, u"ann@x.org"_s);
        type(u"signInPassword"_s, u"  new-secret-9 "_s);
        CLICK(u"signInSubmit"_s);
        QTRY_VERIFY(repo->isRegistered());
    }

    // Going back to the first step keeps the e-mail for correction but forgets the code and
    // password, which belonged to the request just abandoned.
    void aDifferentEmailEmptiesTheCodeStep()
    {
        open(u"/forgot-password"_s);
        type(u"resetEmail"_s, u"ann@x.org"_s);
        CLICK(u"resetSendCode"_s);
        QTRY_VERIFY(w->shown(u"resetCodeInput"_s));
        type(u"resetCode"_s, u"123456"_s);
        type(u"resetNewPassword"_s, u"whatever-1"_s);
        CLICK(u"resetDifferentEmail"_s);
        QTRY_VERIFY(w->shown(u"resetEmailInput"_s));
        QCOMPARE(w->shown(u"resetEmailInput"_s)->property("text").toString(), u"ann@x.org"_s);
        QCOMPARE(w->textOf(u"resetNotice"_s), u"<not shown>"_s);
        // Looked up with `find`, as the fields of the second step are hidden now and `shown` would
        // not return them.
        QCOMPARE(w->find<QQuickItem>(u"resetCodeInput"_s)->property("text").toString(), QString());
        QCOMPARE(w->find<QQuickItem>(u"resetNewPasswordInput"_s)->property("text").toString(), QString());
    }

    void deletingTheAccountWithAWrongAndThenTheRightPassword()
    {
        signInDirectly();
        // Turns null when the dialog destroys itself, which the end of the test waits for.
        QPointer<QObject> dialog = openDeleteDialog();
        QVERIFY(dialog);
        // The string form is needed: the signal is looked up by name at run time, as the dialog is
        // only known here as a QObject.
        QSignalSpy finished(dialog.data(), SIGNAL(closedWith(bool)));
        QVERIFY(!w->shown(u"deleteAccountConfirm"_s)->isEnabled());
        // A blank counts as text, and is sent as typed.
        testsupport::typeText(w->window(), u" ann-pass-1"_s);
        // The text was typed without a click, so the dialog must have put the focus into its
        // password field on opening.
        QVERIFY(w->shown(u"deleteAccountConfirm"_s)->isEnabled());
        CLICK(u"deleteAccountConfirm"_s);
        QTRY_COMPARE(errorOf(u"deleteAccountPassword"_s), u"Wrong password"_s);
        // Unlike on the pages, the password is not trimmed here: the leading blank reaches the
        // server and makes the password wrong.
        QCOMPARE(lastJson("DELETE", u"/me"_s).value(u"password"_s).toString(), u" ann-pass-1"_s);
        // After a refusal the dialog has to be usable again, for another try or for cancelling,
        // with the account untouched.
        QVERIFY(w->shown(u"deleteAccountPasswordInput"_s)->isEnabled());
        QVERIFY(w->shown(u"deleteAccountCancel"_s)->isEnabled());
        QVERIFY(repo->isRegistered());

        CLICK(u"deleteAccountPasswordInput"_s);
        w->retype(u"ann-pass-1"_s);
        server->hold("DELETE", u"/me"_s);
        // Return in the field must do the same as the confirm button, including the busy state
        // checked next.
        QTest::keyClick(w->window(), Qt::Key_Return);
        QTRY_COMPARE(server->heldCount(), 1);
        QVERIFY(busyShown(u"deleteAccountConfirm"_s));
        // Cancel is locked while the deletion runs, though it was available after the refusal
        // above.
        QVERIFY(!w->shown(u"deleteAccountCancel"_s)->isEnabled());
        server->release();
        QTRY_COMPARE(finished.size(), 1);
        // `true` tells the opener that the account was deleted; the other ways of closing tested
        // below report `false`.
        QCOMPARE(finished.first().first().toBool(), true);
        QTRY_VERIFY(!repo->isRegistered());
        QVERIFY(!server->state().user(ann));
        QTRY_VERIFY(!dialog);
    }

    // The text lists the ensembles by name and changes from "that ensemble" to "those ensembles"
    // when there are two.
    void theSoleAdminIsLedToTheMembersPages_data()
    {
        QTest::addColumn<int>("ensembles");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << 1 << "You're the only admin of Brass. Hand over the admin role or delete that ensemble first.";
        QTest::newRow("two") << 2
                             << "You're the only admin of Brass, Choir. Hand over the admin role or delete those ensembles first.";
    }
    void theSoleAdminIsLedToTheMembersPages()
    {
        QFETCH(int, ensembles);
        QFETCH(QString, text);
        const QString bob = server->addUser(u"bob@x.org"_s, u"bob-pass-1"_s, u"Bob"_s);
        // Bob joins as an ordinary user, so the ensemble has another member but Ann remains its
        // only admin.
        server->addMember(annEnsemble, bob, u"user"_s);
        QString choir;
        if (ensembles == 2) {
            choir = server->addEnsemble(u"Choir"_s, ann);
            server->addMember(choir, bob, u"user"_s);
        }
        signInDirectly();
        QPointer<QObject> dialog = openDeleteDialog();
        QSignalSpy finished(dialog.data(), SIGNAL(closedWith(bool)));
        testsupport::typeText(w->window(), u"ann-pass-1"_s);
        CLICK(u"deleteAccountConfirm"_s);
        QTRY_COMPARE(w->textOf(u"deleteAccountText"_s), text);
        // The refusal replaces the password form: the dialog offers no second try, only the ways
        // to the members pages and a close button.
        QVERIFY(!w->shown(u"deleteAccountPasswordInput"_s));
        QVERIFY(!w->shown(u"deleteAccountConfirm"_s));
        QVERIFY(w->shown(u"deleteAccountClose"_s));
        // Each button carries its ensemble's id in its object name. The ensemble's name is added
        // to the label only when there are several to tell apart.
        QCOMPARE(w->textOf(u"openMembers:"_s + annEnsemble),
                 ensembles == 1 ? u"Open members"_s : u"Open members · Brass"_s);
        if (ensembles == 2)
            QCOMPARE(w->textOf(u"openMembers:"_s + choir), u"Open members · Choir"_s);
        QVERIFY(server->state().user(ann));

        // With two ensembles the second one is opened, so a button that always led to the first
        // would be noticed.
        const QString target = ensembles == 1 ? annEnsemble : choir;
        CLICK(u"openMembers:"_s + target);
        QTRY_COMPARE(finished.size(), 1);
        // Leaving for the members page counts as closing without a deletion, and the user stays
        // signed in.
        QCOMPARE(finished.first().first().toBool(), false);
        QTRY_COMPARE(router()->location(), u"/ensembles/"_s + target + u"/members"_s);
        QVERIFY(repo->isRegistered());
    }

    // Cancel is locked during a deletion, but a press outside still closes the dialog. The
    // password is wrong, so the late answer is a refusal that has nowhere to be shown and the
    // account survives.
    void aDeletionDismissedMidwayShowsNothing()
    {
        signInDirectly();
        QPointer<QObject> dialog = openDeleteDialog();
        QSignalSpy finished(dialog.data(), SIGNAL(closedWith(bool)));
        testsupport::typeText(w->window(), u"wrong-one"_s);
        server->hold("DELETE", u"/me"_s);
        CLICK(u"deleteAccountConfirm"_s);
        // The request must be at the server before the dialog is closed; otherwise the test would
        // cover a deletion that never started.
        QTRY_COMPARE(server->heldCount(), 1);
        // A press outside the dialog closes it; the deletion goes on.
        QTest::mouseClick(w->window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), false);
        server->release();
        QTRY_COMPARE(server->heldCount(), 0);
        QTRY_VERIFY(!dialog);
        // The refusal must not turn up as a notice in place of the closed dialog.
        QCOMPARE(notices, QStringList());
    }
};

// Provides `main` and runs the private slots. The moc file has to be included at the end because
// the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestAccountPages)
#include "tst_account_pages.moc"
