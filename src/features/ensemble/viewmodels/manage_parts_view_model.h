// State of the parts page: the ensemble's parts in part order, added,
// renamed and deleted one at a time (each followed by a reload), and moved
// by drags whose new orders go to the server one after another.
#pragma once

#include "data/account/models/ensemble.h"
#include "core/models/content_rows_model.h"
#include "features/ensemble/viewmodels/ensemble_content_view_model.h"

#include <QList>
#include <QtQml/qqmlregistration.h>

class ManagePartsViewModel : public EnsembleContentViewModel {
    Q_OBJECT
    QML_ELEMENT
    // Rows: partId, name.
    Q_PROPERTY(ContentRowsModel *parts READ partsModel CONSTANT FINAL)
public:
    explicit ManagePartsViewModel(QObject *parent = nullptr);

    ContentRowsModel *partsModel() const { return m_rows; }
    const QList<EnsemblePart> &parts() const { return m_parts; }

    // The name dialog's answers. False when nothing is sent: a blank name,
    // the unchanged name, another part's name, an unknown part, or another
    // action still running.
    Q_INVOKABLE bool add(const QString &typedName);
    Q_INVOKABLE bool rename(const QString &partId, const QString &typedName);
    // After the admin confirmed.
    Q_INVOKABLE bool remove(const QString &partId);
    // `to` is the part's index once it has left `from`.
    Q_INVOKABLE bool reorder(int from, int to);
    Q_INVOKABLE QString nameOf(const QString &partId) const;

protected:
    QCoro::Task<std::function<void()>> fetch(AccountViewModel &account) override;

private:
    // Whether another part than `partId` has that name (case aside); says so in a notice.
    bool takenByAnother(const QString &name, const QString &partId) const;
    void publish();

    QList<EnsemblePart> m_parts;
    ContentRowsModel *m_rows;
};
