// Every service that QML reaches as a singleton exists once per composition
// root: the object an engine hands to QML is the one the root holds, in every
// engine the root serves. Qt 6.4 builds a default-constructible singleton with
// its constructor and never calls create(), which splits a service in two (the
// view model asks one file picker, the dialog host listens to another). Helpers
// without state are the exception: QML makes one per engine.
#include "app/app_services.h"
#include "app/qml_engine_setup.h"
#include "app/router.h"
#include "core/models/item_sort.h"
#include "core/platform/file_picker.h"
#include "core/platform/screen_awake.h"
#include "core/platform/system_appearance.h"
#include "core/platform/window_manager.h"
#include "core/settings/app_settings.h"
#include "core/theme/theme.h"
#include "core/updates/desktop_updater.h"
#include "app/account_scope.h"
#include "core/widgets/context_switch_banner.h"
#include "core/widgets/notice_center.h"
#include "core/widgets/screen_kit.h"
#include "features/account/models/account_flags.h"
#include "features/home/enhance/enhanced_open.h"
#include "features/home/models/pdf_view_variant.h"
#include "features/home/widgets/reader_overlay/middle_ellipsis.h"
#include "features/home/widgets/turn_keys.h"
#include "features/library/views/library_format.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <type_traits>

using namespace Qt::StringLiterals;

// Nothing outside a service can make a second one that QML would pick up.
template <typename... T>
constexpr bool noneDefaultConstructible = (!std::is_default_constructible_v<T> && ...);
static_assert(noneDefaultConstructible<Router, FilePicker, WindowManager, AppSettings, Theme, DesktopUpdater,
                                       AccountScope, ContextAnnouncer, NoticeCenter, ScreenKit, AccountFlags,
                                       EnhanceStatus, ScreenAwake, SystemAppearance>);

// The singletons that hold no state, made by QML once per engine.
const QStringList kStateless = {u"Format"_s,          u"HalfPageMath"_s, u"ItemSort"_s,
                                u"MiddleEllipsis"_s,  u"PdfViewVariants"_s, u"TurnKeys"_s};

// An engine as the application prepares it, with the module imported (the
// module registers its types on its first import).
class TambrelEngine : public QQmlEngine {
public:
    explicit TambrelEngine(AppServices &services)
    {
        prepareQmlEngine(this, services);
        QQmlComponent component(this);
        component.setData("import QtQml\nimport Tambrel\nQtObject {}\n", QUrl());
        std::unique_ptr<QObject> probe(component.create());
        if (!probe)
            qWarning().noquote() << component.errorString();
    }
};

using Instance = std::function<QObject *(AppServices &)>;
Q_DECLARE_METATYPE(Instance)

class TestQmlSingletons : public QObject {
    Q_OBJECT

    AppServices services;

