// Includes point down the house, never up: app above features above data
// above core, and inside core each area above the areas it builds on. The
// whole of src/ is read as it stands; an include that points up fails here
// with the file, its line and what it names.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The layers from the bottom up. A layer includes its own files and those of
// the layers below it; the files at the top of src/ (main.cpp) are the
// program, above them all.
const QStringList kLayers = {u"core"_s, u"data"_s, u"features"_s, u"app"_s};

// The areas of core from the bottom up. An area includes its own files and
// those of the areas before it: the private files, the failure types, the
// build's settings, the log and crash reports, the async helpers and other
// utilities, and on them the stores, the shared list models and the screen
// kit, and last the platform services and the updater, which show notices.
const QStringList kCoreOrder = {u"files"_s,   u"exceptions"_s, u"config"_s, u"diagnostics"_s, u"util"_s,
                                u"db"_s,      u"secure"_s,     u"settings"_s, u"storage"_s,   u"models"_s,
                                u"pdf"_s,     u"theme"_s,      u"widgets"_s,  u"platform"_s,  u"updates"_s};

struct Place {
    int layer = -1; // index in kLayers; kLayers.size() for the program
    int area = -1;  // in core: index in kCoreOrder
    QString name;   // "core/util", "data", "the program"
};

// Where a file of src/ (named relative to it) sits; layer -1 outside every layer.
Place placeOf(const QString &path)
{
    const QStringList parts = path.split(u'/');
    if (parts.size() == 1)
        return {int(kLayers.size()), -1, u"the program"_s};
    Place place{int(kLayers.indexOf(parts[0])), -1, parts[0]};
    if (place.layer == 0) {
        place.name = parts.size() > 2 ? QString(u"core/"_s + parts[1]) : u"core"_s;
        place.area = parts.size() > 2 ? int(kCoreOrder.indexOf(parts[1])) : -1;
    }
    return place;
}

// Why the file `from` may not include the file `to` (both relative to src/);
// empty when it may.
QString refusal(const QString &from, const QString &to)
{
    const Place a = placeOf(from);
    const Place b = placeOf(to);
    for (const Place &p : {a, b}) {
        if (p.layer < 0)
            return p.name + u" is no layer of the house"_s;
    }
    if (b.layer > a.layer)
        return a.name + u" sits below "_s + b.name;
    if (a.layer != 0 || b.layer != 0 || a.name == b.name)
        return {};
    for (const Place &p : {a, b}) {
        if (p.area < 0)
            return p.name + u" has no place in the order of core's areas"_s;
    }
    if (b.area > a.area)
        return a.name + u" sits below "_s + b.name;
    return {};
}

struct Include {
    int line = 0;
    QString spelled; // as written: "core/util/async.h", <QString>
    QString name;    // without the quotes or brackets
    bool quoted = false;
};

QList<Include> includesOf(const QString &file)
{
    static const QRegularExpression directive(uR"(^\s*#\s*include\s*(["<])([^">]+)[">])"_s);
    QList<Include> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    int line = 0;
    while (!f.atEnd()) {
        const QString text = QString::fromUtf8(f.readLine());
        ++line;
        const QRegularExpressionMatch m = directive.match(text);
        if (m.hasMatch()) {
            const bool quoted = m.captured(1) == u"\""_s;
            const QString name = m.captured(2);
            out.append({line, quoted ? QString(u"\""_s + name + u"\""_s) : QString(u"<"_s + name + u">"_s), name, quoted});
        }
    }
    return out;
}

// "build_config.h" for its template "build_config.h.in".
QString withoutTemplate(QString path)
{
    if (path.endsWith(u".in"_s))
        path.chop(3);
    return path;
}

// The sources of src/ and how the build finds a header from them: by its path
// from src/ or from the including file's folder, by its bare name (every
// folder with headers is on the library's include path), and a generated
// header by the template it is made from (build_config.h from
// core/config/build_config.h.in).
class SourceTree {
public:
    explicit SourceTree(const QString &root) : m_root(root)
    {
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = QDir(root).relativeFilePath(it.next());
            m_files.append(path);
            m_byName[withoutTemplate(path.section(u'/', -1))].append(path);
        }
        m_files.sort();
    }

    QString root() const { return m_root; }

    // The C++ sources and headers, relative to src/.
    QStringList sources() const
    {
        QStringList out;
        for (const QString &f : m_files) {
            if (f.endsWith(u".h"_s) || f.endsWith(u".cpp"_s))
                out.append(f);
        }
        return out;
    }

    // The file of src/ that `include` names from `from`; empty when it is no
    // file of ours (Qt's, the system's, a generated moc file).
    QString resolve(const QString &from, const Include &include) const
    {
        QStringList tries;
        if (include.quoted)
            tries.append(QDir::cleanPath(from.section(u'/', 0, -2) + u"/"_s + include.name));
        tries.append(QDir::cleanPath(include.name));
        for (const QString &t : tries) {
            if (m_files.contains(t))
                return t;
        }
        if (include.quoted) {
            const QStringList named = m_byName.value(include.name.section(u'/', -1));
            if (named.size() == 1 && withoutTemplate(named.first()).endsWith(include.name))
                return named.first();
        }
        return {};
    }

private:
    QString m_root;
    QStringList m_files;
    QHash<QString, QStringList> m_byName;
};

const SourceTree &tree()
{
    static const SourceTree sources(QString::fromUtf8(TAMBREL_SOURCE_DIR));
    return sources;
}

Include quoted(const QString &name)
{
    return {1, u"\""_s + name + u"\""_s, name, true};
}

} // namespace

