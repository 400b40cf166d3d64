// How long the built application takes to show itself, started as a user
// starts it: a home of its own, a real keyring on a private D-Bus session, and
// a personal library of charts whose last opened one the reader reopens.
//   build/rel/bench/startup_bench [--charts 200] [--starts 5] [--app PATH] [--floor PATH]
//                             [--verbose] [--home NEW_FOLDER]
// Times run from the moment the bench starts the process to the line the
// application writes on the "tambrel.startup" logging category (turned on
// through QT_LOGGING_RULES) when the frame in question has been swapped:
// "first frame" (the first frame of the started user interface) and "first
// page" (the first frame that shows a page of the reopened chart), and every
// milestone the application passes between them (the account, the database's
// key and open, the library, the chart chosen, read, ready, opened and drawn),
// each stamped as its line arrives. Beside every start of the application the
// bench starts the bare window of bench/startup_floor (Qt Quick, the Material
// style, a tool bar and page 1 of the same chart drawn by QtPdf) from the same
// home, session and display, the two alternating which goes first, and times
// it on the same clock: its first frame and first page are the toolkit's own
// floor, and the ratios set the application's figures against it. One
// unmeasured start of each comes first, so that the figures are those of the
// starts a user makes every day; its figures are printed apart. Prints one
// JSON object.
#include "bench_args.h"
#include "app/app_services.h"
#include "core/db/sqlite_encrypted_db.h"
#include "data/music/onboarding/demo_chart.h"
#include "data/music/repositories/music_repository.h"
#include "support/await.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

using testsupport::await;

namespace {
const char *const kInnerFlag = "TAMBREL_STARTUP_BENCH_INNER";

struct Options {
    int charts = 200;
    int starts = 5;
    QString app = QStringLiteral(TAMBREL_APP_PATH);
    QString floor = QStringLiteral(TAMBREL_FLOOR_PATH);
    bool verbose = false; // every start-up line of the application to stderr
    QString home;         // kept for a look afterwards; a temporary one when empty
};

Options parseOptions(const QStringList &args)
{
    Options options;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--verbose")) {
            options.verbose = true;
            continue;
        }
        const char *usage = "startup_bench [--charts N] [--starts N] [--app PATH] [--floor PATH] [--home DIR] [--verbose]";
        if (i + 1 >= args.size())
            refuseArgument(args[i], usage);
        if (args[i] == QLatin1String("--charts"))
            options.charts = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--starts"))
            options.starts = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--app"))
            options.app = args[i + 1];
        else if (args[i] == QLatin1String("--floor"))
            options.floor = args[i + 1];
        else if (args[i] == QLatin1String("--home"))
            options.home = args[i + 1];
        else
            refuseArgument(args[i], usage);
        ++i;
    }
    return options;
}

void fail(const QString &message)
{
    std::fprintf(stderr, "startup_bench: %s\n", qPrintable(message));
    std::exit(1);
}

// ---- outside the private session: home, display, then the session ---------

