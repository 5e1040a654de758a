#pragma once

#include <QString>

#include <array>

class QTranslator;

namespace kv {

// Qt's own catalogue, the application's and the toolkit's for the language code, installed in
// this order whether or not they found anything (the one installed last is searched first).
// They have no parent and are never removed.
std::array<QTranslator*, 3> install_translators(const QString& lang);

}  // namespace kv

// What a stop signal does: an open dialog is ended, then the main window closes as when the user
// closes it (a running job stops after the file in hand).
void close_for_stop_signal();

// The program: identity, style, language, log and the main window, then Qt's event loop.
int qMain(int argc, char** argv);
