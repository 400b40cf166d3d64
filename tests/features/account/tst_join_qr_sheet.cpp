// The join code sheet and its card: the code forms and file name, the PNG's
// size and layout read back with its QR modules checked against
// libqrencode's matrix, new codes, saving through the file picker and
// sharing through the share layer without leaving the live code behind.
#include "core/platform/share_sheet.h"
#include "core/widgets/notice_center.h"
#include "features/account/viewmodels/account_view_model.h"
#include "features/account/views/join_qr_sheet.h"
#include "features/account/widgets/qr_code.h"
#include "support/account_test_env.h"
#include "support/api_test_env.h"
#include "support/fake_file_picker.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {
bool isDark(QRgb p)
{
    return qGray(p) < 128;
}

// The darkest grey in a band of rows (255 when it is all white).
int darkest(const QImage &image, int top, int bottom, int left = 0, int right = join_qr::kImageWidth)
{
    int min = 255;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            min = std::min(min, qGray(image.pixel(x, y)));
    return min;
}

// The rows of a band that hold any ink.
QList<int> inkedRows(const QImage &image, int top, int bottom)
{
    QList<int> rows;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 200) {
                rows << y;
                break;
            }
        }
    }
    return rows;
}

// A share layer whose platform refuses the hand-over.
class RefusingShareSheet : public ShareSheet {
public:
    RefusingShareSheet() : ShareSheet(nullptr, nullptr) {}
    QStringList seen;

protected:
    QCoro::Task<bool> handOver(QString path, QString, QString) override
    {
        seen << path;
        throw AppException(u"Sharing was refused"_s);
        co_return false;
    }
};
} // namespace

