/*
 * Pretty-printers that GoogleTest uses for these Qt value types in failure messages, so a mismatch
 * shows the values instead of raw bytes.
 */
#pragma once

// Readable GoogleTest failure output for Qt value types.
#include <QColor>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// Each string is quoted, so {"a", "b"} prints as {"a", "b"}.
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << "{" << l.join("\", \"").prepend('"').append('"').toStdString() << "}";
}
inline void PrintTo(const QSize& s, std::ostream* os) {
    *os << s.width() << "x" << s.height();
}
inline void PrintTo(const QPoint& p, std::ostream* os) {
    *os << "(" << p.x() << "," << p.y() << ")";
}
// Prints the top-left corner, then the size: a 60 by 20 rect at (1,2) prints as (1,2 60x20).
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "(" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
}
inline void PrintTo(const QColor& c, std::ostream* os) {
    *os << "rgba(" << c.red() << "," << c.green() << "," << c.blue() << "," << c.alpha() << ")";
}
inline void PrintTo(const QMargins& m, std::ostream* os) {
    *os << "(" << m.left() << "," << m.top() << "," << m.right() << "," << m.bottom() << ")";
}
