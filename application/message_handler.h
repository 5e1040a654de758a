#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace kv {

// Installs kv::message_handler (or Qt's default handler when install is false). With
// with_source_location each console line ends with the file, line and function of the message.
void install_message_handler(bool install, bool with_source_location);

// Formats every Qt message with the message pattern and writes it as one prefixed line to
// standard output (debug, info, warning) or standard error (critical, fatal).
void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& msg);

// When set, receives every message as its prefix, the raw text and a line end.
std::function<void(const QString&)>& message_handler_sink();

}  // namespace kv
