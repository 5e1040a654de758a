#pragma once

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QRadioButton>
#include <QTextEdit>
#include <functional>

namespace kv {

// A label that can be painted entirely by a callback.
class label : public QLabel {
public:
    explicit label(const QString& text = QString(), QWidget* parent = nullptr);

    std::function<void(QPainter&)> paint;  // when set, replaces the label's own painting

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A label that reacts like a link: underlined while hovered, clicked() on a left press.
class clickable_label : public QLabel {
    Q_OBJECT
public:
    explicit clickable_label(const QString& text = QString(), QWidget* parent = nullptr);

    bool underline_on_hover = true;
    int pressed_modifiers = 0;  // Qt::KeyboardModifiers of the last press

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void set_decoration(const char* decoration);
};

class checkbox : public QCheckBox {
    Q_OBJECT
public:
    explicit checkbox(const QString& text = QString(), QWidget* parent = nullptr);

    // Replaces the style sheet: indicator from the two images, else the toolkit's images when
    // indicator_colour is transparent black, else a square of that colour.
    void set_style(int spacing, const QColor& indicator_colour, const QString& checked_image,
                   const QString& unchecked_image, const QColor& text_colour);
};

// A check box whose indicator is drawn from three images, 14 pixels high.
class checkbox_flat : public checkbox {
    Q_OBJECT
public:
    checkbox_flat(const QString& text, const QString& checked_path, const QString& unchecked_path,
                  const QString& disabled_path, QWidget* parent = nullptr);

    QImage checked_image;
    QImage unchecked_image;
    QImage disabled_image;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class radio : public QRadioButton {
    Q_OBJECT
public:
    explicit radio(const QString& text = QString(), QWidget* parent = nullptr);

    int spacing = 4;
};

class lineedit : public QLineEdit {
    Q_OBJECT
public:
    explicit lineedit(QWidget* parent = nullptr);

    QColor border_colour{99, 99, 99};
    QColor current_border_colour{border_colour};
};

class textedit : public QTextEdit {
    Q_OBJECT
public:
    using QTextEdit::QTextEdit;
};

// A frame widget; its user styles it through the object name "kv--panel".
class panel : public QWidget {
    Q_OBJECT
public:
    explicit panel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

class main_window : public QMainWindow {
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;
};

}  // namespace kv
