// An ensemble admin's title editor in the real application against the fake
// ensemble server: signed in, the admin opens a title, drops two part files
// from the desktop (a PDF and a picture), sees them land on their parts and
// saves; the server then holds each on its part, and the editor shows them as
// the server's files. A tap on the zone opens the file dialog in the
// documents, where several part files are picked at once.
#include "app/router.h"
#include "core/widgets/notice_center.h"
#include "data/account/repositories/account_repository.h"
#include "data/api/api_endpoint.h"
#include "support/await.h"
#include "support/e2e_app.h"
#include "support/file_dialog.h"
#include "support/fake_ensemble_server.h"
#include "support/fake_file_picker.h"

#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestE2eTitleEditor : public QObject {
    Q_OBJECT

    e2e::Home m_home;
    FakeEnsembleServer m_server;
    std::unique_ptr<e2e::App> m_app;
    QTemporaryDir m_desktop;
    QString m_ensemble, m_title, m_trumpet, m_piano, m_drums;

    void press(const QString &name)
    {
        QQuickItem *item = m_app->waitFor(name, 30000);
        QVERIFY2(item, qPrintable(u"not shown: "_s + name));
        QVERIFY2(m_app->waitStill(item), qPrintable(u"still moving: "_s + name));
        m_app->click(item);
    }
    QString shownText(const QString &name) const
    {
        QQuickItem *item = m_app->find(name);
        return item ? item->property("text").toString() : QString();
    }

    QUrl desktopFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(m_desktop.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return QUrl::fromLocalFile(f.fileName());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        const QString admin = m_server.addUser(u"alex@example.org"_s, u"pass-word-1"_s, u"Alex"_s);
        m_ensemble = m_server.addEnsemble(u"Riverside Big Band"_s, admin);
        m_trumpet = m_server.addPart(m_ensemble, u"Trumpet 1"_s);
        m_piano = m_server.addPart(m_ensemble, u"Piano"_s);
        m_drums = m_server.addPart(m_ensemble, u"Drums"_s);
        m_title = m_server.addTitle(m_ensemble, u"Moanin'"_s);
        const ApiEndpoint endpoint{m_server.baseUrl(), TestTls::shared().clientConfiguration()};
        m_app = std::make_unique<e2e::App>(m_home, AppServices::Options{.accountOptions = {.endpoint = endpoint}});
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        QVERIFY(m_app->services().account());
        testsupport::await(m_app->services().account()->session().signIn(u"alex@example.org"_s, u"pass-word-1"_s));
    }
    void cleanupTestCase()
    {
        m_app.reset();
    }

    void droppedPartFilesAreSavedOntoTheirParts()
    {
        m_app->services().router()->go(u"/ensembles/"_s + m_ensemble + u"/titles/"_s + m_title);
        QQuickItem *zone = m_app->waitFor(u"dropZone"_s, 20000);
        QVERIFY(zone);
        m_app->settle();
        QCOMPARE(m_app->find(u"appBarTitle"_s)->property("text").toString(), u"Moanin'"_s);

        QMimeData mime;
        mime.setUrls({desktopFile(u"Moanin - Trumpet 1.pdf"_s, FakeEnsembleServer::pdf(u"tp1"_s)),
                      desktopFile(u"Drums.jpg"_s, testsupport::pictureBytes("JPG"))});
        const QPoint p = zone->mapToScene(QPointF(zone->width() / 2, zone->height() / 2)).toPoint();
        QDragEnterEvent enter(p, Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_app->window(), &enter);
        QTRY_COMPARE(m_app->find(u"dropZoneText"_s)->property("text").toString(), u"Drop to add"_s);
        QDropEvent drop(QPointF(p), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_app->window(), &drop);

        // Both fly to their cards; the bar then counts two changes.
        QTRY_COMPARE_WITH_TIMEOUT(m_app->find(u"saveText"_s)->property("text").toString(), u"2 changes to save."_s,
                                  20000);
        QQuickItem *save = m_app->waitFor(u"saveButton"_s);
        QTRY_VERIFY(save->isEnabled());
        m_app->click(save);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.state().ensemble(m_ensemble)->title(m_title)->files.size(), 2, 20000);
        QHash<QString, QString> attached;
        for (const fake::File &f : m_server.state().ensemble(m_ensemble)->title(m_title)->files)
            attached.insert(f.partId, f.filename);
        QCOMPARE(attached.value(m_trumpet), u"Moanin - Trumpet 1.pdf"_s);
        QCOMPARE(attached.value(m_drums), u"Drums.pdf"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->find(u"saveText"_s) ? m_app->find(u"saveText"_s)->property("text").toString()
                                                              : QString(),
                                  u"Nothing new to save."_s, 20000);
        m_app->screenshot(u"title-editor-saved"_s);
    }

    void partFilesArePickedSeveralAtOnce()
    {
        const QDir documents(QDir(m_home.path()).filePath(u"Documents"_s));
        for (const QString &name : {u"Moanin - Piano.pdf"_s, u"Moanin - Notes.pdf"_s}) {
            QFile f(documents.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(FakeEnsembleServer::pdf(name));
        }
        QQuickItem *zone = m_app->waitFor(u"dropZone"_s, 20000);
        QVERIFY(zone);
        m_app->click(zone);
        const e2e::FileDialog dialog = e2e::FileDialog::waitForOpen();
        QVERIFY(dialog.isOpen());
        QCOMPARE(dialog.dialog()->windowTitle(), u"Add part files"_s);
        QCOMPARE(dialog.folder(), documents.absolutePath());
        QVERIFY(dialog.filterLineFits());
        QVERIFY(dialog.select({u"Moanin - Piano.pdf"_s, u"Moanin - Notes.pdf"_s}));
        QVERIFY(dialog.accept());
        // The piano's file lands on its card, the other waits in the tray.
        QTRY_COMPARE_WITH_TIMEOUT(m_app->find(u"saveText"_s)->property("text").toString(), u"1 change to save."_s,
                                  20000);
        QTRY_VERIFY(m_app->findText(u"Moanin - Piano.pdf"_s));
        QTRY_VERIFY(m_app->findText(u"Moanin - Notes.pdf"_s));
    }

    // A drop that names no file on this computer (a pattern, say) adds
    // nothing and says so in a sentence; the file system's words go to the log.
    void aDropOfNoFileSaysSoPlainly()
    {
        QQuickItem *zone = m_app->waitFor(u"dropZone"_s, 20000);
        QVERIFY(zone);
        m_app->settle();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(m_desktop.filePath(u"*.pdf"_s))});
        const QPoint p = zone->mapToScene(QPointF(zone->width() / 2, zone->height() / 2)).toPoint();
        QDragEnterEvent enter(p, Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_app->window(), &enter);
        QDropEvent drop(QPointF(p), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_app->window(), &drop);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->services().noticeCenter()->current(),
                                  u"*.pdf isn't there, so nothing was added."_s, 20000);
    }

    // Two admins on one chart's page remove the same file; the other one
    // saved first. This admin's Save meets "No such file", which means the
    // file is gone as wanted: the save counts it and goes on, and the bar
    // has nothing left to save.
    void aFileAnotherAdminRemovedIsSavedAsRemoved()
    {
        m_app->services().router()->go(u"/"_s);
        QVERIFY(m_app->waitForHome());
        m_app->services().router()->go(u"/ensembles/"_s + m_ensemble + u"/titles/"_s + m_title);
        QVERIFY(m_app->waitFor(u"dropZone"_s, 20000));
        m_app->settle();
        QTRY_COMPARE_WITH_TIMEOUT(shownText(u"saveText"_s), u"Nothing new to save."_s, 20000);
        press(u"cardMenu:"_s + m_drums);
        press(u"rowAction:Remove file"_s);
        QTRY_COMPARE(shownText(u"saveText"_s), u"1 change to save."_s);
        m_server.state().ensemble(m_ensemble)->title(m_title)->files.removeIf(
            [this](const fake::File &f) { return f.partId == m_drums; });
        const QString removal = u"/ensembles/"_s + m_ensemble + u"/titles/"_s + m_title + u"/files/"_s + m_drums;
        QCOMPARE(m_server.count("DELETE", removal), 0);

        press(u"saveButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->services().noticeCenter()->current(), u"Saved 1 change."_s, 30000);
        QCOMPARE(m_server.count("DELETE", removal), 1);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(u"saveText"_s), u"Nothing new to save."_s, 20000);
        m_app->settle();
        m_app->screenshot(u"title-editor-removed-elsewhere"_s);
        const fake::Title *title = m_server.state().ensemble(m_ensemble)->title(m_title);
        QCOMPARE(title->files.size(), 1);
        QCOMPARE(title->files.first().partId, m_trumpet);
    }

    // The other admin deleted the piano part while this one renames it:
    // "No such part", and the list loads again without it.
    void aPartAnotherAdminDeletedLeavesTheListWhenRenamed()
    {
        m_app->services().router()->go(u"/ensembles/"_s + m_ensemble + u"/parts"_s);
        QVERIFY(m_app->waitFor(u"partMenu:"_s + m_piano, 30000));
        m_app->settle();
        m_server.state().ensemble(m_ensemble)->parts.removeIf([this](const fake::Part &p) { return p.id == m_piano; });
        press(u"partMenu:"_s + m_piano);
        press(u"rowAction:Rename"_s);
        QQuickItem *field = m_app->waitFor(u"contentNameField"_s);
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());
        m_app->type(u" Keys"_s);
        press(u"dialogConfirm"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->services().noticeCenter()->current(), u"No such part"_s, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->find(u"partMenu:"_s + m_piano), 20000);
        QVERIFY(m_app->waitFor(u"partMenu:"_s + m_trumpet, 20000));
        QVERIFY(m_app->find(u"partMenu:"_s + m_drums));
        m_app->settle();
        m_app->screenshot(u"parts-deleted-elsewhere"_s);
    }
};

QTEST_MAIN(TestE2eTitleEditor)
#include "tst_e2e_title_editor.moc"