class TestJoinQrSheet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void codeForms_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("pretty");
        QTest::newRow("eight") << u"ABCD2345"_s << u"ABCD 2345"_s;
        QTest::newRow("seven") << u"ABCD234"_s << u"ABCD234"_s;
        QTest::newRow("nine") << u"ABCD23456"_s << u"ABCD23456"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void codeForms()
    {
        QFETCH(QString, code);
        QTEST(join_qr::prettyCode(code), "pretty");
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("blanks") << u"Big Band 2024"_s << u"join-Big-Band-2024.png"_s;
        QTest::newRow("accents and punctuation") << u"Chor Süd & West"_s << u"join-Chor-S-d-West.png"_s;
        QTest::newRow("underscore kept") << u"a_b"_s << u"join-a_b.png"_s;
        QTest::newRow("path characters") << u"../etc/x"_s << u"join--etc-x.png"_s;
        QTest::newRow("empty") << QString() << u"join-.png"_s;
    }
    void fileNames()
    {
        QFETCH(QString, name);
        QTEST(join_qr::imageFileName(name), "file");
    }

    void shareTextSpacesTheCode()
    {
        QCOMPARE(join_qr::shareText(u"Big Band"_s, u"ABCD2345"_s),
                 u"Join Big Band on Tambrel - scan the QR or enter the code ABCD 2345."_s);
    }

    void matrixIsTheSmallestVersionAtLevelL()
    {
        // Eight characters of the join alphabet fit version 1 (21 modules).
        const QrMatrix m = QrMatrix::encode(u"ABCD2345"_s);
        QCOMPARE(m.version, 1);
        QCOMPARE(m.size, 21);
        // The finder pattern's corner modules.
        QVERIFY(m.isDark(0, 0) && m.isDark(6, 6) && !m.isDark(7, 7));
    }

    void cardLayoutAndModules_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("join code") << u"ABCD2345"_s;
        QTest::newRow("other length") << u"WXYZ7"_s;
    }
    void cardLayoutAndModules()
    {
        QFETCH(QString, code);
        QImage card;
        QVERIFY(card.loadFromData(join_qr::buildJoinQrImage(code, u"Big Band"_s), "PNG"));
        QCOMPARE(card.size(), QSize(800, 980));
        QCOMPARE(card.pixel(0, 0), qRgb(255, 255, 255));
        QCOMPARE(card.pixel(799, 979), qRgb(255, 255, 255));

        // Every module of libqrencode's matrix, at its centre in the 520 square at (140, 220).
        const QrMatrix m = QrMatrix::encode(code);
        const double step = 520.0 / m.size;
        for (int y = 0; y < m.size; ++y) {
            for (int x = 0; x < m.size; ++x) {
                const QPoint centre(int(140 + (x + 0.5) * step), int(220 + (y + 0.5) * step));
                QVERIFY2(isDark(card.pixel(centre)) == m.isDark(x, y), qPrintable(u"module %1,%2"_s.arg(x).arg(y)));
            }
        }
        // Edge to edge: the finder pattern fills the square's corner.
        QVERIFY(isDark(card.pixel(140, 220)));
        QVERIFY(isDark(card.pixel(659, 220)));
        QVERIFY(!isDark(card.pixel(139, 400)) && !isDark(card.pixel(660, 400)));
        // No quiet zone of its own, and nothing else drawn beside it.
        QCOMPARE(darkest(card, 200, 219, 140, 660), 255);
        QCOMPARE(darkest(card, 220, 740, 0, 139), 255);

        // The name near the top, the code under the QR, the caption grey.
        QVERIFY(darkest(card, 60, 130) < 60);
        QVERIFY(darkest(card, 790, 870) < 60);
        const int caption = darkest(card, 890, 940);
        QVERIFY2(caption > 60 && caption < 160, qPrintable(QString::number(caption)));
        QCOMPARE(darkest(card, 950, 980), 255);
    }

    void aLongNameWrapsOnceAndLeavesTheCodeInPlace()
    {
        QImage shortCard, longCard;
        QVERIFY(shortCard.loadFromData(join_qr::buildJoinQrImage(u"ABCD2345"_s, u"Band"_s)));
        const QString longName = u"The Very Long Name of a Community Wind Orchestra and Big Band of the Northern Hills"_s;
        QVERIFY(longCard.loadFromData(join_qr::buildJoinQrImage(u"ABCD2345"_s, longName)));
        const QList<int> oneLine = inkedRows(shortCard, 40, 215);
        const QList<int> twoLines = inkedRows(longCard, 40, 215);
        QVERIFY(!oneLine.isEmpty());
        // A second line of ink below the first, ending above the QR code.
        QVERIFY2(twoLines.last() > oneLine.last() + 30, qPrintable(u"%1 %2"_s.arg(twoLines.last()).arg(oneLine.last())));
        QVERIFY(twoLines.last() < 215);
        // The text stays within 720 pixels, centred.
        QCOMPARE(darkest(longCard, 40, 215, 0, 40), 255);
        QCOMPARE(darkest(longCard, 40, 215, 760, 800), 255);
        // The QR code and the code text do not move.
        for (int y = 220; y < 980; y += 3)
            for (int x = 0; x < 800; x += 3)
                QCOMPARE(longCard.pixel(x, y), shortCard.pixel(x, y));
    }

    void sheetLoadsRenewsSavesAndShares()
    {
        ApiTestEnv env;
        const QString admin = env.server.addUser(u"alex@example.test"_s, u"admin-pass-1"_s, u"Alex"_s);
        const QString id = env.server.addEnsemble(u"Big Band 2024"_s, admin);
        env.signIn(admin);
        const QString first = env.server.state().ensemble(id)->joinCode;
        AccountTestEnv account(env);
        JoinQrSheetModel sheet(AccountViewModel::of(account.repo), nullptr);
        sheet.setEnsembleId(id);
        sheet.setEnsembleName(u"Big Band 2024"_s);
        QVERIFY(sheet.loading());
        await(sheet.load());
        QCOMPARE(sheet.code(), first);
        QCOMPARE(sheet.prettyCodeText(), first.left(4) + u' ' + first.right(4));

        // A new code replaces the old one on the server and in the sheet.
        QVERIFY(sheet.newCode());
        QCOMPARE(sheet.runningAction(), u"new"_s);
        QVERIFY(!sheet.save());
        QTRY_COMPARE(sheet.runningAction(), QString());
        const QString second = env.server.state().ensemble(id)->joinCode;
        QVERIFY(second != first);
        QCOMPARE(sheet.code(), second);

        // A failed load shows its failure but keeps the code.
        env.server.inject("GET", u"/ensembles/"_s + id + u"/join-token"_s,
                          fake::Fault::error(503, u"down"_s, u"Try later"_s));
        await(sheet.load());
        QCOMPARE(sheet.errorText(), u"Try later"_s);
        QCOMPARE(sheet.code(), second);
        env.server.clearFaults();
        await(sheet.load());
        QCOMPARE(sheet.errorText(), QString());

        // Saving: the picker's dialog with its title and name; cancelling writes nothing.
        PickerFixture picker;
        picker.services.serve(&sheet);
        picker.services.noticeCenter()->clear();
        QVERIFY(sheet.save());
        QTRY_COMPARE(sheet.runningAction(), QString());
        QCOMPARE(picker.picker.requests.size(), 1);
        QCOMPARE(picker.picker.requests.first().title, u"Save join code image"_s);
        QCOMPARE(picker.picker.requests.first().suggestedName, u"join-Big-Band-2024.png"_s);
        QVERIFY(picker.picker.requests.first().extensions.isEmpty());
        QCOMPARE(QDir(picker.folder.path()).entryList(QDir::Files), QStringList());
        QCOMPARE(picker.services.noticeCenter()->current(), QString());

        const QUrl target = picker.missing(u"card.png"_s);
        picker.picker.answers.enqueue({target});
        QVERIFY(sheet.save());
        QTRY_COMPARE(sheet.runningAction(), QString());
        QImage saved;
        QVERIFY(saved.load(target.toLocalFile()));
        QCOMPARE(saved.size(), QSize(800, 980));
        QCOMPARE(picker.services.noticeCenter()->current(), QString());

        // Sharing: picture and text on the clipboard, a notice, and no file left behind.
        QTemporaryDir temp;
        qputenv("TMPDIR", temp.path().toUtf8());
        QVERIFY(sheet.share());
        QTRY_COMPARE(sheet.runningAction(), QString());
        QCOMPARE(picker.services.noticeCenter()->current(), ShareSheet::clipboardNotice());
        const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
        QVERIFY(clip && clip->hasImage());
        QCOMPARE(qvariant_cast<QImage>(clip->imageData()).size(), QSize(800, 980));
        QCOMPARE(clip->text(), u"Join Big Band 2024 on Tambrel - scan the QR or enter the code "_s +
                                   join_qr::prettyCode(second) + u'.');
        QCOMPARE(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(picker.services.shareSheet()->keptFiles().isEmpty());

        // A refused share: the failure as a notice, and still no file left.
        RefusingShareSheet refusing;
        AppServices refusingServices(AppServices::Options{.shareSheet = &refusing, .secureStore = picker.store});
        refusingServices.serve(&sheet);
        QVERIFY(sheet.share());
        QTRY_COMPARE(sheet.runningAction(), QString());
        QCOMPARE(refusing.seen, QStringList{QDir(temp.path()).filePath(u"join-Big-Band-2024.png"_s)});
        QCOMPARE(refusingServices.noticeCenter()->current(), u"Sharing was refused"_s);
        QCOMPARE(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        qunsetenv("TMPDIR");
    }
};

QTEST_MAIN(TestJoinQrSheet)
#include "tst_join_qr_sheet.moc"
