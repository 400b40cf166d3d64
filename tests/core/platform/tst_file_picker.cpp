// The picker hands back the chosen files' names and bytes, read off the UI thread.
#include "support/fake_file_picker.h"

#include "core/util/async.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
QCoro::Task<> pick(FilePicker *picker, QStringList ext, bool multiple, QList<PickedFile> *out, QString *error)
{
    try {
        *out = co_await picker->pickFiles(ext, multiple);
    } catch (const AppException &e) {
        *error = e.message();
    }
}

QCoro::Task<> save(FilePicker *picker, QString name, QByteArray bytes, int *result)
{
    *result = (co_await picker->saveBytes(name, bytes)) ? 1 : 0;
}

QUrl writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return QUrl::fromLocalFile(f.fileName());
}
} // namespace

class TestFilePicker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void picksReturnNamesAndBytesInOrder()
    {
        QTemporaryDir dir;
        FakeFilePicker picker;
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
        picker.answers.enqueue({});
        picker.answers.enqueue({QUrl::fromLocalFile(dir.filePath("gone.pdf"))});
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
        connect(&picker, &FilePicker::requested, &picker,
                [&](int id, FilePicker::Mode mode, const QStringList &filters, const QString &) {
                    QCOMPARE(mode, FilePicker::Mode::OpenOne);
                    QVERIFY(filters.first().contains(QStringLiteral("*.pdf")));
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
        picker.answers.enqueue({QUrl::fromLocalFile(dir.filePath("code.png"))});
        int result = -1;
        runDetached(save(&picker, "code.png", "PNGDATA", &result), "save");
        QTRY_COMPARE(result, 1);
        QFile f(dir.filePath("code.png"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("PNGDATA"));
        runDetached(save(&picker, "code.png", "X", &result), "save"); // cancelled
        QTRY_COMPARE(result, 0);
    }
};

QTEST_GUILESS_MAIN(TestFilePicker)
#include "tst_file_picker.moc"
