// Draws the toolkit's widget images and the application's brand images at build time.
// Usage: kv_gen_images <output folder> <FreeSans.ttf> <FreeSansBold.ttf>
// Run with QT_QPA_PLATFORM=offscreen. Every picture is drawn here; nothing is taken from files.
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// The dark palette of the widgets.
const QColor text_colour(198, 213, 210);
const QColor border_colour(99, 99, 99);
const QColor border_light(120, 120, 120);
const QColor border_disabled(75, 75, 75);
const QColor window_colour(47, 47, 47);
const QColor edit_colour(38, 38, 38);
const QColor accent_colour(114, 138, 132);  // #728a84
const QColor disabled_text(129, 136, 133, 128);

// Set once by main before any drawing; every saved name is relative to it.
QString out_dir;
// Cleared by any failed save; drawing goes on, and main turns it into the exit code.
bool ok = true;

// Creates the name's subfolder, such as button/ or fader/, first, since the output folder may not
// hold it yet.
void save(const QImage& image, const QString& name) {
    const QString path = out_dir + "/" + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ok = false;
    }
}

// A new QImage holds undefined pixels, so it is cleared to transparent before the callback paints;
// antialiasing is on for every picture made this way.
QImage draw(int w, int h, const std::function<void(QPainter&)>& paint) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return image;
}

// 9 x 9 nine-patches with 3-pixel borders.
void buttons() {
    // Strokes sit on half-pixel coordinates so that a 1-pixel pen covers whole pixels: the outline
    // of the 8 x 8 rectangle from 0.5 to 8.5 lands on pixels 0 and 8 exactly.
    save(draw(9, 9,
              [](QPainter& p) {
                  QLinearGradient g(0, 0, 0, 9);
                  g.setColorAt(0, QColor(66, 66, 66));
                  g.setColorAt(1, QColor(54, 54, 54));
                  p.setPen(QPen(border_colour, 1));
                  p.setBrush(g);
                  p.drawRoundedRect(QRectF(0.5, 0.5, 8, 8), 2, 2);
              }),
         "button/dark_normal.png");
    save(draw(9, 9,
              [](QPainter& p) {
                  p.setPen(QPen(border_light, 1));
                  p.setBrush(QColor(36, 36, 36));
                  p.drawRoundedRect(QRectF(0.5, 0.5, 8, 8), 2, 2);
              }),
         "button/dark_pressed.png");
    // A fully transparent picture: a blank button shows nothing until it is pressed.
    save(draw(9, 9, [](QPainter&) {}), "button/blank_normal.png");
    save(draw(9, 9,
              [](QPainter& p) {
                  // With no outline there is no half-pixel offset; the fill covers the whole 9 x 9
                  // square.
                  p.setPen(Qt::NoPen);
                  p.setBrush(QColor(36, 36, 36));
                  p.drawRoundedRect(QRectF(0, 0, 9, 9), 2, 2);
              }),
         "button/blank_pressed.png");
    // The centre is stretched over the whole panel: dark, so pale text stays readable.
    save(draw(9, 9,
              [](QPainter& p) {
                  p.setPen(QPen(border_colour, 1));
                  p.setBrush(window_colour);
                  p.drawRoundedRect(QRectF(0.5, 0.5, 8, 8), 2, 2);
              }),
         "panel/border.png");
}

// 121 positions, 0 to 120, shared by both fader strips.
constexpr int steps = 121;

