#include "core/widgets/screen_kit.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/models/screen_kind.h"
#include "core/util/service_registry.h"
#include "core/widgets/popup_layer.h"

#include <QFileInfo>
#include <QMetaEnum>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

ScreenKit::ScreenKit(QObject *parent) : QObject(parent)
{
    // QCoreApplication's own pointer: qApp would cast it to the GUI
    // application, which a program without a window (a test) does not have.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

ScreenKit *ScreenKit::create(QQmlEngine *engine, QJSEngine *)
{
    return serviceForQml<ScreenKit>(engine);
}

void ScreenKit::setTraditionalInput(bool traditional)
{
    if (m_traditional == traditional)
        return;
    m_traditional = traditional;
    Q_EMIT traditionalInputChanged();
}

bool ScreenKit::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
        setTraditionalInput(false);
        break;
    case QEvent::MouseButtonPress: {
        // Mouse presses synthesised from touch do not count as mouse use. Qt
        // Quick delivers those as a private single-point event, not always a
        // QMouseEvent, so ask the device they came from.
        const QPointingDevice *device = static_cast<QPointerEvent *>(event)->pointingDevice();
        if (!device || device->type() == QInputDevice::DeviceType::Mouse)
            setTraditionalInput(true);
        break;
    }
    case QEvent::KeyPress:
        setTraditionalInput(true);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

QJSValue ScreenKit::confirmDelete(QQuickItem *context, const QString &title, const QString &message,
                                  const QString &confirmLabel)
{
    QQmlEngine *engine = context ? qmlEngine(context) : nullptr;
    if (!engine)
        return {};
    // A promise whose resolver the dialog keeps and calls once.
    QJSValue pair = engine->evaluate(QStringLiteral(
        "(function() { let r; const p = new Promise(function(res) { r = res; }); return [p, r]; })()"));
    QJSValue promise = pair.property(0);
    QJSValue resolve = pair.property(1);
    if (!context->window()) {
        AppLog::warn(QStringLiteral("confirmDelete without a window"));
        resolve.call({QJSValue(false)});
        return promise;
    }

    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Tambrel/core/widgets/ConfirmDeleteDialog.qml")));
    QObject *object = component.beginCreate(qmlContext(context));
    if (!object) {
        AppLog::error(QStringLiteral("confirmDelete: ") + component.errorString());
        resolve.call({QJSValue(false)});
        return promise;
    }
    object->setParent(context->window()->contentItem());
    object->setProperty("parent", QVariant::fromValue(context->window()->contentItem()));
    object->setProperty("title", title);
    object->setProperty("message", message);
    object->setProperty("confirmLabel", confirmLabel);
    object->setProperty("resolver", QVariant::fromValue(resolve));
    component.completeCreate();
    // The dialog has settled the promise by the time it reports closed.
    QObject::connect(object, SIGNAL(closed()), object, SLOT(deleteLater()));
    // It goes with the page that asked: its bindings and transitions run in
    // the page's context, and closing it after the page went would run them
    // in a context that is gone.
    QObject::connect(context, &QObject::destroyed, object, &QObject::deleteLater);
    QMetaObject::invokeMethod(object, "open");
    return promise;
}

void ScreenKit::logShown(const QString &title, const QString &message, int kind)
{
    QString text = message;
    if (kind != ScreenKind::GenericFailure)
        text = QStringLiteral("%1: %2").arg(QString::fromLatin1(QMetaEnum::fromType<ScreenKind::Failure>().valueToKey(kind)), message);
    AppLog::error(QStringLiteral("shown: ") + title, std::make_exception_ptr(AppException(text)));
}

bool ScreenKit::isActivationKey(int key, int modifiers) const
{
    const auto mods = Qt::KeyboardModifiers(modifiers) & ~Qt::KeypadModifier;
    return (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier;
}

bool ScreenKit::popupHoldsKeys(QQuickItem *item) const
{
    return item && PopupLayer::holdsKeyFocus(item->window());
}

bool ScreenKit::fileExists(const QString &path) const
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QUrl ScreenKit::pictureSource(const QString &address) const
{
    if (address.isEmpty())
        return {};
    if (address.startsWith(QLatin1String("http")))
        return QUrl(address);
    return fileExists(address) ? QUrl::fromLocalFile(address) : QUrl();
}
