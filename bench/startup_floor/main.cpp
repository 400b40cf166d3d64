// The toolkit's own start-up, for startup_bench to set beside the
// application's: a Qt Quick window in the Material style with a tool bar and
// an Image whose provider draws page 1 of a PDF with QPdfDocument.
//   startup_floor FILE.pdf
// Writes "tambrel.startup: first frame <ms>" when its first frame has been
// swapped and "tambrel.startup: first page <ms>" when the first frame that
// holds the page has, the lines the application writes, on stderr.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QQmlApplicationEngine>
#include <QQuickImageProvider>
#include <QQuickStyle>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>

namespace {
const QElapsedTimer g_sinceLoad = [] {
    QElapsedTimer timer;
    timer.start();
    return timer;
}();

void report(const char *what)
{
    std::fprintf(stderr, "tambrel.startup: %s %lld\n", what, static_cast<long long>(g_sinceLoad.elapsed()));
    std::fflush(stderr);
}

class PageProvider : public QQuickImageProvider
{
public:
    explicit PageProvider(QString path) : QQuickImageProvider(QQuickImageProvider::Image), m_path(std::move(path)) {}

    QImage requestImage(const QString &id, QSize *size, const QSize &requested) override
    {
        QPdfDocument document;
        document.load(m_path);
        const int page = id.toInt();
        const QSizeF points = document.pagePointSize(page);
        QSize target = points.toSize();
        if (requested.width() > 0 && requested.height() > 0 && !points.isEmpty())
            target = points.scaled(QSizeF(requested), Qt::KeepAspectRatio).toSize();
        QImage image = document.render(page, target);
        if (size)
            *size = image.size();
        return image;
    }

private:
    QString m_path;
};
} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_floor FILE.pdf\n");
        return 2;
    }
    QQuickStyle::setStyle(QStringLiteral("Material"));
    report("application made");
    QQmlApplicationEngine engine;
    engine.addImageProvider(QStringLiteral("page"), new PageProvider(QString::fromLocal8Bit(argv[1])));
    engine.load(QUrl(QStringLiteral("qrc:/Floor.qml")));
    report("window made");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    auto *page = window->findChild<QObject *>(QStringLiteral("page"));
    if (!page)
        return 1;

    // The page is read while the scene is synchronised (the user-interface
    // thread waits then); the frame swapped after that holds it.
    static std::atomic<bool> inScene{false};
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [page] {
        if (page->property("status").toInt() == 1 /* Image.Ready */)
            inScene.store(true);
    }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
        static bool frame = false;
        static bool pageShown = false;
        if (!frame) {
            frame = true;
            report("first frame");
        }
        if (!pageShown && inScene.load()) {
            pageShown = true;
            report("first page");
        }
    }, Qt::DirectConnection);
    return app.exec();
}