// Strip of 121 pictures of 81 x 12, picture k at (2, 10 + 32k): a track filled up to k.
void fader_small(bool disabled) {
    // 85 x 3872 holds the last picture: k 120 starts at y 3850 and ends at 3862, and x 2 + 81 =
    // 83.
    QImage strip(85, 3872, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor border = disabled ? border_disabled : border_colour;
    const QColor fill = disabled ? QColor(66, 66, 66) : accent_colour;
    const QColor knob = disabled ? QColor(100, 100, 100) : text_colour;
    for (int k = 0; k < steps; ++k) {
        const QRectF r(2, 10 + 32 * k, 81, 12);
        p.setPen(QPen(border, 1));
        p.setBrush(edit_colour);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        // The knob centre runs from 4 at k 0 to 77 at k 120; k 60 gives 4 + 36.5 = 40.5. The fill
        // ends at that centre, and the 4-pixel knob starts 2 before it, so it is centred there.
        const double x = 4 + 73.0 * k / (steps - 1);  // knob centre
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(r.x() + 2, r.y() + 3, x - 2, 6), 2, 2);
        p.setBrush(knob);
        p.drawRoundedRect(QRectF(r.x() + x - 2, r.y() + 1, 4, 10), 1.5, 1.5);
    }
    // The painter is ended before the strip is written.
    p.end();
    save(strip, disabled ? "fader/fader_small_disabled.png" : "fader/fader_small.png");
}

// Strip of 121 pictures of 22 x 230, picture k at (9 + 40k, 10): a vertical track with a
// 35-pixel knob, at the bottom for k = 0 and at the top for k = 120.
void fader_vertical(bool centre_mark) {
    // The last picture starts at x 9 + 40 x 120 = 4809 and ends at 4831, inside 4840; a height of
    // 250 leaves 10 pixels around the 230-pixel track.
    QImage strip(4840, 250, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < steps; ++k) {
        const double x0 = 9 + 40 * k, y0 = 10;
        p.setPen(QPen(border_colour, 1));
        p.setBrush(edit_colour);
        p.drawRoundedRect(QRectF(x0 + 8.5, y0 + 0.5, 5, 229), 2, 2);
        if (centre_mark) {
            p.setPen(QPen(border_light, 1));
            // The marks sit at track height 115, half of 230, plus the 0.5 that centres a 1-pixel
            // line on a pixel row.
            p.drawLine(QPointF(x0 + 2, y0 + 115.5), QPointF(x0 + 6, y0 + 115.5));
            p.drawLine(QPointF(x0 + 16, y0 + 115.5), QPointF(x0 + 20, y0 + 115.5));
        }
        // The knob top travels 195 pixels (230 - 35): k 0 gives 205, the track's bottom; k 120
        // gives 10, its top; k 60 gives 107.5, putting the knob's middle at 125, level with the
        // centre mark.
        const double top = y0 + (230 - 35) * (1.0 - double(k) / (steps - 1));
        QLinearGradient g(0, top, 0, top + 35);
        g.setColorAt(0, QColor(86, 86, 86));
        g.setColorAt(1, QColor(62, 62, 62));
        p.setPen(QPen(border_light, 1));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(x0 + 0.5, top + 0.5, 21, 34), 3, 3);
        // The grip line crosses the knob at its middle, 17.5 into its 35 pixels.
        p.setPen(QPen(text_colour, 2));
        p.drawLine(QPointF(x0 + 4, top + 17.5), QPointF(x0 + 18, top + 17.5));
    }
    p.end();
    save(strip, centre_mark ? "fader/fader_normal_center_mark_vertical.png"
                            : "fader/fader_normal_no_center_mark_vertical.png");
}

// Round knob for the long fader, drawn stretched to the fader's knob size.
void fader_knob() {
    save(draw(32, 32,
              [](QPainter& p) {
                  // The gradient centre (12, 10) lies up and left of the circle's centre (16, 16),
                  // so the lighter side of the knob is at its top left.
                  QRadialGradient g(QPointF(12, 10), 20);
                  g.setColorAt(0, QColor(140, 146, 144));
                  g.setColorAt(1, QColor(70, 72, 72));
                  p.setPen(QPen(border_light, 1.5));
                  p.setBrush(g);
                  p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
              }),
         "fader/knob_round.png");
}

