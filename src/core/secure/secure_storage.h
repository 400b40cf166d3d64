// The one access point to the protected key-value store: every secret and every
// setting of the application lives there under one of the keys below.
#pragma once

#include "core/secure/secure_store_backend.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace SecureKeys {
inline const QString dbPass = QStringLiteral("db_pass_v1");
inline const QString authAccessToken = QStringLiteral("auth_access_token_v1");
inline const QString authRefreshToken = QStringLiteral("auth_refresh_token_v1");
inline const QString deviceId = QStringLiteral("device_id_v1");
inline const QString pdfViewVariant = QStringLiteral("ui_pdf_view_variant_v1");
inline const QString themeMode = QStringLiteral("ui_theme_mode_v1");
inline const QString keepScreenAwake = QStringLiteral("ui_keep_screen_awake_v1");
inline const QString controlsAutoHideSeconds = QStringLiteral("ui_controls_auto_hide_seconds_v1");
inline const QString verticalZoom = QStringLiteral("ui_vertical_zoom_v1");
inline const QString accountEnsembles = QStringLiteral("ui_account_ensembles_v1");
inline const QString accountRegistered = QStringLiteral("ui_account_registered_v1");
inline const QString accountEmail = QStringLiteral("ui_account_email_v1");
inline const QString accountName = QStringLiteral("ui_account_name_v1");
inline const QString accountAvatarPath = QStringLiteral("ui_account_avatar_path_v1");
inline const QString drawerHeaderTitle = QStringLiteral("ui_drawer_header_title_v1");
inline const QString drawerHeaderLogoPath = QStringLiteral("ui_drawer_header_logo_path_v1");

// Every key the application writes or reads; the wipe deletes exactly these
// (the keychain offers no listing).
QStringList all();
} // namespace SecureKeys

// A handle on the protected store. The composition root builds the one the
// application uses and hands it to whoever reads or writes a key; copies share
// the store and its pending passphrase run. Work already started keeps the
// store alive when the last handle goes.
class SecureStorage {
public:
    // Over `backend`; the keychain when null (made at its first use).
    explicit SecureStorage(std::shared_ptr<SecureStoreBackend> backend);
    SecureStorage() : SecureStorage(nullptr) {}

    // The store's failures reach the caller of these three. A read not begun
    // by `unwantedAfter` is dropped unasked (UnwantedRead).
    QCoro::Task<std::optional<QString>> readValue(QString key,
                                                  QDeadlineTimer unwantedAfter = QDeadlineTimer(QDeadlineTimer::Forever)) const;
    QCoro::Task<> writeValue(QString key, QString value) const;
    QCoro::Task<> deleteAll() const;

    // The passphrase of every database file in `databaseDirectory`. A new one
    // is made and stored only while that directory holds no database file:
    // once files exist, a store that answers "not found" (a dismissed unlock
    // prompt answers so) fails with MissingDatabaseKey and nothing is written,
    // since a new passphrase would lock those files for good. Concurrent
    // callers of one store share one pending run.
    QCoro::Task<QString> getOrCreateDbPass(QString databaseDirectory) const;
    // Whether `directory` holds a non-empty database file or write-ahead log,
    // i.e. anything the stored passphrase has encrypted.
    static bool holdsDatabaseFiles(const QString &directory);

    // 48 characters from passphraseAlphabet(), from the system's secure generator.
    static QString _randomKey();
    static const QString &passphraseAlphabet();
    static bool isValidPassphrase(const QString &pass);

    // What the keys are kept in.
    std::shared_ptr<SecureStoreBackend> backend() const;
    // Whether both handles are on the same store.
    bool operator==(const SecureStorage &other) const { return m_state == other.m_state; }

private:
    struct State;

    std::shared_ptr<State> m_state;
};
