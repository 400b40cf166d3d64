// Published once when the server ends this device's access to an ensemble;
// the shell shows it in a dialog.
#pragma once

#include "core/util/display_text.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

enum class ContextLossReason { deviceEvicted, ensembleDisabled };

inline QString toString(ContextLossReason reason)
{
    return reason == ContextLossReason::deviceEvicted ? QStringLiteral("ContextLossReason.deviceEvicted")
                                                      : QStringLiteral("ContextLossReason.ensembleDisabled");
}

class EvictionNotice {
    Q_GADGET
    QML_VALUE_TYPE(evictionNotice)
    // The server's name in its display form (core/util/display_text.h).
    Q_PROPERTY(QString ensembleName READ shownEnsembleName CONSTANT FINAL)
    Q_PROPERTY(bool ensembleDisabled READ ensembleDisabled CONSTANT FINAL)
public:
    EvictionNotice() = default;
    EvictionNotice(QString ensembleName, ContextLossReason reason)
        : m_ensembleName(std::move(ensembleName)), m_reason(reason)
    {
    }

    const QString &ensembleName() const { return m_ensembleName; }
    QString shownEnsembleName() const { return displayText(m_ensembleName); }
    ContextLossReason reason() const { return m_reason; }
    bool ensembleDisabled() const { return m_reason == ContextLossReason::ensembleDisabled; }

private:
    QString m_ensembleName;
    ContextLossReason m_reason = ContextLossReason::deviceEvicted;
};

Q_DECLARE_METATYPE(EvictionNotice)
