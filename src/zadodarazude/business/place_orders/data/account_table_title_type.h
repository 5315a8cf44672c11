#pragma once

#include <QString>

// The sections of the account page.
enum class AccountTableTitleType { summary, margin, profitLoss, statistics };

// The section's translation key: "wallet_subtitle_summary", ...
QString keyOf(AccountTableTitleType type);
// The section's title: the key's translation, in capitals in the English, Spanish and
// Portuguese interfaces.
QString valueOf(AccountTableTitleType type);
