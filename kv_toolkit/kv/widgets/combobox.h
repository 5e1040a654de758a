#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <functional>

class QAbstractScrollArea;

namespace kv {

// A combo box that can refuse the mouse wheel and reports every mouse release.
class combobox : public QComboBox {
    Q_OBJECT
public:
    explicit combobox(QWidget* parent = nullptr);

    bool ignore_wheel = false;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

// A combo box painted by a callback that opens a panel of its own below itself.
class button_combobox : public QComboBox {
    Q_OBJECT
public:
    // The panel shown below the box; it becomes a child of the box's window while shown.
    class combo_box_widget : public QWidget {
    public:
        using QWidget::QWidget;
    };

    explicit button_combobox(QWidget* parent = nullptr);
    ~button_combobox() override;

    std::function<void(QPainter&)> paint;
    bool skip_popup_once = false;
    combo_box_widget popup;

    void showPopup() override;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Makes the panel a child of the window without letting the window delete it.
    void adopt_popup(QWidget* window);
    QMetaObject::Connection window_watch;
};

// A line edit that selects its whole text whenever it gets the focus.
class combobox_lineedit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override;
};

namespace qt {

// Give an area's scroll bars, or a progress bar, the fusion style and a dark sheet.
void style_scroll_bars(QAbstractScrollArea* area);
void style_progress_bar(QWidget* widget);

}  // namespace qt
}  // namespace kv