void check_and_radio() {
    // Writes eight files: the four state names under both checkbox/ and radio/, the names the
    // check box and radio style sheets load.
    for (const bool disabled : {false, true}) {
        const QColor border = disabled ? border_disabled : border_colour;
        const QColor fill = disabled ? window_colour : edit_colour;
        const QColor mark = disabled ? disabled_text : text_colour;
        const QString prefix = disabled ? "disabled_" : "";
        for (const bool checked : {false, true}) {
            const QString name = prefix + (checked ? "checked.png" : "unchecked.png");
            // The lambda captures by reference, which holds because draw calls it before the loop
            // moves on.
            save(draw(16, 16,
                      [&](QPainter& p) {
                          p.setPen(QPen(border, 1));
                          p.setBrush(fill);
                          p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 2, 2);
                          if (!checked) return;
                          QPen pen(mark, 2);
                          pen.setCapStyle(Qt::RoundCap);
                          pen.setJoinStyle(Qt::RoundJoin);
                          p.setPen(pen);
                          p.setBrush(Qt::NoBrush);
                          // The tick is one round-capped polyline of two strokes inside the 16 x
                          // 16 box.
                          p.drawPolyline(QPolygonF({{4, 8.5}, {7, 11.5}, {12, 4.5}}));
                      }),
                 "checkbox/" + name);
            save(draw(13, 13,
                      [&](QPainter& p) {
                          p.setPen(QPen(border, 1));
                          p.setBrush(fill);
                          p.drawEllipse(QRectF(0.5, 0.5, 12, 12));
                          if (!checked) return;
                          p.setPen(Qt::NoPen);
                          p.setBrush(mark);
                          p.drawEllipse(QRectF(3.5, 3.5, 6, 6));
                      }),
                 "radio/" + name);
        }
    }
}

void combo_arrow() {
    save(draw(9, 6,
              [](QPainter& p) {
                  p.setPen(Qt::NoPen);
                  p.setBrush(text_colour);
                  p.drawPolygon(QPolygonF({{0.5, 0.5}, {8.5, 0.5}, {4.5, 5.5}}));
              }),
         "combobox/arrow.png");
}

// Small button icons, 18 x 17 alpha masks: white shapes whose alpha carries the picture, so
// the dark button can recolour them.
void icons() {
    const QColor ink(255, 255, 255);
    save(draw(18, 17,
              [&](QPainter& p) {  // gear
                  QPainterPath gear;
                  const QPointF c(9, 8.5);
                  // Each tooth is a 3.2 x 4 rectangle from radius 8 in to radius 4, turned 45
                  // degrees per step, so the 8 teeth overlap the body of radius 5.6 by 1.6.
                  for (int i = 0; i < 8; ++i) {
                      QTransform t;
                      t.translate(c.x(), c.y());
                      t.rotate(45.0 * i);
                      gear.addPolygon(t.map(QPolygonF(QRectF(-1.6, -8, 3.2, 4))));
                  }
                  gear.addEllipse(c, 5.6, 5.6);
                  // Winding fill and simplified() merge the overlapping teeth and body into one
                  // outline; under the default odd-even fill the overlaps would be cut out as
                  // holes.
                  gear.setFillRule(Qt::WindingFill);
                  QPainterPath hole;
                  hole.addEllipse(c, 2.3, 2.3);
                  // The 2.3-radius hole is subtracted after merging, so it stays empty.
                  p.fillPath(gear.simplified().subtracted(hole), ink);
              }),
         "icons/settings.png");
    save(draw(18, 17,
              [&](QPainter& p) {  // "i" in a ring
                  p.setPen(QPen(ink, 1.6));
                  p.drawEllipse(QPointF(9, 8.5), 7.4, 7.4);
                  p.setPen(Qt::NoPen);
                  p.setBrush(ink);
                  p.drawEllipse(QPointF(9, 4.9), 1.3, 1.3);
                  p.drawRoundedRect(QRectF(7.9, 7.2, 2.2, 6.2), 0.8, 0.8);
              }),
         "icons/about.png");
    save(draw(18, 17,
              [&](QPainter& p) {  // "?" in a ring
                  p.setPen(QPen(ink, 1.6));
                  p.drawEllipse(QPointF(9, 8.5), 7.4, 7.4);
                  QPen pen(ink, 2.0);
                  pen.setCapStyle(Qt::RoundCap);
                  p.setPen(pen);
                  QPainterPath q;
                  q.moveTo(6.4, 6.4);
                  q.cubicTo(6.4, 3.6, 11.6, 3.6, 11.6, 6.4);
                  q.cubicTo(11.6, 8.2, 9, 8.4, 9, 10.2);
                  p.drawPath(q);
                  p.setPen(Qt::NoPen);
                  p.setBrush(ink);
                  p.drawEllipse(QPointF(9, 13), 1.2, 1.2);
              }),
         "icons/help.png");
    save(draw(18, 17,
              [&](QPainter& p) {  // open folder
                  p.setPen(Qt::NoPen);
                  p.setBrush(ink);
                  QPainterPath back;
                  back.moveTo(1, 3);
                  back.lineTo(6.5, 3);
                  back.lineTo(8, 4.8);
                  back.lineTo(15, 4.8);
                  back.lineTo(15, 7);
                  back.lineTo(4, 7);
                  back.lineTo(1, 14);
                  back.closeSubpath();
                  p.drawPath(back);
                  // The front flap is a separate slanted quadrilateral drawn over the closed back
                  // path.
                  p.drawPolygon(QPolygonF({{4.8, 8.3}, {17.4, 8.3}, {14.2, 14.5}, {1.6, 14.5}}));
              }),
         "icons/open.png");
}

