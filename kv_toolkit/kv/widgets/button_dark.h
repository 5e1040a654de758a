#pragma once

#include <QPushButton>
#include <QString>
#include <functional>

#include "kv/image/pixel.h"

class QImage;

namespace kv {

// Push button in the dark look: a style sheet built from templates (nine-patch border images
// ":/gui/button/<prefix>_normal.png" and "_pressed.png", alignment, padding, text colour) and
// an optional icon that the button draws itself, recoloured for the normal, highlighted and
// disabled states.
class button_dark : public QPushButton {
    Q_OBJECT
public:
    // One icon in three prepared variants.
    class img_highlighter {
    public:
        img_highlighter() = default;
        img_highlighter(const img_highlighter&) = delete;
        img_highlighter& operator=(const img_highlighter&) = delete;
        ~img_highlighter();

        // Loads the three variants from path and recolours them: as a mask painted in colour
        // (highlight_colour, half alpha for disabled), or, with keep_colours, shifted so that
        // the colour nearest to colour becomes highlight_colour.
        void load();
        void reload();
        // Paints the variant that fits the button's state at (x, y); -1 centres on that axis.
        // This highlighter must outlive the function.
        std::function<void(QPainter&, QPushButton*)> get_custom_paint_ex(int x, int y);

        pixel_argb colour = 0xff000000;
        pixel_argb highlight_colour = 0xff000000;
        QString path;
        QImage* normal_image = nullptr;
        QImage* highlight_image = nullptr;
        QImage* disabled_image = nullptr;
        int width = 0;
        bool keep_colours = false;
    };

    // Puts "padding: 0.25em 1em;" into the base template of every button made while true.
    static inline bool use_default_padding = true;

    explicit button_dark(const QString& text, QWidget* parent = nullptr);
    explicit button_dark(QWidget* parent = nullptr);

    void set_image_prefix(const QString& prefix);
    void set_alignment(const QString& alignment);
    void set_state_flags(bool checked_frame, bool use_checked_style,
                         bool highlight_icon_when_checked, bool use_pressed_style);
    void set_padding(int pixels);
    void set_text_colour(const pixel_argb& colour);
    void reset_text_colour();

    void set_icon(const QString& path, int x, int y, const pixel_argb& highlight_colour,
                  const pixel_argb& colour);
    void set_checked_icon(const QString& path, int x, int y, const pixel_argb& highlight_colour,
                          const pixel_argb& colour);
    void set_pressed_icon(const QString& path, int x, int y, const pixel_argb& highlight_colour,
                          const pixel_argb& colour);
    void set_icon_keep_colours(const QString& path, int x, int y,
                               const pixel_argb& highlight_colour, const pixel_argb& colour);
    void set_checked_icon_keep_colours(const QString& path, int x, int y,
                                       const pixel_argb& highlight_colour,
                                       const pixel_argb& colour);
    void set_pressed_icon_keep_colours(const QString& path, int x, int y,
                                       const pixel_argb& highlight_colour,
                                       const pixel_argb& colour);
    void set_fixed_width_for_icon(int left, int right);
    int get_pressed_modifiers() const { return pressed_modifiers; }

    // A checkable button that is checked only while the left button holds it down (the right
    // button toggles it for good).
    bool check_while_pressed = false;
    // Clicking the checked button of an exclusive group unchecks it.
    bool allow_uncheck = false;

    std::function<void(QPainter&)> extra_paint;
    std::function<void(QPainter&, QPushButton*)> icon_paint;
    std::function<void(QDropEvent*)> on_drop;
    std::function<void(QMouseEvent*)> on_release;
    bool scale_icon = false;
    int scaled_icon_width = 0;  // 0 or less: the whole button
    bool draw_base = true;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    void update_style();

    QString base_style;
    QString disabled_style = "QPushButton::disabled{color:rgba(129,136,133,50%);}";
    QString disabled_style_template = "QPushButton::disabled{color:rgba(%1,%2,%3,50%);}";
    QString checked_style =
        "QPushButton::checked{border-style:none;border-width:3px;border-image:url(:/gui/button/"
        "%1_pressed.png) 3 stretch;}";
    QString pressed_style =
        "QPushButton::pressed{border-style:none;border-width:3px;border-image:url(:/gui/button/"
        "%1_pressed.png) 3 stretch;}";
    QString padding_template = "padding-left: %1px; padding-right: %1px;";
    QString default_image_prefix = "dark";
    QString default_alignment = "center";
    QString image_prefix = "dark";
    QString alignment = "center";
    img_highlighter normal_icon;
    img_highlighter checked_icon;
    img_highlighter pressed_icon;
    bool checked_frame = false;
    bool highlight_icon_when_checked = true;
    bool use_checked_style = true;
    bool use_pressed_style = true;
    int padding = 0;
    pixel_argb text_colour = 0xff000000;
    bool custom_text_colour = false;
    int pressed_modifiers = 0;

private:
    enum class icon_state { normal, checked, pressed };
    void install_icon(icon_state state, const QString& path, int x, int y,
                      const pixel_argb& highlight_colour, const pixel_argb& colour);
    void install_icon_keep_colours(icon_state state, const QString& path, int x, int y,
                                   const pixel_argb& highlight_colour, const pixel_argb& colour);
    img_highlighter& highlighter(icon_state state);
};

// Borderless variant: only the style templates differ.
class button_dark_flat : public button_dark {
    Q_OBJECT
public:
    explicit button_dark_flat(const QString& text = QString(), QWidget* parent = nullptr);
};

// Rounded variant of the flat button.
class button_dark_round : public button_dark_flat {
    Q_OBJECT
public:
    explicit button_dark_round(const QString& text = QString(), QWidget* parent = nullptr);
};

}  // namespace kv
