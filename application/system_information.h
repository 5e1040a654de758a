#pragma once

#include <QMap>
#include <QString>

class QWidget;

namespace kv {

// Ctrl+Shift+G anywhere in the application shows the system information, with parent as the
// box's parent and the extra lines appended.
void install_info_shortcut(QWidget* parent, QMap<QString, QString> extra);

void show_application_information(QWidget* parent, const QMap<QString, QString>& extra);

// The box's text: system, compiler, application, build and component lines, then the extras.
QString application_information(const QMap<QString, QString>& extra);

}  // namespace kv
