// Shows each eviction notice of the account repository once, in a modal
// dialog over the window, and clears the notice before showing it. The root
// places the listener around the account scope; the dialog opens from the
// router's view, waiting a few frames for it after a context switch.
#pragma once

#include "data/account/models/eviction_notice.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AccountRepository;

class EvictionDialogListener : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountRepository *repository READ repository WRITE setRepository NOTIFY repositoryChanged FINAL)
    // The objectName of the navigator the dialog opens from.
    Q_PROPERTY(QString navigatorName READ navigatorName WRITE setNavigatorName NOTIFY navigatorNameChanged FINAL)
public:
    // Attempts after the first one before a notice is dropped.
    static constexpr int maxRetries = 10;

    explicit EvictionDialogListener(QQuickItem *parent = nullptr);
    ~EvictionDialogListener() override;

    AccountRepository *repository() const { return m_repository; }
    void setRepository(AccountRepository *repository);
    QString navigatorName() const { return m_navigatorName; }
    void setNavigatorName(const QString &name);

    // Opens the dialog over `from`'s window; returns the dialog (or null).
    static QObject *showEvictionDialog(QQuickItem *from, const QString &ensembleName, ContextLossReason reason);

Q_SIGNALS:
    void repositoryChanged();
    void navigatorNameChanged();
    // A dialog was opened (tests and the window's focus handling).
    void dialogShown(QObject *dialog);

private:
    void subscribe();
    void onNotice();
    void _showWhenSafe(EvictionNotice notice);
    void attempt(EvictionNotice notice, int number);
    void afterNextFrame(std::function<void()> callback);
    QQuickItem *navigator() const;

    QPointer<AccountRepository> m_repository;
    QMetaObject::Connection m_subscription;
    QString m_navigatorName = QStringLiteral("routerView");
};
