#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

// The image layer's QString output, defined beside FreeImage's loading, which a fuzz target does
// not link. Included by one file of each target.
namespace kv {
std::ostream& operator<<(std::ostream& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return out.write(utf8.constData(), utf8.size());
}
}  // namespace kv
