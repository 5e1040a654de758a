/*
 * Builds the dark push button's style sheet from text templates and draws an optional icon over
 * its face. Each setter stores its value and calls update_style, which joins the base, checked and
 * pressed templates, fills in the image prefix and alignment, then adds the padding and text
 * colour. Each of three img_highlighter members loads one icon file into normal, highlight and
 * disabled copies. install_icon points icon_paint at closures over those copies, and paintEvent
 * runs it after the base paint. The closures capture this, so they must not outlive the button.
 */
#include "kv/widgets/button_dark.h"

#include <QButtonGroup>
#include <QDebug>
#include <QDragEnterEvent>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kv/foundation/assert.h"

namespace kv {

namespace {

// Channels of a 0xAARRGGBB value: 0xff336699 gives alpha 255, red 0x33, green 0x66 and blue 0x99.
int red(pixel_argb c) {
    return int((c >> 16) & 0xff);
}
int green(pixel_argb c) {
    return int((c >> 8) & 0xff);
}
int blue(pixel_argb c) {
    return int(c & 0xff);
}
int alpha(pixel_argb c) {
    return int(c >> 24);
}

// The templates of the flat variants hold no placeholders: leave such text alone instead of
// letting QString::arg complain about missing arguments.
bool has_placeholder(const QString& s) {
    static const QRegularExpression placeholder("%[0-9]");
    return s.contains(placeholder);
}

// Icons are recoloured as 4-byte B, G, R, A pixels.
QImage* load_argb32(const QString& path) {
    // A missing or unreadable file gives a null image, which is still returned as a 0 x 0 heap
    // copy, so the pixel loops then do nothing; the caller owns the copy.
    QImage image(path);
    if (!image.isNull() && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    return new QImage(image);
}

template <typename F>
void for_each_pixel(QImage& image, F f) {
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<uchar*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) f(row + 4 * x);  // B, G, R, A
    }
}

}  // namespace

// --- img_highlighter ---

button_dark::img_highlighter::~img_highlighter() {
    delete normal_image;
    delete highlight_image;
    delete disabled_image;
}

void button_dark::img_highlighter::load() {
    delete normal_image;
    delete highlight_image;
    delete disabled_image;
    normal_image = load_argb32(path);
    highlight_image = load_argb32(path);
    disabled_image = load_argb32(path);

    if (!keep_colours) {
        // paint_in makes a pixel writer that replaces B, G and R with one colour and keeps alpha,
        // so only the icon's shape survives.
        auto paint_in = [](pixel_argb c) {
            return [c](uchar* p) {
                p[0] = uchar(blue(c));
                p[1] = uchar(green(c));
                p[2] = uchar(red(c));
            };
        };
        for_each_pixel(*normal_image, paint_in(colour));
        for_each_pixel(*highlight_image, paint_in(highlight_colour));
        for_each_pixel(*disabled_image, [&](uchar* p) {
            paint_in(colour)(p);
            p[3] = uchar(p[3] >> 1);
        });
    } else {
        // The reference is the icon's pixel nearest to the key colour.
        int best = 765;
        int ref[3] = {0, 0, 0};  // B, G, R
        const int key[3] = {blue(colour), green(colour), red(colour)};
        // An exact match ends the search: the break leaves the row, and best == 0 stops the loop
        // over rows.
        for (int y = 0; y < normal_image->height() && best > 0; ++y) {
            const uchar* row = normal_image->constScanLine(y);
            for (int x = 0; x < normal_image->width(); ++x) {
                const uchar* p = row + 4 * x;
                // This distance is the sum of the channel differences, from 0 to 765; alpha is not
                // compared, so transparent pixels count too.
                const int d =
                    std::abs(p[0] - key[0]) + std::abs(p[1] - key[1]) + std::abs(p[2] - key[2]);
                if (d < best) {
                    best = d;
                    ref[0] = p[0], ref[1] = p[1], ref[2] = p[2];
                    if (d == 0) break;
                }
            }
        }
        // Every highlight pixel moves by the offset that takes ref to highlight_colour, clamped to
        // 0..255. Example: ref B,G,R 40,40,40 and highlight 0,200,255 give a shift of -40,160,215,
        // so pixel 100,100,100 becomes 60,255,255.
        const int shift[3] = {blue(highlight_colour) - ref[0], green(highlight_colour) - ref[1],
                              red(highlight_colour) - ref[2]};
        for_each_pixel(*highlight_image, [&](uchar* p) {
            for (int i = 0; i < 3; ++i) p[i] = uchar(std::clamp(p[i] + shift[i], 0, 255));
        });
        for_each_pixel(*disabled_image, [](uchar* p) { p[3] = uchar(p[3] >> 1); });
    }
    width = normal_image->width();
}

