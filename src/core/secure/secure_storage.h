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

class SecureStorage {
public:
    // The store's failures reach the caller of these three.
    static QCoro::Task<std::optional<QString>> readValue(QString key);
    static QCoro::Task<> writeValue(QString key, QString value);
    static QCoro::Task<> deleteAll();

    // The passphrase of every database file in `databaseDirectory`. A new one
    // is made and stored only while that directory holds no database file:
    // once files exist, a store that answers "not found" (a dismissed unlock
    // prompt answers so) fails with MissingDatabaseKey and nothing is written,
    // since a new passphrase would lock those files for good. Concurrent
    // callers share one pending run.
    static QCoro::Task<QString> getOrCreateDbPass(QString databaseDirectory);
    // Whether `directory` holds a non-empty database file or write-ahead log,
    // i.e. anything the stored passphrase has encrypted.
    static bool holdsDatabaseFiles(const QString &directory);

    // 48 characters from passphraseAlphabet(), from the system's secure generator.
    static QString _randomKey();
    static const QString &passphraseAlphabet();
    static bool isValidPassphrase(const QString &pass);

    // The store used by the whole process; the keychain unless a test set another.
    static SecureStoreBackend &backend();
    static void setBackend(std::shared_ptr<SecureStoreBackend> backend);
};