int runOutside(const QStringList &args)
{
    const Options options = parseOptions(args);
    QTemporaryDir temporary;
    if (options.home.isEmpty() && !temporary.isValid())
        fail(QStringLiteral("no temporary folder"));
    const QString homePath = options.home.isEmpty() ? temporary.path() : QDir(options.home).absolutePath();
    if (!options.home.isEmpty() && QDir(homePath).exists() && !QDir(homePath).isEmpty())
        fail(QStringLiteral("--home must name a new or empty folder"));
    const QDir dir(homePath);
    for (const char *sub : {"data", "config", "cache", "run"})
        dir.mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(dir.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), homePath);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    // A desktop session's runtime folder is in memory (the application keeps
    // the graphics driver's shader cache there for the session); so is this
    // one, where the machine has a memory file system at /dev/shm.
    QTemporaryDir runtime(QStringLiteral("/dev/shm/startup-bench-run-XXXXXX"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"),
               runtime.isValid() ? runtime.path() : dir.filePath(QStringLiteral("run")));
    env.insert(QString::fromLatin1(kInnerFlag), QStringLiteral("1"));
    env.remove(QStringLiteral("TAMBREL_TEST_RUN"));

    // A display of our own when there is none, as on a build machine.
    QProcess xvfb;
    if (env.value(QStringLiteral("DISPLAY")).isEmpty()) {
        QString display;
        for (int n = 181; n < 220 && display.isEmpty(); ++n) {
            if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
                && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                display = QStringLiteral(":%1").arg(n);
        }
        if (display.isEmpty())
            fail(QStringLiteral("no free X display"));
        xvfb.start(QStringLiteral("Xvfb"),
                   {display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!xvfb.waitForStarted())
            fail(QStringLiteral("Xvfb did not start"));
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + display.mid(1);
        QElapsedTimer wait;
        wait.start();
        while (!QFile::exists(socket) && wait.elapsed() < 10000)
            QThread::msleep(20);
        if (!QFile::exists(socket))
            fail(QStringLiteral("Xvfb did not come up"));
        env.insert(QStringLiteral("DISPLAY"), display);
    }

    QProcess session;
    session.setProcessEnvironment(env);
    session.setProcessChannelMode(QProcess::ForwardedChannels);
    session.start(QStringLiteral("dbus-run-session"),
                  QStringList{QStringLiteral("--"), QCoreApplication::applicationFilePath()} + args.mid(1));
    if (!session.waitForStarted())
        fail(QStringLiteral("dbus-run-session did not start"));
    session.waitForFinished(-1);
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }
    return session.exitStatus() == QProcess::NormalExit ? session.exitCode() : 1;
}

// ---- inside the private session --------------------------------------------

void startKeyring()
{
    QProcess keyring;
    keyring.start(QStringLiteral("gnome-keyring-daemon"),
                  {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!keyring.waitForStarted())
        fail(QStringLiteral("gnome-keyring-daemon did not start"));
    keyring.write("tambrel-bench\n");
    keyring.closeWriteChannel();
    if (!keyring.waitForFinished(20000))
        fail(QStringLiteral("gnome-keyring-daemon did not answer"));
    // It prints the variables that lead to it, one NAME=value a line.
    for (const QByteArray &line : keyring.readAllStandardOutput().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            qputenv(line.left(eq).constData(), line.mid(eq + 1).trimmed());
    }
}

// A one-page engraving-like chart: title, staves and note heads, different
// for every number.
QByteArray makeChart(int number)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    writer.setTitle(QStringLiteral("Chart %1").arg(number));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("Sans"), 18));
    painter.drawText(QRectF(0, 10, 540, 40), Qt::AlignHCenter, QStringLiteral("Chart %1").arg(number));
    QPen pen(Qt::black, 0.8);
    painter.setPen(pen);
    painter.setBrush(Qt::black);
    for (int staff = 0; staff < 9; ++staff) {
        const qreal top = 80 + staff * 78;
        for (int line = 0; line < 5; ++line)
            painter.drawLine(QPointF(10, top + line * 7), QPointF(530, top + line * 7));
        for (int note = 0; note < 24; ++note) {
            const qreal x = 40 + note * 20.5;
            const qreal y = top + ((note * 7 + staff * 3 + number) % 9) * 3.5;
            painter.drawEllipse(QPointF(x, y), 4.2, 3.2);
            painter.drawLine(QPointF(x + 4, y), QPointF(x + 4, y - 22));
        }
    }
    painter.end();
    return bytes;
}

