// A real Secret Service that stops answering (SIGSTOP): the settings load ends
// at its limit with the defaults, and reads that were given up before their
// turn never reach the keyring, so the database key's read runs right after
// the one read that was already under way. The keyring runs on a D-Bus
// session of this test's own, so that no other test meets the stopped one.
#include "core/secure/secure_storage.h"
#include "core/settings/app_settings.h"
#include "support/run_task.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {
// Whether the read ended as one given up before its turn.
QCoro::Task<bool> droppedUnasked(QCoro::Task<std::optional<QString>> read)
{
    try {
        co_await std::move(read);
    } catch (const UnwantedRead &) {
        co_return true;
    } catch (...) {
        // Any other failure is not a dropped read.
    }
    co_return false;
}
} // namespace

class TestStoppedKeyring : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_service = u"TambrelTest-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    SecureStorage m_storage;

    void stop(bool stopped) { ::kill(pid_t(m_keyring.processId()), stopped ? SIGSTOP : SIGCONT); }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty()
            || QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s).isEmpty())
            QSKIP("dbus-daemon and gnome-keyring-daemon are needed for a keyring of this test's own");
        QDir(m_home.path()).mkpath(u"run"_s);
        QFile::setPermissions(m_home.filePath(u"run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_bus.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        QVERIFY(m_bus.waitForReadyRead(10000));
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Before this process's first use of D-Bus: every connection it makes goes here.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, m_home.path());
        env.insert(u"XDG_RUNTIME_DIR"_s, m_home.filePath(u"run"_s));
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, QString::fromUtf8(address));
        m_keyring.setProcessEnvironment(env);
        m_keyring.start(u"gnome-keyring-daemon"_s, {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
        QVERIFY(m_keyring.waitForStarted(10000));
        m_keyring.write("tambrel-test\n");
        m_keyring.closeWriteChannel();

        m_storage = SecureStorage(std::make_shared<KeychainSecureStoreBackend>(m_service));
        // The keyring answers (its first answer may take a moment while it starts).
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                try {
                    runTask(m_storage.writeValue(SecureKeys::themeMode, u"dark"_s));
                    return true;
                } catch (...) {
                    return false;
                }
            }(),
            20000);
        runTask(m_storage.writeValue(SecureKeys::dbPass, u"stored-pass"_s));
    }

    void cleanupTestCase()
    {
        if (m_keyring.state() != QProcess::NotRunning) {
            stop(false);
            m_keyring.kill();
            m_keyring.waitForFinished(10000);
        }
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.kill();
            m_bus.waitForFinished(10000);
        }
    }

    void aStoppedKeyringLeavesTheDefaultsAndDropsTheReadsGivenUp()
    {
        stop(true);
        AppSettings settings(m_storage, nullptr, std::chrono::milliseconds(100));
        runTask(settings.load(), std::chrono::seconds(10));
        QCOMPARE(settings.themeMode(), AppSettings::ThemeMode::Light);

        // Behind the read still under way: one given up already, and the key.
        auto dropped =
            SharedTask<bool>::start(droppedUnasked(m_storage.readValue(SecureKeys::verticalZoom, QDeadlineTimer(0))));
        auto key = SharedTask<std::optional<QString>>::start(m_storage.readValue(SecureKeys::dbPass));
        stop(false);
        QCOMPARE(runTask(key.wait()), std::optional<QString>(u"stored-pass"_s));
        QVERIFY(runTask(dropped.wait()));
        // The stored theme came too late for this run.
        QCOMPARE(settings.themeMode(), AppSettings::ThemeMode::Light);
    }
};

QTEST_GUILESS_MAIN(TestStoppedKeyring)
#include "tst_stopped_keyring.moc"
