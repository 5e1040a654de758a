#pragma once

#include <QPushButton>
#include <QRect>
#include <functional>

namespace kv {

// A borderless push button that flashes a highlight for 200 ms after every mouse release:
// a light border in its style sheet, or a rectangle drawn over highlight_area when that is not
// empty.
class button : public QPushButton {
    Q_OBJECT
public:
    explicit button(const QString& text = QString(), QWidget* parent = nullptr);
    // The highlight is drawn over the area shrunk by 3 pixels on each side.
    button(QWidget* parent, const QRect& area);

    bool highlighted = false;
    QRect highlight_area;

public slots:
    void deaktivate_highlight();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// A button whose face is an HTML text, rendered once into its icon.
class button_html : public button {
    Q_OBJECT
public:
    explicit button_html(const QString& html, QWidget* parent = nullptr);
    explicit button_html(QWidget* parent = nullptr);
};

// A push button painted only by a callback; another callback takes drops.
class button_custom : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    std::function<void(QPainter&)> paint;
    std::function<void(QDropEvent*)> on_drop;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace kv
