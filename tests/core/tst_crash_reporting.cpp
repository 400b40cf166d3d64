// Crash reporting against a local report endpoint: off in test runs, what
// each event carries, the user, secrets kept out, and the report a fatal
// crash leaves for the next start.
#include "core/diagnostics/app_log.h"
#include "core/diagnostics/crash_reporting.h"
#include "core/exceptions/app_exception.h"
#include "support/local_http_server.h"
#include "support/run_task.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QProcess>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {
// Parses the body of one recorded request. An index with no request gives an empty object, so a
// missing event shows up as a failed comparison.
QJsonObject eventAt(const LocalHttpServer &server, int index)
{
    return QJsonDocument::fromJson(server.requests().value(index).body).object();
}

// Flattens an event's breadcrumbs to "category: message" in their stored order, so last() is the
// newest. A category "network" with the message "GET /me" becomes "network: GET /me".
QStringList breadcrumbMessages(const QJsonObject &event)
{
    QStringList out;
    for (const auto &b : event.value(QStringLiteral("breadcrumbs")).toArray())
        out << b.toObject().value(QStringLiteral("category")).toString() + QStringLiteral(": ")
                   + b.toObject().value(QStringLiteral("message")).toString();
    return out;
}

// Options for a reporter inside the test process. The fatal handlers stay off here, because the
// test process must not take over its own crash signals; the child started by the crash test in
// main() leaves that option at its default. Tests that write no report pass an empty directory.
CrashReporterOptions localOptions(const LocalHttpServer &server, const QString &dir)
{
    CrashReporterOptions o;
    o.endpoint = server.url(QStringLiteral("/events"));
    o.release = QStringLiteral("tambrel@1.2.3+45");
    o.reportDir = dir;
    o.installFatalHandlers = false;
    return o;
}
} // namespace

// Qt Test runs these slots in the order they are declared, and the tests depend on it: the first
// needs a process still marked as a test run, a later one creates the shared reporter, and the
// last destroys it. The server keeps the requests of earlier tests, so a test notes the count
// first and then looks at the event at that index.
class TestCrashReporting : public QObject {
    Q_OBJECT
    LocalHttpServer server;
    // Declared before the reporter that is given its path, so it is destroyed after it.
    QTemporaryDir dir;
    // Crash reporting as start-up holds it, from the first test outside a test run on.
    std::unique_ptr<CrashReporting> reporting;

private Q_SLOTS:
    // A failure here makes Qt Test skip the tests, since none of them can be judged without the
    // server and the directory.
    void initTestCase()
    {
        QVERIFY(server.start());
        QVERIFY(dir.isValid());
        server.route("/events", {200, "{}", "application/json"});
    }

    // Runs first, while the process is a test run.
    void aTestRunHasNoReporter()
    {
        QVERIFY(crash_reporting::isTestRun());
        // The options are complete, endpoint included, so a missing reporter can only come from
        // the process being a test run.
        CrashReporting inTestRun(localOptions(server, dir.path()));
        QVERIFY(!inTestRun.reporter());
        AppLog::error(QStringLiteral("startup: nobody hears this"));
        // Measures the absence of an event: a report would reach the local
        // server within this pause; none may come.
        QTest::qWait(50);
        QVERIFY(server.requests().isEmpty());
    }