// The mark: a ring with a diagonal stroke, cut like a resize handle; drawn in a 120 x 120 box
// at the painter's origin.
void draw_mark(QPainter& p) {
    QPainterPath ring;
    // The ring is 16 pixels thick, radius 46 outside and 30 inside, centred in the 120 box.
    ring.addEllipse(QPointF(60, 60), 46, 46);
    QPainterPath inner;
    inner.addEllipse(QPointF(60, 60), 30, 30);
    p.fillPath(ring.subtracted(inner), accent_colour);
    QPen tail(text_colour, 14);
    tail.setCapStyle(Qt::RoundCap);
    p.setPen(tail);
    // The 14-pixel round cap adds 7 pixels past each end, so the tail reaches about 115 and stays
    // inside the box.
    p.drawLine(QPointF(80, 80), QPointF(108, 108));
    p.setPen(QPen(QColor(240, 240, 240), 4));
    // Three 4-pixel strokes meeting at (70, 50) form a diagonal with a corner at its upper right.
    p.drawLine(QPointF(50, 70), QPointF(70, 50));
    p.drawLine(QPointF(58, 50), QPointF(70, 50));
    p.drawLine(QPointF(70, 50), QPointF(70, 62));
}

void draw_wordmark(QPainter& p, const QString& bold_family, int pixel_size, const QRectF& box) {
    QFont font(bold_family);
    // setBold makes the text bold whichever family main passed in.
    font.setBold(true);
    font.setPixelSize(pixel_size);
    p.setFont(font);
    p.setPen(text_colour);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, "Quorvel");
}

