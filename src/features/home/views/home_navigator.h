// The reader's bottom bar: what its Setlist and Chart fields say, which picker
// each opens with which rows, and what a choice in those pickers does. The
// field values are one pure function of the view model's state, visible charts
// and setlists, so every combination can be checked without a screen. The bar
// hands it the reader's core (where the reader stands) and the page's
// controller, whose view model holds what is open and takes the choices.
#pragma once

#include "data/music/models/music_file.h"
#include "data/music/models/setlist.h"
#include "features/home/viewmodels/home_view_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class HomePageController;
class HomeViewModel;
class NoticeCenter;
class ReaderCore;

struct HomeNavigatorFields {
    enum ChartPicker { NoPicker, LibraryPicker, SetlistPicker };

    QString setlistValue;
    // The Setlist sheet: "Library" and then every setlist, newest first.
    QStringList sourceOptions;
    QStringList sourceIcons;
    int sourceSelectedIndex = 0;

    QString chartValue;
    bool chartEnabled = false;
    ChartPicker chartPicker = NoPicker;
    // Library picker: the chart the sheet marks (-1: none).
    qint64 markedChartId = -1;
    // Setlist picker: the entries' display names and the current one.
    QStringList chartOptions;
    int chartSelectedIndex = -1;

    bool operator==(const HomeNavigatorFields &) const = default;

    // `index`: the reader's position in an open setlist.
    static HomeNavigatorFields of(const HomeViewState &state, int index, const MusicFileList &visibleCharts,
                                  const SetlistList &setlists);
};

class HomeNavigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("features/home/views/home_page_controller.h")
    Q_MOC_INCLUDE("features/home/pdf/reader_core.h")
    Q_PROPERTY(HomePageController *controller READ controller WRITE setController NOTIFY controllerChanged FINAL)
    // Its position is the chart of an open setlist on screen.
    Q_PROPERTY(ReaderCore *reader READ reader WRITE setReader NOTIFY readerChanged FINAL)
    // What the Chart sheet searches and sorts when it lists the library.
    Q_PROPERTY(HomeViewModel *library READ viewModel NOTIFY viewModelChanged FINAL)
    Q_PROPERTY(QString setlistValue READ setlistValue NOTIFY fieldsChanged FINAL)
    Q_PROPERTY(QStringList sourceOptions READ sourceOptions NOTIFY fieldsChanged FINAL)
    Q_PROPERTY(QStringList sourceIcons READ sourceIcons NOTIFY fieldsChanged FINAL)
    Q_PROPERTY(int sourceSelectedIndex READ sourceSelectedIndex NOTIFY fieldsChanged FINAL)
    Q_PROPERTY(QString chartValue READ chartValue NOTIFY fieldsChanged FINAL)
    Q_PROPERTY(bool chartEnabled READ chartEnabled NOTIFY fieldsChanged FINAL)
    Q_PROPERTY(bool chartPickerIsLibrary READ chartPickerIsLibrary NOTIFY fieldsChanged FINAL)
    Q_PROPERTY(qint64 markedChartId READ markedChartId NOTIFY fieldsChanged FINAL)
    Q_PROPERTY(QStringList chartOptions READ chartOptions NOTIFY fieldsChanged FINAL)
    Q_PROPERTY(int chartSelectedIndex READ chartSelectedIndex NOTIFY fieldsChanged FINAL)
public:
    explicit HomeNavigator(QObject *parent = nullptr);

    HomePageController *controller() const { return m_controller; }
    // Follows the view model the controller makes.
    void setController(HomePageController *controller);
    ReaderCore *reader() const { return m_reader; }
    void setReader(ReaderCore *reader);
    HomeViewModel *viewModel() const { return m_viewModel; }
    // Without a controller: the view model itself (its own core unless a
    // reader is set).
    void setViewModel(HomeViewModel *viewModel);
    const HomeNavigatorFields &fields() const { return m_fields; }

    QString setlistValue() const { return m_fields.setlistValue; }
    QStringList sourceOptions() const { return m_fields.sourceOptions; }
    QStringList sourceIcons() const { return m_fields.sourceIcons; }
    int sourceSelectedIndex() const { return m_fields.sourceSelectedIndex; }
    QString chartValue() const { return m_fields.chartValue; }
    bool chartEnabled() const { return m_fields.chartEnabled; }
    bool chartPickerIsLibrary() const { return m_fields.chartPicker == HomeNavigatorFields::LibraryPicker; }
    qint64 markedChartId() const { return m_fields.markedChartId; }
    QStringList chartOptions() const { return m_fields.chartOptions; }
    int chartSelectedIndex() const { return m_fields.chartSelectedIndex; }

    // A choice in the Setlist sheet: 0 opens the first visible chart, i >= 1
    // the setlist i - 1. Failures become a notice (and a log line).
    Q_INVOKABLE void chooseSource(int option);
    // A choice in the setlist form of the Chart sheet.
    Q_INVOKABLE void chooseChart(int index);

Q_SIGNALS:
    void controllerChanged();
    void readerChanged();
    void viewModelChanged();
    void fieldsChanged();

private:
    void recompute();
    // A failure is told on `notices` (taken before: this page may be gone by then).
    static QCoro::Task<> runChoice(QCoro::Task<> task, QString what, QPointer<NoticeCenter> notices);

    QPointer<HomePageController> m_controller;
    QPointer<ReaderCore> m_reader;
    QPointer<HomeViewModel> m_viewModel;
    HomeNavigatorFields m_fields;
};
