#pragma once

// The kind of account a user name belongs to, as the engine's account registry answers it. The
// numbers are the ones the engine's logs print.
enum class AccountType : int {
    // A storage account without deduplication; also the answer for older sign-in details.
    Plain = 0,
    // Deduplication switched on in the account's own setting: files are fetched from the database.
    DedupDBFetch = 1,
    // Deduplication per the sign-in details; also the answer while nothing is known yet.
    Dedup = 2,
    // An rsync-type account.
    Rsync = 3,
};
