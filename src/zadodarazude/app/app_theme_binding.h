#pragma once

// Connects the theme engine to the device-local settings and the edition (the themes layer
// reads neither itself), sets up the skin service from them and installs the application
// theme. Start-up's skin step calls it once; UI thread.
void initAppTheme();