class TestIncludeLayers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyIncludePointsDown()
    {
        const QStringList sources = tree().sources();
        QVERIFY2(sources.contains(u"core/util/async.h"_s), qPrintable(tree().root()));
        QStringList upward;
        for (const QString &file : sources) {
            for (const Include &include : includesOf(tree().root() + u"/"_s + file)) {
                const QString target = tree().resolve(file, include);
                const QString why = target.isEmpty() ? QString() : refusal(file, target);
                if (!why.isEmpty())
                    upward.append(u"src/%1:%2 includes %3: %4"_s.arg(file).arg(include.line).arg(include.spelled, why));
            }
        }
        QVERIFY2(upward.isEmpty(), qPrintable(QString(u"\n"_s + upward.join(u'\n'))));
    }

    void everyAreaOfCoreHasItsPlace()
    {
        const QStringList areas = QDir(tree().root() + u"/core"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &area : areas)
            QVERIFY2(kCoreOrder.contains(area), qPrintable(QString(u"core/"_s + area + u" has no place in the order"_s)));
        for (const QString &area : kCoreOrder)
            QVERIFY2(areas.contains(area), qPrintable(QString(u"the order names core/"_s + area + u", which is gone"_s)));
    }

    void anIncludeIsJudgedByWhereItsFileSits_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("include");
        // Empty: allowed. Otherwise the reason given.
        QTest::addColumn<QString>("refused");

        QTest::newRow("util logs") << u"core/util/async.h"_s << u"core/diagnostics/app_log.h"_s << QString();
        QTest::newRow("the log uses no async helper")
            << u"core/diagnostics/app_log.cpp"_s << u"core/util/async.h"_s
            << u"core/diagnostics sits below core/util"_s;
        QTest::newRow("the crash reporter keeps its folder private")
            << u"core/diagnostics/crash_reporter.cpp"_s << u"core/files/private_files.h"_s << QString();
        QTest::newRow("the bottom includes nothing of core")
            << u"core/files/private_files.cpp"_s << u"core/exceptions/app_exception.h"_s
            << u"core/files sits below core/exceptions"_s;
        QTest::newRow("the database keeps no files of storage")
            << u"core/db/sqlite_database.cpp"_s << u"core/storage/app_files.h"_s << u"core/db sits below core/storage"_s;
        QTest::newRow("storage builds on the database")
            << u"core/storage/storage_usage.h"_s << u"core/db/databases.h"_s << QString();
        QTest::newRow("an area includes its own files")
            << u"core/diagnostics/crash_reporting.h"_s << u"core/diagnostics/crash_reporter.h"_s << QString();
        QTest::newRow("core into data") << u"core/widgets/app_scaffold.cpp"_s << u"data/account/models/ensemble.h"_s
                                        << u"core/widgets sits below data"_s;
        QTest::newRow("core into features")
            << u"core/widgets/app_scaffold.cpp"_s << u"features/account/viewmodels/account_view_model.h"_s
            << u"core/widgets sits below features"_s;
        QTest::newRow("data into features")
            << u"data/account/repositories/account_repository.cpp"_s
            << u"features/account/viewmodels/account_view_model.h"_s << u"data sits below features"_s;
        QTest::newRow("a feature into the application")
            << u"features/home/viewmodels/home_view_model.cpp"_s << u"app/router.h"_s << u"features sits below app"_s;
        QTest::newRow("features build on data and core")
            << u"features/home/viewmodels/home_view_model.cpp"_s << u"data/music/repositories/music_repository.h"_s
            << QString();
        QTest::newRow("one feature on another")
            << u"features/ensemble/viewmodels/ensemble_sync_view_model.cpp"_s
            << u"features/account/viewmodels/account_view_model.h"_s << QString();
        QTest::newRow("the application on all") << u"app/startup.cpp"_s << u"core/diagnostics/crash_reporting.h"_s
                                                << QString();
        QTest::newRow("the program on the application") << u"main.cpp"_s << u"app/startup.h"_s << QString();
        QTest::newRow("a bare name is the header it finds")
            << u"core/diagnostics/app_log.cpp"_s << u"async.h"_s << u"core/diagnostics sits below core/util"_s;
        QTest::newRow("a bare name in its own folder")
            << u"features/home/views/home_navigator.cpp"_s << u"home_navigator.h"_s << QString();
        QTest::newRow("a generated header sits with its template")
            << u"core/diagnostics/crash_reporting.cpp"_s << u"build_config.h"_s << QString();
        QTest::newRow("a generated header is above the bottom")
            << u"core/files/private_files.cpp"_s << u"build_config.h"_s << u"core/files sits below core/config"_s;
        QTest::newRow("a library's header") << u"core/files/private_files.cpp"_s << u"QCoro/QCoroTask"_s << QString();
        QTest::newRow("an area the order does not know")
            << u"core/newarea/thing.cpp"_s << u"core/util/async.h"_s
            << u"core/newarea has no place in the order of core's areas"_s;
        QTest::newRow("a folder outside the layers")
            << u"tools/thing.cpp"_s << u"core/util/async.h"_s << u"tools is no layer of the house"_s;
    }

    void anIncludeIsJudgedByWhereItsFileSits()
    {
        QFETCH(QString, from);
        QFETCH(QString, include);
        const QString target = tree().resolve(from, quoted(include));
        const QString why = target.isEmpty() ? QString() : refusal(from, target);
        QTEST(why, "refused");
    }
};

QTEST_GUILESS_MAIN(TestIncludeLayers)
#include "tst_include_layers.moc"