QCoro::Task<> seedLibrary(int charts)
{
    QFile demo(demo_chart::assetPath);
    if (!demo.open(QIODevice::ReadOnly))
        fail(QStringLiteral("the example chart is missing from the resources"));
    const QByteArray last = demo.readAll();
    // The files as the application keeps them: a root's own registry, with
    // the keyring's passphrase.
    AppServices services;
    std::unique_ptr<MusicRepository> music =
        co_await MusicRepository::createForDbName(services.databases(), QStringLiteral("app.db"));
    qint64 lastId = 0;
    for (int i = 1; i <= charts; ++i) {
        const bool isLast = i == charts;
        lastId = co_await music->addPdf(isLast ? last : makeChart(i),
                                        isLast ? QStringLiteral("Gran vals.pdf") : QStringLiteral("Chart %1.pdf").arg(i));
    }
    co_await music->markOpened(lastId);
    music->dispose();
    co_await services.databases().handle(QStringLiteral("app.db"))->closeDatabase();
}

struct Start {
    qint64 firstFrameMs = -1;
    qint64 firstPageMs = -1;
    // Every milestone line by name, stamped as it arrived.
    QMap<QString, qint64> milestones;
};

// The application (no arguments), or the floor with the chart's file.
Start startOnce(const Options &options, const QString &program, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QString::fromLatin1(kInnerFlag));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tambrel.startup.info=true"));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));

    QProcess app;
    app.setProcessEnvironment(env);
    app.setStandardOutputFile(QProcess::nullDevice());
    Start start;
    QElapsedTimer clock;
    QEventLoop loop;
    QByteArray pending;
    QObject::connect(&app, &QProcess::readyReadStandardError, &loop, [&] {
        const qint64 now = clock.elapsed();
        pending += app.readAllStandardError();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (options.verbose && line.startsWith("tambrel.startup: "))
                std::fprintf(stderr, "%s (at %lld ms)\n", line.constData(), static_cast<long long>(now));
            const QByteArray prefix("tambrel.startup: ");
            if (line.startsWith(prefix) && line.lastIndexOf(' ') > prefix.size())
                start.milestones.insert(
                    QString::fromUtf8(line.mid(prefix.size(), line.lastIndexOf(' ') - prefix.size())), now);
            if (line.startsWith("tambrel.startup: first frame "))
                start.firstFrameMs = now;
            else if (line.startsWith("tambrel.startup: first page "))
                start.firstPageMs = now;
        }
        if (start.firstFrameMs >= 0 && start.firstPageMs >= 0)
            loop.quit();
    });
    QObject::connect(&app, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    clock.start();
    app.start(program, arguments);
    loop.exec();
    app.terminate();
    if (!app.waitForFinished(5000)) {
        app.kill();
        app.waitForFinished(5000);
    }
    if (start.firstFrameMs < 0 || start.firstPageMs < 0)
        fail(program + QStringLiteral(" did not report its first frame and page within 60 s"));
    return start;
}

double median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? double(values[n / 2]) : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double rounded(double ratio)
{
    return std::round(ratio * 100.0) / 100.0;
}

QJsonArray toJson(const QList<qint64> &values)
{
    QJsonArray array;
    for (const qint64 v : values)
        array.append(double(v));
    return array;
}

// The milestones in the order they are passed (by their medians).
QJsonArray passedInOrder(const QMap<QString, QList<qint64>> &milestones)
{
    QList<std::pair<double, QString>> order;
    for (auto it = milestones.cbegin(); it != milestones.cend(); ++it)
        order.append({median(it.value()), it.key()});
    std::sort(order.begin(), order.end());
    QJsonArray passed;
    for (const auto &[at, name] : order)
        passed.append(QJsonObject{{QStringLiteral("milestone"), name},
                                  {QStringLiteral("median_ms"), at},
                                  {QStringLiteral("each_ms"), toJson(milestones.value(name))}});
    return passed;
}

