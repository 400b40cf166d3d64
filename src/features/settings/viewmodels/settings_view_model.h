// The state behind the two settings pages: the storage figures of every
// account context's database and its cleaned-up copies, removing a context's
// data or its copies, and wiping all local data. Failures never throw: they
// are logged and land in `error`, and each operation tells its page how it
// ended so a failure is never shown as done.
#pragma once

#include "core/storage/optimised_copies_usage.h"
#include "core/storage/storage_usage.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class SettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged FINAL)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged FINAL)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged FINAL)
    // False until the first measurement succeeded ("Measuring storage…").
    Q_PROPERTY(bool hasStorage READ hasStorage NOTIFY storageChanged FINAL)
    Q_PROPERTY(bool measuring READ measuring NOTIFY measuringChanged FINAL)
    // One map per database, in storage order: label, bytes, sizeText,
    // isLocalLibrary, fraction, copiesFraction, dbWeight, copiesWeight,
    // hasCopies, copiesSubtitle.
    Q_PROPERTY(QVariantList storageRows READ storageRows NOTIFY storageRowsChanged FINAL)
    // The server check of the advanced page.
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged FINAL)
    Q_PROPERTY(QString serverMessage READ serverMessage NOTIFY checkingChanged FINAL)
    Q_PROPERTY(QString versionText READ versionText CONSTANT FINAL)
    Q_PROPERTY(QString privacyUrl READ privacyUrl CONSTANT FINAL)
    Q_PROPERTY(QString feedbackUrl READ feedbackUrl CONSTANT FINAL)

public:
    explicit SettingsViewModel(QObject *parent = nullptr);

    bool saving() const { return m_saving; }
    const std::optional<QString> &error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    const std::optional<QList<StorageEntry>> &storage() const { return m_storage; }
    bool hasStorage() const { return m_storage.has_value(); }
    bool measuring() const { return m_measuring; }
    const QList<OptimisedCopiesEntry> &optimisedCopies() const { return m_optimisedCopies; }
    QVariantList storageRows() const { return m_rows; }
    bool checking() const { return m_checking; }
    QString serverMessage() const { return m_serverMessage; }

    QString versionText() const;
    static QString privacyUrl();
    static QString feedbackUrl();

    QCoro::Task<> load();
    // A refresh asked for while one runs is remembered and runs once more
    // right after it, so the figures always end up newer than the request.
    QCoro::Task<> refreshStorage();
    // True when the removal happened.
    QCoro::Task<bool> removeStorage(StorageEntry entry);
    QCoro::Task<bool> clearOptimisedCopies(OptimisedCopiesEntry entry);
    QCoro::Task<bool> wipeAllData();

    // The copies entry of a storage entry: same ensemble id, or none for both.
    std::optional<OptimisedCopiesEntry> copiesFor(const StorageEntry &entry) const;

    // The bar's two weights (database, copies) for a copies share c: any
    // share of copies shows at least a thousandth, and a database not made
    // only of copies keeps at least a thousandth of its own colour.
    static std::pair<int, int> barWeights(double copiesFraction);
    static QString copiesSubtitle(const OptimisedCopiesEntry &copies);
    // The typed confirmations: trimmed and upper-cased, the text reads `word`.
    Q_INVOKABLE static bool matchesTypedWord(const QString &text, const QString &word);

    // For the pages: start an operation; its end is told by a signal.
    Q_INVOKABLE void startLoad();
    Q_INVOKABLE void startRefresh();
    Q_INVOKABLE void startRemoval(int row);
    Q_INVOKABLE void startClearing(int row);
    Q_INVOKABLE void startWipe();
    Q_INVOKABLE void checkForUpdates();
    // Ignored while a check runs.
    Q_INVOKABLE void startServerCheck();
    // Opens a link in the browser or mail program; false when nothing opened.
    Q_INVOKABLE bool openLink(const QString &url);

Q_SIGNALS:
    void savingChanged();
    void errorChanged();
    void storageChanged();
    void measuringChanged();
    void storageRowsChanged();
    void checkingChanged();
    void removalFinished(bool removed, bool localLibrary, const QString &label);
    void clearingFinished(bool cleared, const QString &notice);
    void wipeFinished(bool wiped);

private:
    QCoro::Task<> measureOnce();
    void setSaving(bool v);
    void setMeasuring(bool v);
    void setError(std::optional<QString> e);
    void fail(const QString &what, std::exception_ptr error);
    void rebuildRows();

    bool m_saving = false;
    std::optional<QString> m_error;
    std::optional<QList<StorageEntry>> m_storage;
    bool m_measuring = false;
    bool m_rerun = false;
    QList<OptimisedCopiesEntry> m_optimisedCopies;
    QVariantList m_rows;
    bool m_checking = false;
    QString m_serverMessage;
};