    // The singleton names the module registers, as its type description lists them.
    static QStringList moduleSingletons()
    {
        QFile types(QStringLiteral(TAMBREL_QMLTYPES_FILE));
        if (!types.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(types.readAll());
        QStringList names;
        // Each component block lists its exports before its isSingleton flag.
        static const QRegularExpression block(u"Component \\{(.*?)\\n    \\}"_s,
                                              QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression exported(u"exports: \\[\"Tambrel/(\\w+) "_s);
        for (auto it = block.globalMatch(text); it.hasNext();) {
            const QString body = it.next().captured(1);
            const auto name = exported.match(body);
            if (name.hasMatch() && body.contains(u"isSingleton: true"_s))
                names.append(name.captured(1));
        }
        return names;
    }

    static QObject *fromQml(QQmlEngine &engine, const QString &name)
    {
        const int id = qmlTypeId("Tambrel", 1, 0, qPrintable(name));
        return id < 0 ? nullptr : engine.singletonInstance<QObject *>(id);
    }

private Q_SLOTS:
    void everySingletonIsOneObjectInEveryEngine_data()
    {
        QTest::addColumn<QString>("name");
        const QStringList names = moduleSingletons();
        // Guards the reading of the type description itself.
        QVERIFY2(names.contains(u"FilePicker"_s) && names.contains(u"Router"_s), qPrintable(names.join(u' ')));
        // Registers the module's types before the rows look them up.
        TambrelEngine engine(services);
        for (const QString &name : names) {
            if (!kStateless.contains(name))
                QTest::newRow(qPrintable(name)) << name;
        }
    }
    void everySingletonIsOneObjectInEveryEngine()
    {
        QFETCH(QString, name);
        TambrelEngine first(services);
        TambrelEngine second(services);
        QObject *a = fromQml(first, name);
        QVERIFY2(a, "not registered");
        QCOMPARE(fromQml(second, name), a);
    }

    // Two roots (two tests' windows, say) share no service.
    void anotherRootHandsOutItsOwn()
    {
        AppServices other;
        TambrelEngine first(services);
        TambrelEngine second(other);
        QCOMPARE(fromQml(first, u"FilePicker"_s), services.filePicker());
        QCOMPARE(fromQml(second, u"FilePicker"_s), other.filePicker());
        QVERIFY(other.filePicker() != services.filePicker());
    }

    void statelessHelpersNeedNoRoot_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : kStateless)
            QTest::newRow(qPrintable(name)) << name;
    }
    void statelessHelpersNeedNoRoot()
    {
        QFETCH(QString, name);
        QVERIFY2(moduleSingletons().contains(name), "no longer a singleton of the module: update the list");
        QQmlEngine bare;
        bare.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&bare);
        component.setData("import QtQml\nimport Tambrel\nQtObject {}\n", QUrl());
        std::unique_ptr<QObject> probe(component.create());
        QVERIFY2(probe, qPrintable(component.errorString()));
        QVERIFY(fromQml(bare, name));
    }

    void qmlGetsTheInstanceThatCppUses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Instance>("instance");
        QTest::newRow("FilePicker") << u"FilePicker"_s << Instance([](AppServices &s) { return s.filePicker(); });
        QTest::newRow("DesktopUpdater") << u"DesktopUpdater"_s << Instance([](AppServices &s) { return s.desktopUpdater(); });
        QTest::newRow("Router") << u"Router"_s << Instance([](AppServices &s) { return s.router(); });
        QTest::newRow("WindowManager") << u"WindowManager"_s << Instance([](AppServices &s) { return s.windowManager(); });
        QTest::newRow("ScreenAwake") << u"ScreenAwake"_s << Instance([](AppServices &s) { return s.screenAwake(); });
        QTest::newRow("SystemAppearance") << u"SystemAppearance"_s << Instance([](AppServices &s) { return s.systemAppearance(); });
        QTest::newRow("AppSettings") << u"AppSettings"_s << Instance([](AppServices &s) { return s.settings(); });
        QTest::newRow("NoticeCenter") << u"NoticeCenter"_s << Instance([](AppServices &s) { return s.noticeCenter(); });
        QTest::newRow("AccountScope") << u"AccountScope"_s << Instance([](AppServices &s) { return s.accountScope(); });
        QTest::newRow("EnhanceStatus") << u"EnhanceStatus"_s << Instance([](AppServices &s) { return s.enhanceStatus(); });
        QTest::newRow("Theme") << u"Theme"_s << Instance([](AppServices &s) { return s.theme(); });
    }
    void qmlGetsTheInstanceThatCppUses()
    {
        QFETCH(QString, name);
        QFETCH(Instance, instance);
        TambrelEngine engine(services);
        QCOMPARE(fromQml(engine, name), instance(services));
    }

    // A request made through the C++ instance reaches a handler that QML
    // connected to the singleton, and QML's answer reaches the C++ caller.
    void aRequestFromCppReachesTheQmlSide()
    {
        TambrelEngine engine(services);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import Tambrel
            QtObject {
                property int heard: 0
                property Connections c: Connections {
                    target: FilePicker
                    function onRequested(requestId, mode, nameFilters, suggestedName) {
                        heard = requestId
                        FilePicker.complete(requestId, [])
                    }
                }
            }
        )",
                          QUrl());
        std::unique_ptr<QObject> host(component.create());
        QVERIFY2(host, qPrintable(component.errorString()));
        bool done = false;
        auto task = [](FilePicker *picker, bool &done) -> QCoro::Task<> {
            co_await picker->pickPaths(u"Import charts"_s, {u"pdf"_s});
            done = true;
        }(services.filePicker(), done);
        QTRY_VERIFY(done);
        QVERIFY(host->property("heard").toInt() > 0);
    }

    // Pages build the locations they go to by the route's name: what QML
    // hands over (numbers, texts that need escaping, a query) comes out as
    // the location the route table reads back.
    void qmlBuildsLocationsByRouteName_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("location");
        QTest::newRow("a number") << u"Router.path(\"setlist-edit\", {id: 12})"_s << u"/setlists/12/edit"_s;
        QTest::newRow("a query") << u"Router.path(\"home\", {}, {setlist: 7})"_s << u"/?setlist=7"_s;
        QTest::newRow("escaped segments")
            << u"Router.path(\"ensemble-title-detail\", {id: \"a b\", titleId: \"t/2?\"})"_s
            << u"/ensembles/a%20b/titles/t%2F2%3F"_s;
        QTest::newRow("unknown name") << u"Router.path(\"nope\")"_s << QString();
        QTest::newRow("missing parameter") << u"Router.path(\"ensemble-sync\", {})"_s << QString();
    }
    void qmlBuildsLocationsByRouteName()
    {
        QFETCH(QString, call);
        QFETCH(QString, location);
        TambrelEngine engine(services);
        QQmlComponent component(&engine);
        component.setData(u"import QtQml\nimport Tambrel\nQtObject { property string location: %1 }\n"_s.arg(call).toUtf8(),
                          QUrl());
        if (location.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"no route"_s));
        std::unique_ptr<QObject> host(component.create());
        QVERIFY2(host, qPrintable(component.errorString()));
        QCOMPARE(host->property("location").toString(), location);
        if (!location.isEmpty())
            QCOMPARE(matchRoute(location).found, true);
    }
};

QTEST_MAIN(TestQmlSingletons)
#include "tst_qml_singletons.moc"
