#pragma once

#include "foundation/storage/database/box.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// The terminal's local database: one SQLite file per box in <support folder>/db, the record
// kinds by their fixed type ids, the per-user symbol-list box and the encrypted certificate box.
// Static, UI thread only. Boxes stay open until clear() or drain(); a box handed out earlier then
// answers every call as a failure.
class DatabaseManager final
{
public:
    DatabaseManager() = delete;

    // The preference store's encrypted entries, where the certificate box key is kept.
    struct SecretPreferences {
        std::function<QCoro::Task<QString>(QString key)> read;
        std::function<QCoro::Task<bool>(QString key, QString value)> write;
        // False while the secure store cannot answer (timed out, unavailable): an empty read
        // then does not mean "never made", and a fresh key would orphan every stored
        // certificate. Unset means the reads can be trusted.
        std::function<bool()> keyMayBeCreated;
    };

    // Fixed type ids; stored in the files, so they never change.
    static constexpr int kMessageHistoryTypeId = 0;
    static constexpr int kPfxTypeId = 1;
    static constexpr int kHistoryDepositWithdrawTypeId = 2;
    static constexpr int kDividendTypeId = 3;
    static constexpr int kCacheSymbolTypeId = 4;
    static constexpr int kTarvikCertTypeId = 6;

    static inline const QString kSymbolListBox = QStringLiteral("symbolListBox_v3");
    static inline const QString kPfxBox = QStringLiteral("pfxDataBox02");
    static inline const QString kOldPfxBox = QStringLiteral("pfxDataBox01");
    static inline const QString kPfxKeyPreference = QStringLiteral("databaseSecureStoragePFXKey");

    // Opens the database under supportDir, carrying legacyDir (the documents folder's
    // <application>/db of earlier versions) over once, registers the record kinds and deletes
    // the earlier certificate box. False when the folder cannot be made.
    static bool initDatabase(const QString &supportDir, const QString &legacyDir,
                             SecretPreferences preferences);
    // <supportDir>/db, made (after copying legacyDir) when missing.
    static QString databaseDir(const QString &supportDir, const QString &legacyDir);
    // Copies every file under older into newer at the same relative path; never throws,
    // reports a failure on the console and leaves newer as far as it got.
    static void migrateLegacyDirectory(const QString &older, const QString &newer);
    static void deleteBox(const QStringList &names);
    // Closes every open box; the next getter opens them again (switching accounts).
    static void clear();
    // Closes every box and ends the database until the next initDatabase; the shell calls it
    // before the process ends.
    static void drain();

    // The encrypted certificate box; its key is made on the first call of an installation.
    // None when the database is not open or the key cannot be read, made or kept.
    static QCoro::Task<std::shared_ptr<Box>> pfxDataBox();
    // The symbol-list box of one account on one host. None when the database is not open.
    static std::shared_ptr<Box> symbolListBox(const QString &account, const QString &displayHost);
    static QString symbolListBoxName(const QString &account, const QString &displayHost);

    static const RecordTypeRegistry &registry();
    static QString directory();
};