void button_dark::img_highlighter::reload() {
    if (!path.isEmpty()) load();
}

std::function<void(QPainter&, QPushButton*)> button_dark::img_highlighter::get_custom_paint_ex(
    int x, int y) {
    // The closure keeps this highlighter's address and picks the image at each paint, so a later
    // load shows without rebuilding the closure.
    return [this, x, y](QPainter& p, QPushButton* button) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        auto* bd = qobject_cast<button_dark*>(button);
        // The message names the header users include, as the toolkit has always reported it.
        kv::assert_impl(bd != nullptr, "../kv_toolkit/kv/button_dark.h", 351, __PRETTY_FUNCTION__,
                        "bd");
        // This returns only when load never ran; a failed load still leaves empty, non-null
        // images.
        if (!normal_image) return;  // never loaded
        const QImage* image = normal_image;
        // Disabled takes precedence; otherwise hover, or being checked while
        // highlight_icon_when_checked is set, picks the highlight copy.
        if (!bd->isEnabled())
            image = disabled_image;
        else if (bd->underMouse() ||
                 (bd->highlight_icon_when_checked && bd->isCheckable() && bd->isChecked()))
            image = highlight_image;
        const int W = bd->width(), H = bd->height();
        if (bd->scale_icon) {
            QRect target(0, 0, W, H);
            const int w = bd->scaled_icon_width;
            if (w > 0) {
                // The scaled box keeps the button's aspect ratio, not the icon's: a 40 x 20 button
                // with scaled_icon_width 30 gives h = round(30 / 40 * 20) = 15 and a target of (5,
                // 3, 30, 15).
                const int h = int(lroundf(float(w) / float(W) * float(H)));
                target = QRect(W / 2 - w / 2, H / 2 - h / 2, w, h);
            }
            p.drawImage(target, *image);
        } else {
            // -1 centres by the normal copy's size, which all three copies share: a 24-pixel icon
            // in a 40-pixel button starts at 8. Otherwise the icon is drawn unscaled at the given
            // position.
            const int left = x == -1 ? (W - normal_image->width()) / 2 : x;
            const int top = y == -1 ? (H - normal_image->height()) / 2 : y;
            p.drawImage(QPoint(left, top), *image);
        }
        if (bd->checked_frame && bd->isCheckable() && bd->isChecked()) {
            p.setPen(QPen(QBrush(QColor(129, 136, 133)), 2.0, Qt::SolidLine, Qt::SquareCap,
                          Qt::BevelJoin));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(0, 0, W, H));
        }
    };
}

// --- button_dark ---

button_dark::button_dark(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // %1 takes the image prefix, %2 the alignment and %3 the declarations that update_style adds.
    base_style =
        "QPushButton{color:rgb(198,213,210);border-style:none;border-width:3px;border-image:url(:/"
        "gui/button/%1_normal.png) 3 stretch;text-align:%2;%3;background:transparent;";
    if (use_default_padding) base_style += "padding: 0.25em 1em;";
    base_style +=
        "}QPushButton::hover{color:#f0f0f0;}QToolTip{border:1px solid "
        "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";
    set_image_prefix(default_image_prefix);
    setFocusPolicy(Qt::NoFocus);
}

button_dark::button_dark(QWidget* parent) : button_dark(QString(), parent) {}

void button_dark::update_style() {
    QString s = base_style;
    if (use_checked_style) s += checked_style;
    if (use_pressed_style) s += pressed_style;
    // The two-argument arg fills the lowest placeholders: %1 in every template gets the prefix and
    // %2 the alignment, leaving %3. Prefix dark gives border-image
    // url(:/gui/button/dark_normal.png).
    if (has_placeholder(s)) s = s.arg(image_prefix, alignment);
    QString extra;
    // A single-argument arg replaces both %1, so padding 4 sets 4px on the left and right; zero
    // adds nothing.
    if (padding != 0) extra += padding_template.arg(padding);
    if (custom_text_colour) {
        extra += QString("color:rgba(%1,%2,%3,%4);")
                     .arg(red(text_colour))
                     .arg(green(text_colour))
                     .arg(blue(text_colour))
                     .arg(alpha(text_colour));
        s += disabled_style_template.arg(red(text_colour))
                 .arg(green(text_colour))
                 .arg(blue(text_colour));
    } else {
        s += disabled_style;
    }
    // This fills %3; with no padding and no custom colour it becomes empty, leaving a bare
    // semicolon.
    if (has_placeholder(s)) s = s.arg(extra);
    setStyleSheet(s);
}

