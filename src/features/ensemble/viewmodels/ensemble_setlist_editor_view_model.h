// State of the admin setlist editor: one server setlist's running order
// beside a source of charts (all the ensemble's charts, or another setlist),
// searchable. Every add, remove and move changes the list on screen at once
// and sends the whole order of that moment; the sends go out one after
// another, so the server always ends in the last order the admin made. A
// failed send drops the sends behind it and loads the server's list again.
#pragma once

#include "data/api/setlists_api.h"
#include "data/api/titles_api.h"
#include "core/models/content_rows_model.h"
#include "features/ensemble/viewmodels/ensemble_content_view_model.h"

#include <QHash>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class EnsembleSetlistEditorViewModel : public EnsembleContentViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString setlistId READ setlistId WRITE setSetlistId NOTIFY setlistIdChanged FINAL)
    Q_PROPERTY(QString setlistName READ setlistName NOTIFY contentChanged FINAL)
    // Rows: titleId, name ("Unknown chart" for a title the server does not list).
    Q_PROPERTY(ContentRowsModel *entries READ entriesModel CONSTANT FINAL)
    // The source's charts that match the search. Rows: titleId, name.
    Q_PROPERTY(ContentRowsModel *source READ sourceModel CONSTANT FINAL)
    // "" while the source is all charts.
    Q_PROPERTY(QString sourceSetlistId READ sourceSetlistId NOTIFY sourceChanged FINAL)
    Q_PROPERTY(bool sourceLoading READ sourceLoading NOTIFY sourceChanged FINAL)
    // The source holds charts at all (before the search).
    Q_PROPERTY(bool sourceHasCharts READ sourceHasCharts NOTIFY sourceChanged FINAL)
    Q_PROPERTY(QString query READ query NOTIFY sourceChanged FINAL)
    // [{label, value}]: "All charts" (value "") and "Setlist: <name>" for
    // every other setlist, in the server's order.
    Q_PROPERTY(QVariantList sourceOptions READ sourceOptions NOTIFY contentChanged FINAL)
    Q_PROPERTY(bool hasOtherSetlists READ hasOtherSetlists NOTIFY contentChanged FINAL)
public:
    explicit EnsembleSetlistEditorViewModel(QObject *parent = nullptr);

    QString setlistId() const { return m_setlistId; }
    void setSetlistId(const QString &id);
    QString setlistName() const { return m_setlistName; }
    ContentRowsModel *entriesModel() const { return m_entries; }
    ContentRowsModel *sourceModel() const { return m_source; }
    QString sourceSetlistId() const { return m_sourceSetlistId; }
    bool sourceLoading() const { return m_sourceLoading; }
    bool sourceHasCharts() const { return !sourceIds().isEmpty(); }
    QString query() const { return m_query; }
    QVariantList sourceOptions() const;
    bool hasOtherSetlists() const { return !m_otherSetlists.isEmpty(); }

    const QStringList &items() const { return m_items; }
    // The source's title ids: the chosen setlist's (repeats kept), else
    // every chart that is not removed, in the server's order.
    QStringList sourceIds() const;
    QStringList filteredSourceIds() const;
    Q_INVOKABLE QString nameOf(const QString &titleId) const;

    // The three edits; each sends the whole list. Refused (false) while a
    // load runs.
    Q_INVOKABLE bool addTitle(const QString &titleId);
    Q_INVOKABLE bool removeAt(int index);
    // `to` is the entry's index once it has left `from`.
    Q_INVOKABLE bool reorder(int from, int to);
    // "" for all charts.
    Q_INVOKABLE void selectSource(const QString &setlistId);
    Q_INVOKABLE void setQuery(const QString &text);

Q_SIGNALS:
    void setlistIdChanged();
    void contentChanged();
    void sourceChanged();

protected:
    QCoro::Task<std::function<void()>> fetch(AccountViewModel &account) override;

private:
    bool save();
    void publishEntries();
    void publishSource();
    QCoro::Task<> loadSource(QString setlistId);

    QString m_setlistId;
    QString m_setlistName = QStringLiteral("Setlist");
    QStringList m_items;
    QList<RemoteTitle> m_titles;
    QHash<QString, QString> m_titleNames;
    QList<RemoteSetlist> m_otherSetlists;
    QString m_query;
    QString m_sourceSetlistId;
    QStringList m_sourceItems;
    bool m_sourceLoading = false;
    ContentRowsModel *m_entries;
    ContentRowsModel *m_source;
};
