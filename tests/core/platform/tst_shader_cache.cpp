// Where the graphics driver's shader cache goes: never where a full disk can
// end the process, in memory for the session where it can.
#include "core/platform/shader_cache.h"

#include <QDir>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// init() unsets these before a row runs. A variable that a row sets but that is missing here would
// carry over into the rows after it.
const char *const kVariables[] = {"MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE", "MESA_SHADER_CACHE_DIR",
                                  "MESA_GLSL_CACHE_DIR", "XDG_RUNTIME_DIR"};

bool onMemory(const QString &path)
{
    // Asks the mounted file system, not the path's name, since a folder under /dev/shm proves
    // nothing by itself.
    const QByteArray type = QStorageInfo(path).fileSystemType();
    return type == "tmpfs" || type == "ramfs";
}
} // namespace

class TestShaderCache : public QObject {
    Q_OBJECT

    QTemporaryDir m_onDisk{QDir::current().filePath(u"runtime-XXXXXX"_s)};
    // Where /dev/shm is missing this folder is invalid, and placement() skips the rows that need
    // it.
    QTemporaryDir m_inMemory{u"/dev/shm/tambrel-runtime-XXXXXX"_s};

private slots:
    void init()
    {
        for (const char *name : kVariables)
            qunsetenv(name);
    }

    void placement_data()
    {
        QTest::addColumn<QString>("runtime");     // "memory", "disk", "relative", "" (unset)
        QTest::addColumn<QByteArray>("userSets"); // "NAME=value" or empty
        QTest::addColumn<QString>("cacheDir");    // expected MESA_SHADER_CACHE_DIR, "" for unset
        QTest::addColumn<QByteArray>("disabled"); // expected MESA_SHADER_CACHE_DISABLE

        // "memory" stands in for a path known only at run time: placement() puts the temporary
        // folder there, so the expected value becomes that folder followed by "/tambrel-shaders".
        QTest::newRow("runtime folder in memory") << u"memory"_s << QByteArray() << u"memory/tambrel-shaders"_s << QByteArray();
        QTest::newRow("runtime folder on the disk") << u"disk"_s << QByteArray() << QString() << "true"_ba;
        QTest::newRow("no runtime folder") << QString() << QByteArray() << QString() << "true"_ba;
        QTest::newRow("a relative runtime folder") << u"relative"_s << QByteArray() << QString() << "true"_ba;
        QTest::newRow("the user keeps the cache on") << u"memory"_s << "MESA_SHADER_CACHE_DISABLE=false"_ba << QString() << "false"_ba;
        // A choice under the old name counts too: on the disk, where "true" would otherwise be
        // set, neither of the compared variables may appear.
        QTest::newRow("the user turned the old name off") << u"disk"_s << "MESA_GLSL_CACHE_DISABLE=true"_ba << QString() << QByteArray();
        QTest::newRow("the user chose a folder") << u"memory"_s << "MESA_SHADER_CACHE_DIR=/elsewhere"_ba << u"/elsewhere"_s << QByteArray();
    }

    void placement()
    {
        QFETCH(QString, runtime);
        QFETCH(QByteArray, userSets);
        QFETCH(QString, cacheDir);
        QFETCH(QByteArray, disabled);

        if (runtime == u"memory") {
            if (!m_inMemory.isValid() || !onMemory(m_inMemory.path()))
                QSKIP("no memory file system at /dev/shm");
            runtime = m_inMemory.path();
            // Changes nothing in the rows whose expected folder is empty or "/elsewhere".
            cacheDir.replace(u"memory"_s, m_inMemory.path());
        } else if (runtime == u"disk") {
            QVERIFY(m_onDisk.isValid());
            if (onMemory(m_onDisk.path()))
                QSKIP("the test's folder is on a memory file system");
            runtime = m_onDisk.path();
        } else if (runtime == u"relative") {
            runtime = u"run"_s;
        }
        // An empty name leaves the variable unset, as init() made it.
        if (!runtime.isEmpty())
            qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        if (!userSets.isEmpty()) {
            // Splits at the first '=': "MESA_SHADER_CACHE_DIR=/elsewhere" gives the name before it
            // and "/elsewhere" after it.
            const qsizetype eq = userSets.indexOf('=');
            qputenv(userSets.left(eq).constData(), userSets.mid(eq + 1));
        }

        placeShaderCache();

        // An unset variable reads as a null string, which compares equal to the empty one in the
        // table.
        QCOMPARE(qEnvironmentVariable("MESA_SHADER_CACHE_DIR"), cacheDir);
        QCOMPARE(qgetenv("MESA_SHADER_CACHE_DISABLE"), disabled);
    }
};

QTEST_GUILESS_MAIN(TestShaderCache)
#include "tst_shader_cache.moc"