void button_dark::set_image_prefix(const QString& prefix) {
    image_prefix = prefix;
    update_style();
}

void button_dark::set_alignment(const QString& a) {
    alignment = a;
    update_style();
}

void button_dark::set_state_flags(bool frame, bool checked_style_on, bool highlight_when_checked,
                                  bool pressed_style_on) {
    checked_frame = frame;
    use_checked_style = checked_style_on;
    highlight_icon_when_checked = highlight_when_checked;
    use_pressed_style = pressed_style_on;
    update_style();
}

void button_dark::set_padding(int pixels) {
    padding = pixels;
    update_style();
}

void button_dark::set_text_colour(const pixel_argb& colour) {
    text_colour = colour;
    // The custom colour also sets the disabled text, at 50% alpha; reset_text_colour restores both
    // defaults.
    custom_text_colour = true;
    update_style();
}

void button_dark::reset_text_colour() {
    custom_text_colour = false;
    update_style();
}

button_dark::img_highlighter& button_dark::highlighter(icon_state state) {
    switch (state) {
        case icon_state::checked:
            return checked_icon;
        case icon_state::pressed:
            return pressed_icon;
        default:
            return normal_icon;
    }
}

void button_dark::install_icon(icon_state state, const QString& path, int x, int y,
                               const pixel_argb& highlight_colour, const pixel_argb& colour) {
    img_highlighter& h = highlighter(state);
    h.colour = colour;
    h.highlight_colour = highlight_colour;
    if (!QFile::exists(path)) qDebug() << "Can't open icon" << path;
    h.path = path;
    // An empty path skips loading, so images loaded earlier for this state stay in use.
    if (!path.isEmpty()) h.load();
    // Each call replaces icon_paint as a whole. set_checked_icon or set_pressed_icon must
    // therefore follow set_icon, and the later of those two drops the other's switch. The normal
    // highlighter is reached through its address, so reloading it later still shows.
    switch (state) {
        case icon_state::normal:
            icon_paint = normal_icon.get_custom_paint_ex(x, y);
            break;
        case icon_state::checked: {
            auto on = checked_icon.get_custom_paint_ex(x, y);
            auto off = normal_icon.get_custom_paint_ex(x, y);
            icon_paint = [this, on, off](QPainter& p, QPushButton* b) {
                (isChecked() ? on : off)(p, b);
            };
            use_checked_style = false;  // takes effect at the next style rebuild
            break;
        }
        case icon_state::pressed: {
            auto on = pressed_icon.get_custom_paint_ex(x, y);
            auto off = normal_icon.get_custom_paint_ex(x, y);
            icon_paint = [this, on, off](QPainter& p, QPushButton* b) {
                (isDown() ? on : off)(p, b);
            };
            break;
        }
    }
    update();
}

void button_dark::install_icon_keep_colours(icon_state state, const QString& path, int x, int y,
                                            const pixel_argb& highlight_colour,
                                            const pixel_argb& colour) {
    img_highlighter& h = highlighter(state);
    // This flag is never cleared afterwards, so later icons for the same state keep their colours
    // too.
    h.keep_colours = true;
    // This runs before install_icon stores the new path, so it rebuilds from any path set earlier;
    // install_icon then loads the new file.
    h.reload();
    install_icon(state, path, x, y, highlight_colour, colour);
}

void button_dark::set_icon(const QString& path, int x, int y, const pixel_argb& highlight_colour,
                           const pixel_argb& colour) {
    install_icon(icon_state::normal, path, x, y, highlight_colour, colour);
}

void button_dark::set_checked_icon(const QString& path, int x, int y,
                                   const pixel_argb& highlight_colour, const pixel_argb& colour) {
    install_icon(icon_state::checked, path, x, y, highlight_colour, colour);
}

void button_dark::set_pressed_icon(const QString& path, int x, int y,
                                   const pixel_argb& highlight_colour, const pixel_argb& colour) {
    install_icon(icon_state::pressed, path, x, y, highlight_colour, colour);
}

void button_dark::set_icon_keep_colours(const QString& path, int x, int y,
                                        const pixel_argb& highlight_colour,
                                        const pixel_argb& colour) {
    install_icon_keep_colours(icon_state::normal, path, x, y, highlight_colour, colour);
}

