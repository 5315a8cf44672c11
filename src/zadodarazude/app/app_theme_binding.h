#pragma once

// Sets up the skin service from the edition and the device-local settings (the themes layer
// reads neither itself; what it reads later comes through ThemePreferences, which the
// composition fills) and installs the application theme. Start-up's skin step calls it once;
// UI thread.
void initAppTheme();
