#pragma once

#include <QString>

namespace kv {

// Writes the help page of the current language (resource_template with %1 = language code,
// English when there is none) into the user's cache folder and opens it in the browser once it
// is written.
void open_help_page(const QString& resource_template);

}  // namespace kv