// The main window's 510 x 400 backdrop in one language: the brand and the drop hint in the
// top band (the header buttons sit at its right end), and boxes behind the two panels below
// it, whose widgets start at x 20 ("Save") and x 250 ("Settings") with their titles at y 180;
// job progress shows above the right box, at y 140..180.
QImage background(const QString& family, const QString& bold_family, const QString& hint) {
    return draw(510, 400, [&](QPainter& p) {
        QLinearGradient g(0, 0, 0, 400);
        g.setColorAt(0, QColor(52, 55, 54));
        g.setColorAt(0.3, window_colour);
        g.setColorAt(1, QColor(40, 41, 41));
        p.fillRect(QRect(0, 0, 510, 400), g);
        // A 1-pixel line at y 119 closes the top band.
        p.fillRect(QRect(0, 119, 510, 1), QColor(62, 64, 63));

        // The 120-pixel mark is halved to 60 and placed at (18, 14), so it ends at x 78, just
        // before the wordmark box at 84.
        p.save();
        p.translate(18, 14);
        p.scale(0.5, 0.5);
        draw_mark(p);
        p.restore();
        draw_wordmark(p, bold_family, 34, QRectF(84, 14, 300, 60));

        QFont font(family);
        font.setPixelSize(13);
        p.setFont(font);
        p.setPen(QColor(150, 162, 159));
        // The hint fills y 80 to 104, inside the band.
        p.drawText(QRectF(20, 80, 470, 24), Qt::AlignLeft | Qt::AlignVCenter, hint);

        p.setPen(QPen(QColor(66, 68, 67), 1));
        p.setBrush(QColor(255, 255, 255, 8));
        // Both boxes run from y 176.5 to 390.5; the left spans x 10.5 to 232.5 and the right 240.5
        // to 500.5.
        p.drawRoundedRect(QRectF(10.5, 176.5, 222, 214), 4, 4);
        p.drawRoundedRect(QRectF(240.5, 176.5, 260, 214), 4, 4);
    });
}

// The application's logo (wordmark with a mark), the header band of the about box and the
// main window's backdrop per language.
void brand(const QString& family, const QString& bold_family) {
    // The mark fills the left 120 x 120 square, and the wordmark fills the box from x 130 to 460.
    const QImage logo = draw(460, 120, [&](QPainter& p) {
        draw_mark(p);
        draw_wordmark(p, bold_family, 84, QRectF(130, 0, 330, 120));
    });
    save(logo, "logo.png");
    save(background(family, bold_family, "Drop images or folders onto this window to resize them."),
         "background_en.png");
    // The German hint holds non-ASCII letters, so it is decoded from UTF-8 explicitly.
    save(background(family, bold_family,
                    QString::fromUtf8("Bilder oder Ordner auf dieses Fenster ziehen, um ihre "
                                      "Größe zu ändern.")),
         "background_de.png");
    save(draw(640, 97,
              [](QPainter& p) {
                  QLinearGradient g(0, 0, 0, 97);
                  g.setColorAt(0, QColor(62, 66, 65));
                  g.setColorAt(1, QColor(40, 42, 42));
                  p.fillRect(QRect(0, 0, 640, 97), g);
                  // The last row, y 96, is the border line under the gradient.
                  p.fillRect(QRect(0, 96, 640, 1), border_colour);
              }),
         "Head.png");
}

}  // namespace

int main(int argc, char** argv) {
    // Stops with status 2 before any drawing unless exactly three arguments are given.
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <output folder> <FreeSans.ttf> <FreeSansBold.ttf>\n",
                     argv[0]);
        return 2;
    }
    // QGuiApplication must exist before fonts are registered or text is painted.
    QGuiApplication app(argc, argv);
    out_dir = QString::fromLocal8Bit(argv[1]);
    // A font that fails to load gives id -1 and an empty family list, so the family falls back to
    // the name FreeSans.
    const int regular = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[2]));
    const int bold = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[3]));
    const QStringList regular_families = QFontDatabase::applicationFontFamilies(regular);
    const QStringList families = QFontDatabase::applicationFontFamilies(bold);
    const QString regular_family =
        regular_families.isEmpty() ? QString("FreeSans") : regular_families.first();
    const QString family = families.isEmpty() ? QString("FreeSans") : families.first();

    // Every picture is attempted even after a failed save; the exit code is 1 if any save failed.
    buttons();
    fader_small(false);
    fader_small(true);
    fader_vertical(true);
    fader_vertical(false);
    fader_knob();
    check_and_radio();
    combo_arrow();
    icons();
    brand(regular_family, family);
    return ok ? 0 : 1;
}
