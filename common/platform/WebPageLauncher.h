#pragma once

#include <QUrl>

// Opens a web page in the user's browser through xdg-open. Every local user can read a program's
// arguments, so an address that carries a query (a sign-in token, an account's name) never becomes
// one: it goes into a page of this user's own (mode 0600, in the user's private runtime folder)
// that forwards the browser to it, and the browser is handed that page. The page is removed a
// couple of minutes later, or when the program ends.
namespace WebPageLauncher {

// False when no browser could be started (no xdg-open, or the private page could not be written):
// the caller tells the user.
bool open(const QUrl &url);

// What the user is told when open() gave false: the page named without its query, which may hold
// a token.
QString noBrowserText(const QUrl &url);

} // namespace WebPageLauncher
