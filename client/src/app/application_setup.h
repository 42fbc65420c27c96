#pragma once

class QApplication;

// What the whole application shares before its first window: the organisation and application
// names (they decide where the configuration is looked for), the en_US locale, the theme, and
// Return pressing the focused button.
//
// No display name is set: window managers append one to every window title ("ZANO POS - Staff —
// ZANO POS"), while the titles already name the application where they should.
void setUpApplication(QApplication& app);
