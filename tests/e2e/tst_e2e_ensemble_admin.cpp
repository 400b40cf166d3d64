// An ensemble's admin in the real application at 1280x800 against the fake
// ensemble server, working in the ensemble: the account switcher opens whole,
// the drawer shows every admin entry down to "Settings", and an invitation to
// someone who is already a member says so instead of "Invite sent".
#include "app/router.h"
#include "app/account_scope.h"
#include "core/widgets/notice_center.h"
#include "data/account/repositories/account_repository.h"
#include "data/api/api_endpoint.h"
#include "support/await.h"
#include "support/db_test_env.h"
#include "support/e2e_app.h"
#include "support/file_dialog.h"
#include "support/fake_ensemble_server.h"
#include "support/test_tls.h"

#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestE2eEnsembleAdmin : public QObject {
    Q_OBJECT

    e2e::Home m_home;
    FakeEnsembleServer m_server;
    std::unique_ptr<e2e::App> m_app;
    QTemporaryDir m_desktop;
    QString m_band, m_alex, m_mia, m_miaMember, m_trumpet, m_piano, m_moanin, m_blues;

    void press(const QString &name)
    {
        QQuickItem *item = m_app->waitFor(name, 30000);
        QVERIFY2(item, qPrintable(u"not shown: "_s + name));
        QVERIFY2(m_app->waitStill(item), qPrintable(u"still moving: "_s + name));
        m_app->click(item);
    }
    void pressText(const QString &text, const char *className)
    {
        QQuickItem *item = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT((item = m_app->findText(text, className)), qPrintable(text), 20000);
        QVERIFY(m_app->waitStill(item));
        m_app->click(item);
    }
    void openPage(const QString &drawerTitle, const QString &pageName)
    {
        openDrawer();
        press(u"drawerTile:"_s + drawerTitle);
        QTRY_COMPARE(m_app->openPopups(), 0);
        QVERIFY2(m_app->waitFor(pageName, 30000), qPrintable(pageName));
        m_app->settle();
    }
    QUrl desktopFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(m_desktop.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return QUrl::fromLocalFile(f.fileName());
    }
    // The page's bar, or the reader's (shown first) on the home page.
    QQuickItem *menuButton()
    {
        m_app->settle();
        if (QQuickItem *menu = m_app->find(u"appBarMenu"_s))
            return menu;
        return m_app->showReaderBars() ? m_app->find(u"readerMenuButton"_s) : nullptr;
    }
    void openDrawer()
    {
        QQuickItem *menu = menuButton();
        QVERIFY(menu);
        m_app->click(menu);
    }
    QString drawerSyncTitle()
    {
        if (!m_app->find(u"drawerSyncTitle"_s)) {
            QQuickItem *menu = menuButton();
            if (!menu)
                return u"(no menu)"_s;
            m_app->click(menu);
        }
        QQuickItem *title = m_app->waitFor(u"drawerSyncTitle"_s, 20000);
        return title ? title->property("text").toString() : u"(no drawer)"_s;
    }
    void closeDrawer()
    {
        // Once it stands: a tap while it slides in may go to the page. A tap
        // on the dimmed page beside it, not Escape: the reader takes the
        // keyboard focus back when its chart reloads, even under the drawer.
        if (QQuickItem *tile = m_app->find(u"drawerTile:Settings"_s))
            QVERIFY(m_app->waitStill(tile));
        m_app->clickAt(m_app->at(0.9, 0.5));
        QTRY_COMPARE(m_app->openPopups(), 0);
    }
    QRectF sceneRect(const QQuickItem *item) const
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_alex = m_server.addUser(u"alex@example.org"_s, u"pass-word-1"_s, u"Alex"_s);
        m_mia = m_server.addUser(u"mia@example.org"_s, u"mia-pass-1"_s, u"Mia"_s);
        m_band = m_server.addEnsemble(u"Riverside Big Band"_s, m_alex);
        m_server.state().ensemble(m_band)->joinCode = u"NBQR7K2M"_s;
        m_trumpet = m_server.addPart(m_band, u"Trumpet"_s);
        m_piano = m_server.addPart(m_band, u"Piano"_s);
        m_miaMember = m_server.addMember(m_band, m_mia, u"user"_s, {m_trumpet});
        m_moanin = m_server.addTitle(m_band, u"Moanin'"_s);
        m_blues = m_server.addTitle(m_band, u"Blues March"_s);
        m_server.addFile(m_band, m_blues, m_trumpet, FakeEnsembleServer::pdf(u"bm-tp"_s), u"Blues March - Trumpet.pdf"_s);
        m_server.addFile(m_band, m_blues, m_piano, FakeEnsembleServer::pdf(u"bm-pn"_s), u"Blues March - Piano.pdf"_s);
        const ApiEndpoint endpoint{m_server.baseUrl(), TestTls::shared().clientConfiguration()};
        m_app = std::make_unique<e2e::App>(m_home, AppServices::Options{.accountOptions = {.endpoint = endpoint}});
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        QCOMPARE(m_app->window()->size(), QSize(1280, 800));
        // Signing in and switching are other tests' paths; here the admin
        // only needs to be at work in the ensemble, its first sync done.
        const QString failure =
            testsupport::failureText(m_app->services().account()->session().signIn(u"alex@example.org"_s, u"pass-word-1"_s));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_COMPARE(m_app->services().account()->ensembles().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->services().account()->syncProgress().isEmpty()
                                     && m_server.count("GET", u"/ensembles/"_s + m_band + u"/sync"_s) > 0,
                                 60000);
        m_app->services().account()->switchToEnsemble(m_band);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->services().accountScope()->current()
                                     && m_app->services().accountScope()->current()->accountContext().ensembleId() == m_band
                                     && m_app->services().accountScope()->current()->status() == AccountScopeState::Open,
                                 150000);
        QTRY_COMPARE_WITH_TIMEOUT(drawerSyncTitle(), u"Up to date"_s, 60000);
        closeDrawer();
    }
    void cleanupTestCase()
    {
        m_app.reset();
    }

    // The account switcher stands whole in the window the first time it opens.
    void theAccountSwitcherOpensWhole()
    {
        openDrawer();
        press(u"drawerSwitchButton"_s);
        QQuickItem *last = m_app->waitFor(u"switcherAccount"_s);
        QVERIFY(last);
        QVERIFY(m_app->waitStill(last));
        m_app->screenshot(u"account-switcher-first"_s);
        QVERIFY2(sceneRect(last).bottom() <= m_app->window()->height() - 16,
                 qPrintable(QString::number(sceneRect(last).bottom())));
        m_app->key(Qt::Key_Escape);
        QTRY_VERIFY(!m_app->find(u"switcherAccount"_s));
        closeDrawer();
    }

    // The admin's drawer at 1280x800 holds every entry down to "Settings".
    void theDrawerShowsSettings()
    {
        openDrawer();
        QQuickItem *settings = m_app->waitFor(u"drawerTile:Settings"_s);
        QVERIFY(settings);
        QVERIFY(m_app->waitStill(settings));
        m_app->screenshot(u"admin-drawer-1280x800"_s);
        QVERIFY2(sceneRect(settings).bottom() <= m_app->window()->height(),
                 qPrintable(QString::number(sceneRect(settings).bottom())));
        closeDrawer();
    }

    // With an invitation and a join request waiting, the admin's list
    // outgrows 800 pixels: a turn of the mouse wheel over the drawer, as the
    // window delivers it, brings "Settings" into sight.
    void theWheelScrollsTheDrawer()
    {
        const QString sam = m_server.addUser(u"sam@example.org"_s, u"sam-pass-1"_s, u"Sam"_s);
        const QString choir = m_server.addEnsemble(u"Harbour Choir"_s, sam);
        m_server.state().ensemble(choir)->invites.append({u"i-alex"_s, u"alex@example.org"_s, u"user"_s});
        const QString kim = m_server.addUser(u"kim@example.org"_s, u"kim-pass-1"_s, u"Kim"_s);
        m_server.state().ensemble(m_band)->joinRequests.append({u"r-kim"_s, kim});
        testsupport::await(m_app->services().account()->ensembleList().refreshPendingInvites());
        testsupport::await(m_app->services().account()->ensembleList().refreshPendingJoinRequests());

        openDrawer();
        QVERIFY(m_app->waitFor(u"drawerTile:1 join request"_s));
        QQuickItem *settings = m_app->waitFor(u"drawerTile:Settings"_s);
        QVERIFY(settings);
        QVERIFY(m_app->waitStill(settings));
        QQuickItem *list = m_app->find(u"drawerList"_s);
        QVERIFY(list);
        QVERIFY2(sceneRect(settings).bottom() > m_app->window()->height(),
                 "the list fits: nothing to scroll");
        QVERIFY(m_app->wheelIntoView(settings, sceneRect(list).center()));
        m_app->screenshot(u"admin-drawer-wheeled"_s);
        closeDrawer();
    }

    // Every admin page opens from its drawer tile inside the ensemble.
    void theDrawerOpensTheAdminPages_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("page");
        QTest::newRow("charts") << u"Manage charts"_s << u"page-ensemble-titles"_s;
        QTest::newRow("setlists") << u"Manage setlists"_s << u"page-ensemble-setlists"_s;
        QTest::newRow("people") << u"Manage people"_s << u"page-ensemble-members"_s;
        QTest::newRow("parts") << u"Manage parts"_s << u"page-ensemble-parts"_s;
        QTest::newRow("plan") << u"Plan & usage"_s << u"page-ensemble-plan"_s;
    }
    void theDrawerOpensTheAdminPages()
    {
        QFETCH(QString, tile);
        QFETCH(QString, page);
        // From the ensemble's reader on the home page, its bars hidden.
        QVERIFY(m_app->goThroughDrawer(u"Home"_s));
        QVERIFY(m_app->waitFor(u"ensembleReaderShell"_s, 30000));
        QVERIFY(m_app->goThroughDrawer(tile));
        QVERIFY2(m_app->waitFor(page, 30000), qPrintable(page));
    }

    // The join code sheet at 1280x800: the code and its QR centred in the
    // sheet, "Share" clear of its edge; "Save image" opens the save dialog in
    // the pictures with the card's name suggested, the name stays when the
    // user goes into a folder, "Save" is offered whenever a name is there, and
    // the card is written where the user chose.
    void theJoinCodeSheetSavesItsImageWhereChosen()
    {
        openPage(u"Manage people"_s, u"page-ensemble-members"_s);
        press(u"inviteButton"_s);
        press(u"inviteWithQr"_s);
        QQuickItem *qr = m_app->waitFor(u"joinQrCode"_s, 30000);
        QVERIFY(qr);
        QVERIFY(m_app->waitStill(qr));
        QQuickItem *sheet = qr;
        while (sheet && !sheet->inherits("QQuickPopupItem"))
            sheet = sheet->parentItem();
        QVERIFY(sheet);
        QQuickItem *code = m_app->find(u"joinQrPrettyCode"_s);
        QQuickItem *share = m_app->find(u"joinQrShare"_s);
        QQuickItem *newCode = m_app->find(u"joinQrNewCode"_s);
        QVERIFY(code && share && newCode);
        // At this window's size and at 1920x1080.
        for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
            m_app->window()->resize(size);
            QTRY_COMPARE(m_app->window()->size(), size);
            QVERIFY(m_app->waitStill(newCode));
            m_app->screenshot(u"join-code-sheet-%1x%2"_s.arg(size.width()).arg(size.height()));
            const qreal middle = sceneRect(sheet).center().x();
            QVERIFY2(qAbs(sceneRect(qr).center().x() - middle) <= 1,
                     qPrintable(QString::number(sceneRect(qr).center().x() - middle)));
            QVERIFY(qAbs(sceneRect(code).center().x() - middle) <= 1);
            QVERIFY2(sceneRect(share).left() >= sceneRect(sheet).left() + 16,
                     qPrintable(QString::number(sceneRect(share).left() - sceneRect(sheet).left())));
            QVERIFY(sceneRect(newCode).right() <= sceneRect(sheet).right() - 16);
            QVERIFY(qAbs((sceneRect(share).left() + sceneRect(newCode).right()) / 2 - middle) <= 1);
        }
        m_app->window()->resize(1280, 800);
        QTRY_COMPARE(m_app->window()->size(), QSize(1280, 800));
        QVERIFY(m_app->waitStill(newCode));

        const QString pictures = QDir(m_home.path()).filePath(u"Pictures"_s);
        QVERIFY(QDir(pictures).mkpath(u"Cards"_s));
        press(u"joinQrSave"_s);
        const e2e::FileDialog dialog = e2e::FileDialog::waitForOpen();
        QVERIFY(dialog.isOpen());
        QCOMPARE(dialog.dialog()->windowTitle(), u"Save join code image"_s);
        QCOMPARE(dialog.folder(), pictures);
        QCOMPARE(dialog.nameField()->text(), u"join-Riverside-Big-Band.png"_s);
        QCOMPARE(dialog.acceptButton()->text().remove(u'&'), u"Save"_s);
        QVERIFY(dialog.acceptButton()->isEnabled());
        dialog.screenshot(u"join-code-save-dialog"_s);
        // Into a folder of the pictures: the name stays, and "Save" with it.
        QVERIFY(dialog.open(u"Cards"_s));
        QTRY_COMPARE(dialog.folder(), QDir(pictures).filePath(u"Cards"_s));
        QCOMPARE(dialog.nameField()->text(), u"join-Riverside-Big-Band.png"_s);
        QVERIFY(dialog.acceptButton()->isEnabled());
        dialog.screenshot(u"join-code-save-dialog-in-folder"_s);
        // A name typed over it: "Save" is offered at once, without Enter.
        dialog.typeName(u"band-code.png"_s);
        QCOMPARE(dialog.nameField()->text(), u"band-code.png"_s);
        QVERIFY(dialog.acceptButton()->isEnabled());
        QCOMPARE(dialog.acceptButton()->text().remove(u'&'), u"Save"_s);
        QVERIFY(dialog.accept());
        const QString saved = QDir(pictures).filePath(u"Cards/band-code.png"_s);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(saved), 20000);
        QImage card;
        QVERIFY(card.load(saved, "PNG"));
        QVERIFY(!card.isNull());
        QCOMPARE(m_app->services().noticeCenter()->current().contains(u"Could not"_s), false);
        // The keyboard is back in the sheet: Escape closes it.
        m_app->key(Qt::Key_Escape);
        QTRY_VERIFY(!m_app->find(u"joinQrCode"_s));
    }

    // A member row's menu at 1280x800 stands inside the window with its
    // entries whole.
    void theMemberMenuStaysInTheWindow()
    {
        openPage(u"Manage people"_s, u"page-ensemble-members"_s);
        press(u"memberMenu:"_s + m_miaMember);
        QQuickItem *remove = nullptr;
        QTRY_VERIFY((remove = m_app->findText(u"Remove from ensemble"_s, "QQuickAbstractButton")));
        QVERIFY(m_app->waitStill(remove));
        QQuickItem *menu = remove;
        while (menu && !menu->inherits("QQuickPopupItem"))
            menu = menu->parentItem();
        QVERIFY(menu);
        m_app->screenshot(u"member-row-menu"_s);
        QVERIFY2(sceneRect(menu).right() <= m_app->window()->width(), qPrintable(QString::number(sceneRect(menu).right())));
        QVERIFY(sceneRect(menu).bottom() <= m_app->window()->height());
        QVERIFY2(remove->width() >= remove->implicitWidth(),
                 qPrintable(u"%1 < %2"_s.arg(remove->width()).arg(remove->implicitWidth())));
        m_app->key(Qt::Key_Escape);
        QTRY_COMPARE(m_app->openPopups(), 0);
    }

    // "Manage parts" refuses a part named as another one, case aside.
    void aPartCannotTakeAnotherPartsName()
    {
        openPage(u"Manage parts"_s, u"page-ensemble-parts"_s);
        const qsizetype parts = m_server.state().ensemble(m_band)->parts.size();
        press(u"addPartButton"_s);
        QQuickItem *field = m_app->waitFor(u"contentNameField"_s);
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());
        m_app->type(u"trumpet"_s);
        press(u"dialogConfirm"_s);
        // Behind the notices before it, each shown for its time.
        QTRY_COMPARE_WITH_TIMEOUT(m_app->services().noticeCenter()->current(), u"There is already a part named \"Trumpet\"."_s, 30000);
        QTRY_COMPARE(m_app->openPopups(), 0);
        m_app->settle();
        m_app->screenshot(u"part-name-taken"_s);
        QCOMPARE(m_server.state().ensemble(m_band)->parts.size(), parts);
        QCOMPARE(m_server.count("POST", u"/ensembles/"_s + m_band + u"/parts"_s), 0);
    }

    // The admin fills Moanin's two parts from the desktop, takes a file put
    // in the tray by mistake out again by its cross, and saves: back on
    // "Manage charts" the row no longer counts missing parts, and the drawer
    // says that this device's copy is behind the change it just made.
    void savedPartsShowOnReturnAndMarkTheCopyBehind()
    {
        openPage(u"Manage charts"_s, u"page-ensemble-titles"_s);
        QQuickItem *row = m_app->waitFor(u"titleRow:"_s + m_moanin, 30000);
        QVERIFY(row);
        QQuickItem *pill = m_app->find(u"missingPill"_s, row);
        QVERIFY(pill);
        QCOMPARE(pill->property("text").toString(), u"2 missing"_s);
        QQuickItem *open = m_app->find(u"titleRowArea"_s, row);
        QVERIFY(open);
        m_app->click(open);
        QQuickItem *zone = m_app->waitFor(u"dropZone"_s, 30000);
        QVERIFY(zone);
        m_app->settle();

        QMimeData mime;
        mime.setUrls({desktopFile(u"Moanin - Trumpet.pdf"_s, FakeEnsembleServer::pdf(u"mo-tp"_s)),
                      desktopFile(u"Moanin - Piano.pdf"_s, FakeEnsembleServer::pdf(u"mo-pn"_s)),
                      desktopFile(u"Moanin - Trumpet (old).pdf"_s, FakeEnsembleServer::pdf(u"mo-old"_s))});
        const QPoint p = zone->mapToScene(QPointF(zone->width() / 2, zone->height() / 2)).toPoint();
        QDragEnterEvent enter(p, Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_app->window(), &enter);
        QDropEvent drop(QPointF(p), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_app->window(), &drop);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->find(u"saveText"_s)->property("text").toString(), u"2 changes to save."_s,
                                  20000);
        // The third file has no free part: it waits in the tray, and its cross takes it out.
        QQuickItem *cross = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const QList<QQuickItem *> items = m_app->shownOfClass("QQuickItem");
                                     for (QQuickItem *i : items) {
                                         if (i->objectName().startsWith(u"trayChipRemove:"_s))
                                             return (cross = i) != nullptr;
                                     }
                                     return false;
                                 }()),
                                 20000);
        QVERIFY(m_app->waitStill(cross));
        m_app->screenshot(u"title-editor-tray"_s);
        const QString chip = cross->objectName().mid(QStringLiteral("trayChipRemove:").size());
        m_app->click(cross);
        QTRY_VERIFY(!m_app->find(u"trayChip:"_s + chip));
        QCOMPARE(m_app->find(u"saveText"_s)->property("text").toString(), u"2 changes to save."_s);

        QQuickItem *save = m_app->waitFor(u"saveButton"_s);
        QVERIFY(save);
        QTRY_VERIFY(save->isEnabled());
        m_app->click(save);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.state().ensemble(m_band)->title(m_moanin)->files.size(), 2, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->find(u"saveText"_s) ? m_app->find(u"saveText"_s)->property("text").toString()
                                                              : QString(),
                                  u"Nothing new to save."_s, 20000);

        press(u"appBarBack"_s);
        QTRY_COMPARE(m_app->location(), u"/ensembles/"_s + m_band + u"/titles"_s);
        m_app->settle();
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     QQuickItem *r = m_app->find(u"titleRow:"_s + m_moanin);
                                     return r && !m_app->find(u"missingPill"_s, r);
                                 }()),
                                 20000);
        m_app->screenshot(u"manage-charts-after-save"_s);
        QTRY_COMPARE_WITH_TIMEOUT(drawerSyncTitle(), u"Updates available"_s, 20000);
        QVERIFY(m_app->waitStill(m_app->find(u"drawerSyncTitle"_s)));
        m_app->screenshot(u"drawer-updates-available"_s);
        closeDrawer();
    }

    // Inviting Mia, who is a member already, sends nothing and says so.
    // The server ends the session: "Manage people" shows the expired
    // session's error and the sync page its failed check. Signing in through
    // the page's own "Sign in" brings the user back to a page that has loaded
    // again, without a visit elsewhere or "Sync now".
    void aPageOfAnEndedSessionLoadsAgainAfterSigningIn_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("signIn");
        QTest::newRow("people") << u"members"_s << u"emptyStateAction"_s;
        QTest::newRow("sync") << u"sync"_s << u"syncSignIn"_s;
    }
    void aPageOfAnEndedSessionLoadsAgainAfterSigningIn()
    {
        QFETCH(QString, page);
        QFETCH(QString, signIn);
        m_server.expireAccessTokens();
        m_server.inject("POST", u"/auth/refresh"_s, fake::Fault::error(401, u"invalid_token"_s));
        m_app->services().router()->go(u"/ensembles/"_s + m_band + u"/"_s + page);
        QQuickItem *syncButton = nullptr;
        const auto syncTip = [&] { return syncButton ? syncButton->property("tooltip").toString() : QString(); };
        const auto failure = [&]() -> QString {
            if (page == u"members"_s) {
                QQuickItem *error = m_app->find(u"membersError"_s);
                QQuickItem *message = error ? m_app->find(u"emptyStateMessage"_s, error) : nullptr;
                return message ? message->property("text").toString() : QString();
            }
            QQuickItem *message = m_app->find(u"syncMessage"_s);
            return message ? message->property("text").toString() : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!failure().isEmpty(), 30000);
        QVERIFY2(failure().startsWith(page == u"members"_s ? u"Your session has expired."_s : u"Could not check for updates: "_s),
                 qPrintable(failure()));
        syncButton = m_app->waitFor(u"syncStatusButton"_s, 20000);
        QVERIFY(syncButton);
        QTRY_COMPARE(syncTip(), u"Signed out - your downloaded charts still work"_s);
        m_app->settle();
        m_app->screenshot(u"session-ended-"_s + page);

        press(signIn);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->location(), u"/signin"_s, 20000);
        m_app->settle();
        QVERIFY(m_app->typeInto(u"signInEmail"_s, u"alex@example.org"_s));
        QVERIFY(m_app->typeInto(u"signInPassword"_s, u"pass-word-1"_s));
        press(u"signInSubmit"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->location(), u"/ensembles/"_s + m_band + u"/"_s + page, 30000);

        if (page == u"members"_s) {
            QVERIFY(m_app->waitFor(u"member:"_s + m_miaMember, 30000));
            QVERIFY(!m_app->find(u"membersError"_s));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(failure().isEmpty() || !m_app->find(u"syncMessage"_s), 30000);
            QVERIFY(!m_app->find(u"syncSessionExpired"_s));
        }
        m_app->settle();
        syncButton = m_app->waitFor(u"syncStatusButton"_s, 20000);
        QVERIFY(syncButton);
        // The server answers again: up to date, or with the changes of the
        // tests before; neither signed out nor offline.
        QTRY_VERIFY_WITH_TIMEOUT(syncTip() == u"Up to date"_s || syncTip() == u"Updates available - tap to sync"_s, 30000);
        m_app->settle();
        m_app->screenshot(u"session-back-"_s + page);
        m_server.clearFaults();
    }

    // The server ends the session while the sync page shows the server's
    // preview: "Sync now" fails, the page tells when the copy was last synced
    // in place of the preview, and the drawer says the session has ended.
    void aFailedSyncOfAnEndedSessionIsNotToldAsUpToDate()
    {
        m_app->services().router()->go(u"/ensembles/"_s + m_band + u"/sync"_s);
        const auto shownText = [&](const QString &name) {
            QQuickItem *item = m_app->find(name);
            return item ? item->property("text").toString() : QString();
        };
        QQuickItem *syncNow = m_app->waitFor(u"syncNowButton"_s, 30000);
        QVERIFY(syncNow);
        // The page's check answered: the server's preview is shown.
        QTRY_VERIFY_WITH_TIMEOUT(syncNow->isEnabled() && !shownText(u"syncStatusTitle"_s).isEmpty()
                                     && shownText(u"syncStatusTitle"_s) != u"Last synced"_s,
                                 30000);
        m_app->settle();

        m_server.expireAccessTokens();
        m_server.inject("POST", u"/auth/refresh"_s, fake::Fault::error(401, u"invalid_token"_s));
        m_app->click(syncNow);
        QTRY_VERIFY_WITH_TIMEOUT(shownText(u"syncMessage"_s).startsWith(u"Sync failed: "_s), 30000);
        QCOMPARE(shownText(u"syncStatusTitle"_s), u"Last synced"_s);
        QVERIFY(!shownText(u"syncStatusSubtitle"_s).isEmpty());
        QQuickItem *syncButton = m_app->waitFor(u"syncStatusButton"_s);
        QVERIFY(syncButton);
        QTRY_COMPARE(syncButton->property("tooltip").toString(), u"Signed out - your downloaded charts still work"_s);

        QVERIFY(m_app->waitFor(u"syncSessionExpired"_s));
        m_app->settle();
        m_app->screenshot(u"sync-failed-session-ended"_s);

        // The drawer says so too.
        m_app->services().router()->go(u"/"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->find(u"ensembleSyncPage"_s), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(drawerSyncTitle(), u"Signed out"_s, 20000);
        m_app->screenshot(u"drawer-session-ended"_s);
        closeDrawer();

        m_server.clearFaults();
        const QString failure = testsupport::failureText(
            m_app->services().account()->session().signIn(u"alex@example.org"_s, u"pass-word-1"_s));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->services().account()->sessionExpired(), 20000);
    }

    void invitingAMemberTellsTheTruth()
    {
        m_app->services().router()->go(u"/ensembles/"_s + m_band + u"/members"_s);
        QVERIFY(m_app->waitFor(u"member:"_s + m_miaMember, 30000));
        m_app->settle();
        const qsizetype invites = m_server.state().ensemble(m_band)->invites.size();
        press(u"inviteButton"_s);
        press(u"inviteByEmail"_s);
        QQuickItem *email = m_app->waitFor(u"inviteEmail"_s);
        QVERIFY(email);
        QTRY_VERIFY(email->hasActiveFocus());
        m_app->type(u"Mia@example.org"_s);
        press(u"dialogConfirm"_s);
        // Behind the notices before it, each shown for its time.
        QTRY_COMPARE_WITH_TIMEOUT(m_app->services().noticeCenter()->current(), u"Mia@example.org is already a member of this ensemble."_s, 30000);
        QCOMPARE(m_server.state().ensemble(m_band)->invites.size(), invites);
        m_app->screenshot(u"invite-member-notice"_s);
    }

};

QTEST_MAIN(TestE2eEnsembleAdmin)
#include "tst_e2e_ensemble_admin.moc"
