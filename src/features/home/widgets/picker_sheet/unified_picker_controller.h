// The logic of the picker sheet: which rows it shows, which one is marked,
// where the list opens and how it stays put when the library sort changes,
// and what choosing a row does.
#pragma once

#include "picker_rows_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class HomeViewModel;

class UnifiedPickerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLibrary READ isLibrary NOTIFY libraryChanged FINAL)
    Q_PROPERTY(HomeViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY libraryChanged FINAL)
    Q_PROPERTY(qint64 selectedId READ selectedId WRITE setSelectedId NOTIFY selectionChanged FINAL)
    Q_PROPERTY(QStringList names READ names WRITE setNames NOTIFY namesChanged FINAL)
    Q_PROPERTY(QStringList icons READ icons WRITE setIcons NOTIFY namesChanged FINAL)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectionChanged FINAL)
    Q_PROPERTY(int librarySort READ librarySort NOTIFY librarySortChanged FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)
    Q_PROPERTY(PickerRowsModel *rows READ rows CONSTANT FINAL)

public:
    static constexpr int kRowHeight = 57;
    static constexpr int kRowsAbove = 3;

    explicit UnifiedPickerController(QObject *parent = nullptr);

    bool isLibrary() const { return m_viewModel != nullptr; }
    HomeViewModel *viewModel() const { return m_viewModel.data(); }
    void setViewModel(HomeViewModel *viewModel);
    qint64 selectedId() const { return m_selectedId; }
    void setSelectedId(qint64 id);
    QStringList names() const { return m_names; }
    void setNames(const QStringList &names);
    QStringList icons() const { return m_icons; }
    void setIcons(const QStringList &icons);
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    int librarySort() const;
    bool busy() const { return m_busy; }
    PickerRowsModel *rows() const { return m_rows; }

    // The names kept by a search: trimmed, lower-cased containment.
    static QList<int> filterNames(const QStringList &names, const QString &query);
    // An offset clamped to 0 … maxOffset.
    static qreal clampOffset(qreal offset, qreal maxOffset);

    Q_INVOKABLE void setSearchText(const QString &text);
    // What the search field shows when the sheet opens: the search the rows
    // are filtered by (the library's, which outlives the sheet), so that the
    // field and the list never disagree.
    Q_INVOKABLE QString searchText() const;
    // The offset the list opens at, once per sheet; -1 when it stays where it is.
    Q_INVOKABLE qreal openingOffset(qreal maxOffset);
    // Applies a library sort; remembers where the marked row stood on screen.
    Q_INVOKABLE void setLibrarySortPreservingPosition(int sort, qreal scrollOffset, bool attached);
    // After the list followed the new sort: the offset that puts the marked row
    // back at its height on screen; -1 when nothing is to move.
    Q_INVOKABLE qreal preservedOffset(qreal maxOffset);
    // A tap on a row.
    Q_INVOKABLE void choose(int row);

Q_SIGNALS:
    void libraryChanged();
    void selectionChanged();
    void namesChanged();
    void librarySortChanged();
    void busyChanged();
    // List mode: the chosen entry's own index in `names`.
    void selected(int index);
    // The sheet should close now.
    void closeRequested();

private:
    void rebuild();
    std::optional<int> selectedPosition() const;
    QCoro::Task<> openChart(qint64 chartId);

    PickerRowsModel *m_rows;
    QPointer<HomeViewModel> m_viewModel;
    qint64 m_selectedId = -1;
    QStringList m_names;
    QStringList m_icons;
    int m_selectedIndex = -1;
    QString m_query;
    bool m_centred = false;
    bool m_busy = false;
    std::optional<qreal> m_pendingRowTop;
};