int runInside(int argc, char *argv[])
{
    const Options options = parseOptions([&] {
        QStringList list;
        for (int i = 0; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }());
    startKeyring();
    // The bench draws its charts without a window; the application gets the display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Tambrel"));
    QGuiApplication::setOrganizationName(QStringLiteral("Tambrel"));
    if (!QFile::exists(options.app))
        fail(QStringLiteral("no application at ") + options.app);
    if (!QFile::exists(options.floor))
        fail(QStringLiteral("no floor window at ") + options.floor);

    await(seedLibrary(options.charts));
    // The floor draws the chart the application reopens, from a file of the home.
    const QString floorChart = QDir::home().filePath(QStringLiteral("floor-chart.pdf"));
    if (!QFile::copy(demo_chart::assetPath, floorChart))
        fail(QStringLiteral("could not write ") + floorChart);

    const Start first = startOnce(options, options.app, {});
    const Start floorFirst = startOnce(options, options.floor, {floorChart});
    QList<qint64> frames, pages, floorFrames, floorPages;
    QMap<QString, QList<qint64>> milestones, floorMilestones;
    for (int i = 0; i < options.starts; ++i) {
        // Whichever goes first alternates, so a change of load hits both.
        Start start, floor;
        if (i % 2 == 0) {
            start = startOnce(options, options.app, {});
            floor = startOnce(options, options.floor, {floorChart});
        } else {
            floor = startOnce(options, options.floor, {floorChart});
            start = startOnce(options, options.app, {});
        }
        frames << start.firstFrameMs;
        pages << start.firstPageMs;
        floorFrames << floor.firstFrameMs;
        floorPages << floor.firstPageMs;
        for (auto it = start.milestones.cbegin(); it != start.milestones.cend(); ++it)
            milestones[it.key()] << it.value();
        for (auto it = floor.milestones.cbegin(); it != floor.milestones.cend(); ++it)
            floorMilestones[it.key()] << it.value();
    }
    // Each start's figure over the floor's beside it, then their median.
    QList<double> pageRatios, frameRatios;
    for (int i = 0; i < options.starts; ++i) {
        pageRatios << double(pages[i]) / double(std::max<qint64>(1, floorPages[i]));
        frameRatios << double(frames[i]) / double(std::max<qint64>(1, floorFrames[i]));
    }
    QJsonObject out{{QStringLiteral("bench"), QStringLiteral("startup")},
                    {QStringLiteral("charts"), options.charts},
                    {QStringLiteral("starts"), options.starts},
                    {QStringLiteral("first_frame_ms"), median(frames)},
                    {QStringLiteral("first_page_ms"), median(pages)},
                    {QStringLiteral("first_frame_each_ms"), toJson(frames)},
                    {QStringLiteral("first_page_each_ms"), toJson(pages)},
                    {QStringLiteral("floor_first_frame_ms"), median(floorFrames)},
                    {QStringLiteral("floor_first_page_ms"), median(floorPages)},
                    {QStringLiteral("floor_first_frame_each_ms"), toJson(floorFrames)},
                    {QStringLiteral("floor_first_page_each_ms"), toJson(floorPages)},
                    {QStringLiteral("first_page_ratio"), rounded(median(pageRatios))},
                    {QStringLiteral("first_frame_ratio"), rounded(median(frameRatios))},
                    {QStringLiteral("first_page_ratio_of_medians"), rounded(median(pages) / median(floorPages))},
                    {QStringLiteral("milestones"), passedInOrder(milestones)},
                    {QStringLiteral("floor_milestones"), passedInOrder(floorMilestones)},
                    {QStringLiteral("unmeasured_first_start"),
                     QJsonObject{{QStringLiteral("first_frame_ms"), double(first.firstFrameMs)},
                                 {QStringLiteral("first_page_ms"), double(first.firstPageMs)},
                                 {QStringLiteral("floor_first_frame_ms"), double(floorFirst.firstFrameMs)},
                                 {QStringLiteral("floor_first_page_ms"), double(floorFirst.firstPageMs)}}}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(kInnerFlag))
        return runInside(argc, argv);
    QCoreApplication app(argc, argv);
    return runOutside(QCoreApplication::arguments());
}
