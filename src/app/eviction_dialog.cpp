/*
 * Takes an eviction notice from the repository and turns it into an open dialog over the window. A
 * change signal, or a notice already waiting at subscription, leads to onNotice, which copies and
 * clears it. The copy then travels by value through frame callbacks until the navigator item is
 * found or the retries run out. Only then is the dialog component loaded, created and opened.
 */
#include "app/eviction_dialog.h"

#include "core/diagnostics/app_log.h"
#include "core/util/display_text.h"
#include "data/account/repositories/account_repository.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

EvictionDialogListener::EvictionDialogListener(QQuickItem *parent) : QQuickItem(parent) {}

EvictionDialogListener::~EvictionDialogListener()
{
    // Ends the subscription while this object's members still exist. Without a subscription the
    // handle is empty and the call does nothing.
    disconnect(m_subscription);
}

void EvictionDialogListener::setRepository(AccountRepository *repository)
{
    if (m_repository == repository)
        return;
    // The old repository is cut off before the new one is stored, so only one subscription is
    // live. A null repository leaves the listener idle.
    disconnect(m_subscription);
    m_repository = repository;
    Q_EMIT repositoryChanged();
    subscribe();
}

void EvictionDialogListener::setNavigatorName(const QString &name)
{
    if (m_navigatorName == name)
        return;
    m_navigatorName = name;
    Q_EMIT navigatorNameChanged();
}

void EvictionDialogListener::subscribe()
{
    if (!m_repository)
        return;
    m_subscription = connect(m_repository, &AccountRepository::evictionNoticeChanged, this,
                             &EvictionDialogListener::onNotice);
    // A notice published before the listener existed is handled too.
    onNotice();
}

void EvictionDialogListener::onNotice()
{
    // A change signal that reports the notice as gone ends here.
    if (!m_repository || !m_repository->evictionNotice())
        return;
    const EvictionNotice notice = *m_repository->evictionNotice();
    // Cleared first, so a rebuilt listener never shows the same notice again.
    m_repository->clearEvictionNotice();
    _showWhenSafe(notice);
}

void EvictionDialogListener::_showWhenSafe(EvictionNotice notice)
{
    // Attempts count from 0, so with maxRetries at 10 the last is number 10, the eleventh lookup;
    // if that fails, the notice is dropped.
    afterNextFrame([this, notice] { attempt(notice, 0); });
}

void EvictionDialogListener::afterNextFrame(std::function<void()> callback)
{
    QQuickWindow *w = window();
    if (!w) {
        // Not on screen yet: the next event-loop turn is the best we can do.
        QMetaObject::invokeMethod(this, [callback] { callback(); }, Qt::QueuedConnection);
        return;
    }
    // The lambda needs the handle that connect returns only after the lambda is made, hence the
    // shared holder. Disconnecting first makes it run for one frame only.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(w, &QQuickWindow::afterAnimating, this, [once, callback] {
        QObject::disconnect(*once);
        // Leave the frame's own processing before touching the scene.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [callback] { callback(); }, Qt::QueuedConnection);
    });
    // Requests a frame, since an idle window might not draw one and the callback would wait.
    w->update();
}

QQuickItem *EvictionDialogListener::navigator() const
{
    return findChild<QQuickItem *>(m_navigatorName);
}

void EvictionDialogListener::attempt(EvictionNotice notice, int number)
{
    // Looked up afresh on each attempt, because the view may be built between frames.
    QQuickItem *from = navigator();
    if (!from) {
        AppLog::info(lcEvictionDialog, QStringLiteral("navigator not ready (attempt %1)").arg(number));
        if (number < maxRetries)
            afterNextFrame([this, notice, number] { attempt(notice, number + 1); });
        return;
    }
    AppLog::info(lcEvictionDialog, QStringLiteral("showing for %1").arg(notice.ensembleName()));
    if (QObject *dialog = showEvictionDialog(from, notice.ensembleName(), notice.reason()))
        Q_EMIT dialogShown(dialog);
}

QObject *EvictionDialogListener::showEvictionDialog(QQuickItem *from, const QString &ensembleName,
                                                    ContextLossReason reason)
{
    QQmlEngine *engine = qmlEngine(from);
    QQuickWindow *w = from->window();
    if (!engine || !w)
        return nullptr;
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Tambrel/app/EvictionDialog.qml")));
    QObject *dialog = component.createWithInitialProperties(
        {{QStringLiteral("ensembleName"), displayText(ensembleName)},
         {QStringLiteral("ensembleDisabled"), reason == ContextLossReason::ensembleDisabled},
         {QStringLiteral("parent"), QVariant::fromValue<QObject *>(w->contentItem())}});
    if (!dialog) {
        AppLog::warn(lcEvictionDialog, component.errorString());
        return nullptr;
    }
    // The JavaScript engine owns the dialog from here, so callers must not delete the returned
    // pointer.
    QQmlEngine::setObjectOwnership(dialog, QQmlEngine::JavaScriptOwnership);
    QMetaObject::invokeMethod(dialog, "open");
    return dialog;
}
