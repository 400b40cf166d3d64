// One of the member's ensemble screens on real QML in a shown window: the
// test's QML, whose root takes the ensemble's id as "ensembleId", over the
// root `services`; the screen's view model found by its name, and the items
// on screen by theirs.
#pragma once

#include "core/models/screen_kind.h"
#include "support/quick_harness.h"
#include "support/quick_items.h"

#include <QtTest>

namespace testsupport {

template <typename ViewModel>
struct EnsembleScreenUi {
    EnsembleScreenUi(const QByteArray &qml, const QString &viewModelName, const QString &ensembleId,
                     AppServices *services)
        : ui(services), m_viewModelName(viewModelName)
    {
        ok = ui.load(qml, {{QStringLiteral("ensembleId"), ensembleId}});
    }

    ViewModel *vm() const { return ui.find<ViewModel>(m_viewModelName); }
    // Once the view model is there and its first load is over.
    bool settled() const
    {
        return QTest::qWaitFor([&] { return vm() && vm()->state() != ScreenKind::Loading; }, 30000);
    }
    QQuickItem *item(const QString &name) const { return findShown(ui.window()->contentItem(), name); }
    QString text(const QString &name) const
    {
        QQuickItem *shown = item(name);
        return shown ? shown->property("text").toString() : QString();
    }

    QuickHarness ui;
    bool ok = false;

private:
    QString m_viewModelName;
};

} // namespace testsupport
