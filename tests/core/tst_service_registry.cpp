// A service that nothing provides is a wiring fault: a debug build and a test
// run end at once with the type's name, a release build logs it once per type
// and the asker goes on without it.
#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/theme/theme.h"
#include "core/util/service_registry.h"
#include "core/util/timer_source.h"

#include <QProcess>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace wiring_test {
// Services of this test alone: what the release build logs of them is this
// test's to read (it logs each type once in a process).
struct UnwiredClock {};
struct UnwiredStore {};
struct WiredStore {};
} // namespace wiring_test

namespace {
// Set in the program the death test starts: which lookup it makes before the
// tests run.
const char *const kLookupVariable = "TAMBREL_SERVICE_LOOKUP";

void lookUpAndEnd(const QByteArray &lookup)
{
    QObject asker;
    ServiceRegistry registry;
    if (lookup == "unserved") {
        serviceFor<Theme>(&asker);
    } else if (lookup == "unprovided") {
        registry.serve(&asker);
        serviceFor<TimerSource>(&asker);
    } else if (lookup == "required") {
        registry.serve(&asker);
        try {
            requireService<Theme>(&asker);
        } catch (...) {
            // A type test: reaching here means the lookup did not end the run.
            std::exit(3);
        }
    }
    std::exit(0);
}
} // namespace

class TestServiceRegistry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        const QByteArray lookup = qgetenv(kLookupVariable);
        if (!lookup.isEmpty())
            lookUpAndEnd(lookup);
    }

    void aMissingServiceEndsTheRunWithItsName_data()
    {
        QTest::addColumn<QByteArray>("lookup");
        QTest::addColumn<QString>("line");
        QTest::newRow("an object no root serves") << QByteArray("unserved")
                                                  << u"services: QObject asked for Theme, but no root serves it"_s;
        QTest::newRow("a root without the service")
            << QByteArray("unprovided") << u"services: QObject asked for TimerSource, which its root does not provide"_s;
        QTest::newRow("a step that requires it") << QByteArray("required")
                                                 << u"services: QObject asked for Theme, which its root does not provide"_s;
    }
    void aMissingServiceEndsTheRunWithItsName()
    {
        QFETCH(QByteArray, lookup);
        QFETCH(QString, line);
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kLookupVariable), QString::fromLatin1(lookup));
        // The end is the point: no debugger to print its stack, no core file.
        environment.insert(u"QTEST_DISABLE_STACK_DUMP"_s, u"1"_s);
        environment.insert(u"QTEST_DISABLE_CORE_DUMP"_s, u"1"_s);
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        // The lookup runs in initTestCase, before the one test named here.
        run.start(QCoreApplication::applicationFilePath(), {u"aReleaseBuildLogsEachMissingTypeOnce"_s});
        QVERIFY(run.waitForFinished(120000));
        const QString output = QString::fromUtf8(run.readAll());
        QCOMPARE(run.exitStatus(), QProcess::CrashExit);
        QVERIFY2(output.contains(line), qPrintable(output));
    }

    // The release build: the first lookup of each missing type is logged, the
    // asker gets null and goes on; a step that requires it fails with the name.
    void aReleaseBuildLogsEachMissingTypeOnce()
    {
        QStringList warnings;
        AppLog::setSink({{}, [&](AppLog::Level level, const QString &message, const QString &, const QString &) {
                             if (level == AppLog::Warning)
                                 warnings << message;
                         }});
        const auto restoreSink = qScopeGuard([] { AppLog::clearSink(); });
        ServiceRegistry release(ServiceRegistry::OnMissing::LogOnce);
        wiring_test::WiredStore wired;
        release.provide(&wired);
        QObject asker;
        release.serve(&asker);

        for (int i = 0; i < 3; ++i) {
            QCOMPARE(serviceFor<wiring_test::UnwiredClock>(&asker), nullptr);
            QCOMPARE(serviceFor<wiring_test::WiredStore>(&asker), &wired);
        }
        QCOMPARE(serviceFor<wiring_test::UnwiredStore>(&asker), nullptr);
        QString refused;
        try {
            requireService<wiring_test::UnwiredStore>(&asker);
        } catch (const StateError &error) {
            refused = error.message();
        }
        QCOMPARE(refused, u"No wiring_test::UnwiredStore serves this screen"_s);

        QCOMPARE(warnings, (QStringList{
                               u"services: QObject asked for wiring_test::UnwiredClock, which its root does not "
                               "provide; it goes on without one"_s,
                               u"services: QObject asked for wiring_test::UnwiredStore, which its root does not "
                               "provide; it goes on without one"_s,
                           }));
    }
};

QTEST_GUILESS_MAIN(TestServiceRegistry)
#include "tst_service_registry.moc"
