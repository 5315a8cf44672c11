#pragma once

// Registers the sign-in page as the page every sign-out returns to and the first route.
void registerSignPages();