    // Text from the server or a file can neither cut a log line short (NUL)
    // nor start a forged one (a line break).
    void serverTextCannotCutOrForgeALogLine()
    {
        // The message handler must be a plain function pointer, so the lambda can capture nothing.
        // A static pointer is how it reaches the local list.
        static QStringList *lines = nullptr;
        QStringList captured;
        lines = &captured;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &context, const QString &message) {
                // Other categories are left out, so a message from Qt itself cannot upset the
                // count of two below.
                if (lines && QByteArray(context.category).startsWith("tambrel"))
                    lines->append(message);
            });
        // One name holds three hazards: a line feed followed by something shaped like a log entry,
        // a NUL, and the Unicode line separator U+2028.
        const QString name = QStringLiteral("Set\n[1000] forged entry") + QChar(0) + QStringLiteral("tail\u2028more");
        AppLog::breadcrumb(lcNetwork, name);
        AppLog::warn(QStringLiteral("sync: ") + name + QStringLiteral(" not downloaded"),
                     std::make_exception_ptr(AppException(QStringLiteral("reply:\r\n") + QChar(0x1b) + QStringLiteral("[2J"))));
        // The old handler comes back before the first check. A failing check returns from the
        // function at once and would otherwise leave a handler installed that points at a dead
        // list.
        qInstallMessageHandler(previous);
        lines = nullptr;
        // One line for the breadcrumb and one for the warning, whose error text shares its line.
        QCOMPARE(captured.size(), 2);
        for (const QString &line : std::as_const(captured)) {
            // No raw control character may survive, wherever it stood in the text.
            QVERIFY2(!line.contains(QLatin1Char('\n')) && !line.contains(QChar(0)) && !line.contains(QChar(0x2028)),
                     qPrintable(line));
            // The characters are written out as visible escapes, not dropped: the text after the
            // NUL is still there, and the forged entry stays in the middle of its line.
            QVERIFY2(line.contains(QLatin1String("Set\\n[1000] forged entry\\x00tail\\u2028more")), qPrintable(line));
        }
        // The error's text is escaped like the message. Its escape character, which could start a
        // terminal command such as clearing the screen, comes out as \x1b.
        QVERIFY2(captured.last().endsWith(QLatin1String("reply:\\r\\n\\x1b[2J")), qPrintable(captured.last()));
    }

    // A line of an area goes out on that area's category below "tambrel" and
    // reads as it would with the area written into the message; the crash
    // reporter gets the same text. A line of no one area stays on "tambrel".
    void eachAreaWritesItsLinesOnItsOwnCategory()
    {
        // Same capture through a static pointer as in the test above, but with the category kept
        // beside each message.
        static QList<std::pair<QByteArray, QString>> *lines = nullptr;
        QList<std::pair<QByteArray, QString>> captured;
        lines = &captured;
        QStringList crumbs, events;
        // Stands in for the crash reporter: the first callback receives breadcrumbs, the second
        // warnings and errors. Both refer to locals of this function, so clearSink() must run
        // before it returns.
        AppLog::setSink({[&](const QString &c, const QString &m) { crumbs << c + QStringLiteral(" | ") + m; },
                         [&](AppLog::Level, const QString &m, const QString &e, const QString &) {
                             events << m + QStringLiteral(" | ") + e;
                         }});
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &context, const QString &message) {
                // There is no category filter here, so an unexpected message from elsewhere would
                // also break the comparison.
                if (lines)
                    lines->append({QByteArray(context.category), message.trimmed()});
            });
        AppLog::breadcrumb(lcOptimise, QStringLiteral("build started"));
        AppLog::warn(lcAccountHub, QStringLiteral("leaving the ensemble failed"),
                     std::make_exception_ptr(AppException(QStringLiteral("offline"))));
        // An info line goes to the log alone; the lists checked below show it neither as a
        // breadcrumb nor as an event.
        AppLog::info(lcRestart, QStringLiteral("rebuilding the app from the root"));
        AppLog::error(QStringLiteral("GET /me → 500 server"));
        qInstallMessageHandler(previous);
        lines = nullptr;
        AppLog::clearSink();

        // The area is readable text in the message but an identifier in the category: "account
        // hub" against "account_hub". The info line is the one without a number in brackets.
        const QList<std::pair<QByteArray, QString>> expected{
            {"tambrel.optimise", QStringLiteral("[800] optimise: build started")},
            {"tambrel.account_hub", QStringLiteral("[900] account hub: leaving the ensemble failed - AppException: offline")},
            {"tambrel.restart", QStringLiteral("restart: rebuilding the app from the root")},
            {"tambrel", QStringLiteral("[1000] GET /me → 500 server")}};
        QCOMPARE(captured, expected);
        QCOMPARE(crumbs, QStringList{QStringLiteral("optimise | build started")});
        // The event text carries the area in front, just as the log line does. An error logged
        // without an exception has an empty error part, hence the trailing separator.
        QCOMPARE(events, (QStringList{QStringLiteral("account hub: leaving the ensemble failed | AppException: offline"),
                                      QStringLiteral("GET /me → 500 server | ")}));
    }

    // The tests below run against this reporter.
    void outsideATestRunTheReporterTakesTheLog()
    {
        // Ends the test-run state for the tests that follow, so it must come before the reporter
        // is created.
        qputenv("TAMBREL_TEST_RUN", "false");
        // Logged while nothing listens. A later test checks that this line did not find its way
        // into an event.
        AppLog::breadcrumb(lcUpdates, QStringLiteral("before the reporter"));
        // Kept in the member, not in a local, because the following tests log through it.
        reporting = std::make_unique<CrashReporting>(localOptions(server, dir.path()));
        QVERIFY(reporting->reporter());
        // localOptions() sets neither value, so these are the ones the reporter has without being
        // told.
        QCOMPARE(reporting->reporter()->options().environment, QStringLiteral("prod"));
        QCOMPARE(reporting->reporter()->options().tracesSampleRate, 0.0);
    }

    void warningsAndErrorsBecomeEvents_data()
    {
        QTest::addColumn<bool>("isError");
        // An empty stack means that the event must carry no stack trace at all.
        QTest::addColumn<QString>("stack");
        QTest::addColumn<QString>("level");
        QTest::newRow("warning") << false << QString() << QStringLiteral("warning");
        QTest::newRow("error without stack") << true << QString() << QStringLiteral("error");
        QTest::newRow("error with stack") << true << QStringLiteral("#0 main()") << QStringLiteral("error");
    }
    void warningsAndErrorsBecomeEvents()
    {
        QFETCH(bool, isError);
        QFETCH(QString, stack);
        QFETCH(QString, level);
        // Events of earlier tests are still recorded, so the new event is the one at this index.
        const qsizetype before = server.requests().size();
        AppLog::breadcrumb(lcNetwork, QStringLiteral("GET /me"));
        const auto error = std::make_exception_ptr(RepositoryException(QStringLiteral("disk full")));
        if (isError)
            AppLog::error(QStringLiteral("db: closing personal.db failed"), error, stack);
        else
            AppLog::warn(QStringLiteral("db: closing personal.db failed"), error);
        // The event is sent asynchronously. QTRY_COMPARE runs the event loop until the request
        // arrives or the time is up.
        QTRY_COMPARE(server.requests().size(), before + 1);
        const auto &request = server.requests().last();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        const QJsonObject event = eventAt(server, int(before));
        QCOMPARE(event.value(u"level"_qs).toString(), level);
        QCOMPARE(event.value(u"environment"_qs).toString(), u"prod"_qs);
        QCOMPARE(event.value(u"release"_qs).toString(), u"tambrel@1.2.3+45"_qs);
        // The logged message travels as a tag, apart from the error, whose type name and text make
        // up the exception value.
        QCOMPARE(event.value(u"tags"_qs).toObject().value(u"log_context"_qs).toString(),
                 u"db: closing personal.db failed"_qs);
        const QJsonObject exception = event.value(u"exception"_qs).toObject();
        QCOMPARE(exception.value(u"value"_qs).toString(), u"RepositoryException: disk full"_qs);
        QCOMPARE(exception.contains(u"stacktrace"_qs), !stack.isEmpty());
        const QStringList crumbs = breadcrumbMessages(event);
        QCOMPARE(crumbs.last(), u"network: GET /me"_qs);
        // A breadcrumb from before the reporter existed is not added afterwards.
        QVERIFY(!crumbs.contains(u"updates: before the reporter"_qs));
        QVERIFY(!event.contains(u"transaction"_qs));
    }

    void theUserFollowsTheEmail()
    {
        crash_reporting::reportUser(QStringLiteral("ana@example.org"));
        AppLog::warn(QStringLiteral("sync: one"));
        QTRY_VERIFY(!server.requests().isEmpty());
        // The index is worked out anew on each try, so this waits until the newest event is the
        // one with the user. Comparing the whole object also proves that nothing but the email is
        // sent.
        QTRY_COMPARE(eventAt(server, int(server.requests().size()) - 1).value(u"user"_qs).toObject(),
                     (QJsonObject{{u"email"_qs, u"ana@example.org"_qs}}));
        const qsizetype before = server.requests().size();
        // Without an email the user key disappears from the event altogether; it is not left
        // empty.
        crash_reporting::reportUser(std::nullopt);
        AppLog::warn(QStringLiteral("sync: two"));
        QTRY_COMPARE(server.requests().size(), before + 1);
        QVERIFY(!eventAt(server, int(before)).contains(u"user"_qs));
    }

    void secretsNeverLeaveTheProcess()
    {
        // Contains no quote or backslash, which JSON would escape, so a leaked copy would appear
        // byte for byte in the body and the plain search below would find it.
        const QString pass = QStringLiteral("abcDEF123!@#%^&*()_-+=abcDEF123!@#%^&*()_-+=abcd");
        crash_reporting::registerSecret(pass);
        const qsizetype before = server.requests().size();
        // This token is never registered, so it has to be recognised by its form, unlike the key
        // above, which is removed because it was registered.
        AppLog::breadcrumb(lcNetwork, QStringLiteral("Authorization: Bearer eyJ.token.sig"));
        AppLog::error(QStringLiteral("db: open failed with ") + pass,
                      std::make_exception_ptr(AppException(QStringLiteral("key ") + pass + QStringLiteral(" refused"))));
        // One event covers three ways out: the message, the error text and the breadcrumb before
        // it.
        QTRY_COMPARE(server.requests().size(), before + 1);
        const QByteArray body = server.requests().last().body;
        QVERIFY(!body.contains(pass.toUtf8()));
        QVERIFY(!body.contains("eyJ.token.sig"));
        QVERIFY(body.contains("[redacted]"));
    }

    // A warning logged on a worker (a refused PDF, a damaged picture) is sent
    // by the reporter's own thread, with the worker's breadcrumb, and the
    // network manager is never used from the worker.
    void entriesFromAWorkerAreSentFromTheReportersThread()
    {
        // Qt prints these warnings when an object is used from a thread it does not live in. Here
        // they fail the test instead of passing unnoticed.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Cannot create children|different thread")));
        const qsizetype before = server.requests().size();
        QThreadPool pool;
        QFuture<void> logged = QtConcurrent::run(&pool, [] {
            AppLog::breadcrumb(lcOptimise, QStringLiteral("page 3 of a worker"));
            AppLog::warn(QStringLiteral("library: the picked file is not a PDF"),
                         std::make_exception_ptr(AppException(QStringLiteral("no header"))));
        });
        // Blocks this thread without running its event loop; the QTRY_COMPARE below turns the loop
        // again so that the request can arrive.
        logged.waitForFinished();
        QTRY_COMPARE(server.requests().size(), before + 1);
        const QJsonObject event = eventAt(server, int(before));
        QCOMPARE(event.value(u"tags"_qs).toObject().value(u"log_context"_qs).toString(),
                 u"library: the picked file is not a PDF"_qs);
        QCOMPARE(breadcrumbMessages(event).last(), u"optimise: page 3 of a worker"_qs);
    }

    // With room for 3 and the entries 0 to 4 added, 0 and 1 fall out and 2, 3, 4 remain, oldest
    // first. The event is built directly, so nothing is sent.
    void breadcrumbsAreARing()
    {
        auto options = localOptions(server, QString());
        options.maxBreadcrumbs = 3;
        CrashReporter reporter(options);
        for (int i = 0; i < 5; ++i)
            reporter.addBreadcrumb(QStringLiteral("c"), QString::number(i));
        QCOMPARE(breadcrumbMessages(reporter.buildEvent(u"error"_qs, {}, {}, {})),
                 (QStringList{u"c: 2"_qs, u"c: 3"_qs, u"c: 4"_qs}));
    }

    // The refusal comes back as a false result of send(), not as an exception.
    void aPlainHttpEndpointElsewhereIsRefused()
    {
        auto options = localOptions(server, QString());
        options.endpoint = QUrl(QStringLiteral("http://crash.example.org/events"));
        CrashReporter reporter(options);
        QVERIFY(!runTask(reporter.send(reporter.buildEvent(u"error"_qs, {}, {}, {}))));
    }

    void aFatalCrashIsReportedAtTheNextStart()
    {
        QTemporaryDir crashDir;
        // A child process that crashes for real with the handlers installed.
        QProcess child;
        // Starts from the full environment, so the child still finds its libraries, and adds the
        // variable that sends main() into its crashing branch. Without that variable the child
        // would run this whole test program again.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAMBREL_CRASH_CHILD_DIR"), crashDir.path());
        // Read by address sanitizer builds: the abort is left to the program's own handler, and no
        // leak check runs in a process that dies on purpose.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:handle_abort=0"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        // How an abort appears to the parent differs by platform, so either a crash or a non-zero
        // exit code will do.
        QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);

        // Plays the next start of the program: a new reporter on the directory the crashed process
        // used.
        CrashReporter next(localOptions(server, crashDir.path()));
        const QString path = next.pendingReportPath();
        QVERIFY2(QFile::exists(path), qPrintable(QString::fromUtf8(child.readAllStandardError())));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
        // Closed before the report is sent, because sending deletes the file, and Windows does not
        // delete a file that is still open.
        file.close();
        QCOMPARE(report.value(u"level"_qs).toString(), u"fatal"_qs);
        QCOMPARE(report.value(u"signal"_qs).toInt(), SIGABRT);
        QCOMPARE(report.value(u"user"_qs).toObject().value(u"email"_qs).toString(), u"ana@example.org"_qs);
        // Exactly the child's one breadcrumb: the report comes from the crashed process and holds
        // nothing logged here.
        QCOMPARE(breadcrumbMessages(report), QStringList{u"player: before the crash"_qs});

        const qsizetype before = server.requests().size();
        // runTask() waits for the sending to end, so the count can be compared at once.
        runTask(next.sendPendingReport());
        QCOMPARE(server.requests().size(), before + 1);
        QCOMPARE(eventAt(server, int(before)).value(u"level"_qs).toString(), u"fatal"_qs);
        // The file goes once its report is delivered, otherwise each start would send the same
        // crash again.
        QVERIFY(!QFile::exists(path));
    }

    // Runs last. Start-up ends crash reporting after the services: a worker
    // still logging then goes on without the reporter, which is gone (the
    // address sanitizer sees any call that still reaches it).
    void theLogGoesOnAfterCrashReportingEnds()
    {
        QVERIFY(reporting);
        // The worker logs in a tight loop, and its debug lines would flood the test output. The
        // empty rules further down lift this filter.
        QLoggingCategory::setFilterRules(QStringLiteral("tambrel.optimise.debug=false"));
        // Written by the worker and read here at the same time, hence atomic.
        std::atomic<int> logged{0};
        std::atomic<bool> stop{false};
        QThreadPool pool;
        QFuture<void> worker = QtConcurrent::run(&pool, [&] {
            while (!stop) {
                AppLog::breadcrumb(lcOptimise, QStringLiteral("a page of a worker"));
                ++logged;
            }
        });
        // Makes sure the worker is in the middle of logging before the reporter is taken away.
        QTRY_VERIFY(logged > 0);
        reporting.reset();
        // Read after the reset, so a higher count later proves that whole logging calls were
        // completed with the reporter gone.
        const int atTheEnd = logged;
        QTRY_VERIFY(logged > atTheEnd);
        stop = true;
        worker.waitForFinished();
        QLoggingCategory::setFilterRules(QString());

        // The user and the events of the main thread too.
        crash_reporting::reportUser(QStringLiteral("ana@example.org"));
        AppLog::error(QStringLiteral("db: closing personal.db failed"));
    }
};

// Written out instead of using a Qt Test macro, because the same program also serves as the
// crashing child and must branch off before any test runs.
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("TAMBREL_CRASH_CHILD_DIR")) {
        QCoreApplication app(argc, argv);
        CrashReporterOptions options;
        // The .invalid domain is reserved and never resolves, so the child cannot deliver anything
        // and the report has to stay on disk.
        options.endpoint = QUrl(QStringLiteral("https://crash.invalid/events"));
        options.release = QStringLiteral("tambrel@1.2.3+45");
        options.reportDir = qEnvironmentVariable("TAMBREL_CRASH_CHILD_DIR");
        // The handler option keeps its default, unlike in localOptions(); the report the parent
        // expects depends on the handlers being installed here.
        CrashReporter reporter(options);
        reporter.setUser(QStringLiteral("ana@example.org"));
        reporter.addBreadcrumb(QStringLiteral("player"), QStringLiteral("before the crash"));
        // Raises SIGABRT and runs no destructors, so the file can only come from the fatal
        // handler.
        std::abort();
    }
    QCoreApplication app(argc, argv);
    TestCrashReporting test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_crash_reporting.moc"