void button_dark::set_checked_icon_keep_colours(const QString& path, int x, int y,
                                                const pixel_argb& highlight_colour,
                                                const pixel_argb& colour) {
    install_icon_keep_colours(icon_state::checked, path, x, y, highlight_colour, colour);
}

void button_dark::set_pressed_icon_keep_colours(const QString& path, int x, int y,
                                                const pixel_argb& highlight_colour,
                                                const pixel_argb& colour) {
    install_icon_keep_colours(icon_state::pressed, path, x, y, highlight_colour, colour);
}

void button_dark::set_fixed_width_for_icon(int left, int right) {
    // This uses the width of the last normal icon loaded, so call it after set_icon: 6 + 24 + 6
    // gives 36.
    setFixedWidth(left + normal_icon.width + right);
}

void button_dark::mousePressEvent(QMouseEvent* event) {
    // The modifiers are kept for get_pressed_modifiers until the release has been handled.
    pressed_modifiers = int(event->modifiers());
    // The base handler never sees these presses: a left press checks and a right press toggles.
    // Only a left release unchecks below, so the left button acts momentarily while a right toggle
    // lasts.
    if (isCheckable() && check_while_pressed) {
        if (event->button() == Qt::LeftButton) {
            setChecked(true);
            return;
        }
        if (event->button() == Qt::RightButton) {
            setChecked(!isChecked());
            return;
        }
    }
    QPushButton::mousePressEvent(event);
}

void button_dark::mouseReleaseEvent(QMouseEvent* event) {
    QButtonGroup* g = group();
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted around
    // the release and the forced uncheck, then restored.
    if (g && g->exclusive() && allow_uncheck && g->checkedButton() == this && isChecked()) {
        g->setExclusive(false);
        QPushButton::mouseReleaseEvent(event);
        setChecked(false);
        g->setExclusive(true);
        if (on_release) on_release(event);
        return;
    }
    if (isCheckable() && isChecked() && check_while_pressed && event->button() == Qt::LeftButton)
        setChecked(false);
    // on_release runs before the base handler emits clicked, while the press's modifiers are still
    // stored.
    if (on_release) on_release(event);
    QPushButton::mouseReleaseEvent(event);
    pressed_modifiers = 0;
}

void button_dark::paintEvent(QPaintEvent* event) {
    // The icon is drawn over the styled face and extra_paint is drawn last; with draw_base false,
    // only these two paint.
    if (draw_base) QPushButton::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (icon_paint) icon_paint(p, this);
    if (extra_paint) extra_paint(p);
}

void button_dark::dragEnterEvent(QDragEnterEvent* event) {
    // Every drag is accepted whatever its data; on_drop decides what a drop does.
    event->setDropAction(event->proposedAction());
    event->accept();
}

void button_dark::dropEvent(QDropEvent* event) {
    if (on_drop)
        on_drop(event);
    else
        QWidget::dropEvent(event);
}

// --- variants ---

button_dark_flat::button_dark_flat(const QString& text, QWidget* parent)
    : button_dark(text, parent) {
    // Without placeholders, update_style uses these templates unchanged, so prefix, alignment and
    // padding have no effect and a custom text colour changes only the disabled rule.
    base_style =
        "QPushButton{color:rgb(146,152,148);border-style:none;border-width:3px;border-image:url(:/"
        "gui/button/blank_normal.png) 3 stretch;font-size:12px;}QPushButton::hover{color:#d0d0d0;}"
        "QToolTip{border:1px solid "
        "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);color:rgb(228,228,"
        "228);font-size:10px;}";
    checked_style =
        "QPushButton::checked      {color:rgb(228,228,228);}QPushButton::checked:hover{color:rgb("
        "255,255,255);}";
    pressed_style = "QPushButton::checked      {color:rgb(228,228,228);}";
    setContentsMargins(0, 0, 0, 0);
    update_style();
}

button_dark_round::button_dark_round(const QString& text, QWidget* parent)
    : button_dark_flat(text, parent) {
    base_style =
        "QPushButton{color:rgb(146,152,148);border:1px solid "
        "rgb(75,75,75);background-color:rgb(68,68,68);border-radius:5px;font-size:12px;}"
        "QPushButton::checked{color:#d0d0d0;border:1px solid "
        "rgb(120,120,120);background-color:rgb(113,113,113);}QPushButton::hover{color:#d0d0d0;"
        "border:1px solid rgb(120,120,120);background-color:rgb(133,133,133);}QToolTip{border:1px "
        "solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);color:rgb(228,"
        "228,228);font-size:10px;}";
    update_style();
}

}  // namespace kv
