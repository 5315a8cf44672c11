#pragma once

#include <ravlen_mds/business/symbol_display_names.h>

// The display-name loader's view of the application: the language setting, the edition's server
// kind, the session's sign-in flags, the signed-in account's symbols, translations and the log.
// The back-office entries (the GET and the ready listeners) are left to the back-office client,
// which fills them into the returned value before installing it.
mds::DisplayNameEnvironment appDisplayNameEnvironment();

// appDisplayNameEnvironment with the back-office GET going through HttpUtils, installed into
// DisplayNameLoader. Called once at start-up.
void installAppDisplayNameEnvironment();
