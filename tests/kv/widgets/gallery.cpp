// Shows each widget family in a window of its own and saves a screenshot of it, for a person to
// look at. Usage (under an X server, e.g. xvfb-run -a): widgets_gallery <output folder>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <cstdio>

#include "kv/widgets/button_dark.h"
#include "kv/widgets/buttons.h"
#include "kv/widgets/combobox.h"
#include "kv/widgets/dialog_3rd_part_lib_info.h"
#include "kv/widgets/dialog_about.h"
#include "kv/widgets/fader.h"
#include "kv/widgets/small_widgets.h"
#include "kv/widgets/stylesheet.h"

namespace {

// Output folder taken from the command line in main; shoot builds every screenshot path from it.
QString out_dir;

// Runs a nested event loop for ms milliseconds so that showing, layout, painting and style changes
// take effect before a grab. The timeout can only fire inside loop.exec(), so connecting after
// start is enough.
void settle(int ms = 300) {
    QTimer t;
    t.start(ms);
    QEventLoop loop;
    QObject::connect(&t, &QTimer::timeout, &loop, &QEventLoop::quit);
    loop.exec();
}

// Prints "saved" or "FAILED" with the path and returns whether the file was written, so main can
// build its exit code.
bool shoot(QWidget* window, const QString& name) {
    window->show();
    window->raise();
    settle();
    // grabWindow reads the window's pixels from the screen, unlike QWidget::grab, which is why the
    // window is shown, raised and given time to settle first.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window->winId());
    const QString path = out_dir + "/" + name + ".png";
    const bool ok = shot.save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

// The #gallery selector matches only this window by its object name, so children do not inherit
// the dark background. A plain QWidget paints a style-sheet background only with
// WA_StyledBackground set.
QWidget* dark_window(const QString& title) {
    auto* w = new QWidget;
    w->setWindowTitle(title);
    w->setStyleSheet(
        "QWidget#gallery{background-color:rgb(47,47,47);} QLabel{color:rgb(198,213,210);}");
    w->setObjectName("gallery");
    w->setAttribute(Qt::WA_StyledBackground);
    return w;
}

// Passing the window as parent installs the layout on it, so callers only add widgets.
QGridLayout* grid(QWidget* window, int spacing) {
    auto* g = new QGridLayout(window);
    g->setSpacing(spacing);
    g->setContentsMargins(16, 16, 16, 16);
    return g;
}

QLabel* caption(const QString& text) {
    auto* l = new QLabel(text);
    l->setStyleSheet("color:rgb(129,136,133);font-size:11px;");
    return l;
}

QWidget* dark_buttons() {
    auto* w = dark_window("Dark buttons");
    QGridLayout* g = grid(w, 12);
    int col = 0;
    // Four icon buttons with the same colours in the normal state; the caption's column count
    // comes from col after the loop.
    for (const char* icon : {"settings", "about", "help", "open"}) {
        auto* b = new kv::button_dark;
        b->setFixedSize(23, 22);
        b->set_icon(QString(":/images/icon_%1.png").arg(icon), -1, -1, 0xfff0f0f0, 0xff818885);
        g->addWidget(b, 0, col++);
    }
    auto* lit = new kv::button_dark;
    lit->setFixedSize(23, 22);
    lit->set_icon(":/images/icon_settings.png", -1, -1, 0xfff0f0f0, 0xff818885);
    // Setting WA_UnderMouse by hand gives the highlighted look without a real mouse pointer over
    // the button.
    lit->setAttribute(Qt::WA_UnderMouse);
    g->addWidget(lit, 0, col++);
    auto* off = new kv::button_dark;
    off->setFixedSize(23, 22);
    off->set_icon(":/images/icon_open.png", -1, -1, 0xfff0f0f0, 0xff818885);
    off->setEnabled(false);
    g->addWidget(off, 0, col++);
    g->addWidget(caption("icons: normal x4, highlighted, disabled"), 0, col, 1, 3);

    auto* text = new kv::button_dark("Open folder");
    g->addWidget(text, 1, 0, 1, 3);
    auto* down = new kv::button_dark("Pressed");
    // setDown shows the pressed look without a click.
    down->setDown(true);
    g->addWidget(down, 1, 3, 1, 3);
    auto* checked = new kv::button_dark("Checked");
    checked->setCheckable(true);
    checked->setChecked(true);
    g->addWidget(checked, 1, 6);
    auto* disabled = new kv::button_dark("Disabled");
    disabled->setEnabled(false);
    g->addWidget(disabled, 1, 7);
    auto* coloured = new kv::button_dark("Coloured");
    coloured->set_text_colour(0xffd0a050);
    coloured->set_padding(12);
    g->addWidget(coloured, 1, 8);

    auto* flat = new kv::button_dark_flat("Flat");
    g->addWidget(flat, 2, 0, 1, 3);
    auto* flat_checked = new kv::button_dark_flat("Flat checked");
    flat_checked->setCheckable(true);
    flat_checked->setChecked(true);
    g->addWidget(flat_checked, 2, 3, 1, 3);
    auto* round = new kv::button_dark_round("Round");
    g->addWidget(round, 2, 6);
    auto* round_checked = new kv::button_dark_round("Round checked");
    round_checked->setCheckable(true);
    round_checked->setChecked(true);
    g->addWidget(round_checked, 2, 7, 1, 2);
    return w;
}

QWidget* plain_buttons() {
    auto* w = dark_window("Plain, HTML and custom buttons");
    QGridLayout* g = grid(w, 12);
    auto* plain = new kv::button("Plain button");
    // The colour is appended to the button's existing sheet so that the button's own rules stay in
    // place.
    plain->setStyleSheet(plain->styleSheet() + "color:rgb(198,213,210);");
    g->addWidget(plain, 0, 0);
    auto* flashed = new kv::button("Just released");
    flashed->setStyleSheet(flashed->styleSheet() + "color:rgb(198,213,210);");
    QString lit = "margin:0px 0px 0px 0px;border:2px solid rgb(222,222,222);";
    // Applies the lit border rule through kv::qt::update_style_sheet, to show the look the caption
    // names.
    kv::qt::update_style_sheet(flashed, lit);
    g->addWidget(flashed, 0, 1);
    auto* html = new kv::button_html(
        "<span style='color:#c6d5d2'>HTML <b>bold</b> "
        "<i style='color:#728a84'>face</i></span>");
    g->addWidget(html, 0, 2);
    auto* custom = new kv::button_custom;
    custom->setFixedSize(120, 30);
    // The lambda captures the raw widget pointer to size its drawing. The rectangle is inset by
    // one pixel so the 2-pixel pen is not clipped at the widget edge.
    custom->paint = [custom](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(114, 138, 132), 2));
        p.setBrush(QColor(38, 38, 38));
        p.drawRoundedRect(QRectF(custom->rect()).adjusted(1, 1, -1, -1), 8, 8);
        p.setPen(QColor(198, 213, 210));
        p.drawText(custom->rect(), Qt::AlignCenter, "custom painted");
    };
    g->addWidget(custom, 0, 3);
    return w;
}

QWidget* faders() {
    auto* w = dark_window("Faders");
    QGridLayout* g = grid(w, 14);
    auto* quality = new kv::fader_small(1, 100, 90, false, ":/gui/fader/fader_small.png",
                                        ":/gui/fader/fader_small_disabled.png");
    // 81x12 is the size of one picture in the small strip, so the fader shows a whole picture.
    quality->setFixedSize(81, 12);
    g->addWidget(caption("small, 90 of 1..100"), 0, 0);
    g->addWidget(quality, 1, 0);
    auto* low = new kv::fader_small(1, 100, 20, false, ":/gui/fader/fader_small.png",
                                    ":/gui/fader/fader_small_disabled.png");
    low->setFixedSize(81, 12);
    g->addWidget(caption("small, 20"), 2, 0);
    g->addWidget(low, 3, 0);
    auto* disabled = new kv::fader_small(1, 100, 60, false, ":/gui/fader/fader_small.png",
                                         ":/gui/fader/fader_small_disabled.png");
    disabled->setFixedSize(81, 12);
    disabled->setEnabled(false);
    g->addWidget(caption("small, disabled"), 4, 0);
    g->addWidget(disabled, 5, 0);

    // The vertical faders span seven grid rows so that they stand beside the column of small
    // faders and captions.
    auto* marked = new kv::fader_normal_vertical_texts(0, 100, 50, false, true, "+12", "-12");
    marked->setStyleSheet("QLabel{color:rgb(198,213,210);font-size:10px;}");
    g->addWidget(marked, 0, 1, 7, 1);
    auto* plain = new kv::fader_normal_vertical_texts(1, 1000, 200, true, false, "Log", "");
    plain->setStyleSheet("QLabel{color:rgb(198,213,210);font-size:10px;}");
    g->addWidget(plain, 0, 2, 7, 1);
    auto* half = new kv::fader_normal_vertical(0, 100, 80, false, true);
    half->setEnabled(false);
    g->addWidget(half, 0, 3, 7, 1);

    auto* round = new kv::fader_long_round(0, 100, 50, false, ":/gui/fader/knob_round.png",
                                           "Gain %1 dB", -12, 0, 12, 1);
    round->setFixedSize(220, 44);
    // Moves the round fader from its start value of 50 to 70 before the shot.
    round->setValue(70);
    g->addWidget(round, 0, 4, 3, 1);
    auto* bare = new kv::fader_long_round(0, 100, 30, false, ":/gui/fader/knob_round.png");
    bare->setFixedSize(220, 22);
    g->addWidget(bare, 3, 4, 2, 1);
    return w;
}

QWidget* small_widgets() {
    auto* w = dark_window("Small widgets");
    QGridLayout* g = grid(w, 10);
    const QColor text(198, 213, 210);
    // The label, checked state and enabled state vary, while the style arguments stay the same for
    // every box made here.
    auto check = [&](const QString& label, bool on, bool enabled) {
        auto* c = new kv::checkbox(label);
        c->set_style(4, QColor(0, 0, 0, 0), "", "", text);
        c->setChecked(on);
        c->setEnabled(enabled);
        return c;
    };
    g->addWidget(check("Open folder after resize", false, true), 0, 0);
    g->addWidget(check("Checked", true, true), 1, 0);
    g->addWidget(check("Disabled", false, false), 2, 0);
    g->addWidget(check("Disabled checked", true, false), 3, 0);
    auto* square = new kv::checkbox("Colour square");
    // Differs from the other boxes only in the opaque colour passed to set_style.
    square->set_style(4, QColor(114, 138, 132), "", "", text);
    square->setChecked(true);
    g->addWidget(square, 4, 0);

    auto* group = new QButtonGroup(w);
    // Only enabled radios join the exclusive group; otherwise checking "Disabled checked" would
    // uncheck the first radio, and the shot would lose one of the two checked looks.
    auto radio = [&](const QString& label, bool on, bool enabled) {
        auto* r = new kv::radio(label);
        r->setStyleSheet(r->styleSheet() + "QRadioButton{color:rgb(198,213,210);}");
        r->setChecked(on);
        r->setEnabled(enabled);
        if (enabled) group->addButton(r);
        return r;
    };
    g->addWidget(radio(" Folder of the original", true, true), 0, 1);
    g->addWidget(radio(" Into a subfolder: \"Quorvel\"", false, true), 1, 1);
    g->addWidget(radio(" Disabled", false, false), 2, 1);
    g->addWidget(radio(" Disabled checked", true, false), 3, 1);

    auto* edit = new kv::lineedit;
    edit->setText("/home/user/Pictures");
    g->addWidget(edit, 0, 2);
    auto* edit_off = new kv::lineedit;
    edit_off->setText("disabled edit");
    edit_off->setEnabled(false);
    g->addWidget(edit_off, 1, 2);
    auto* link = new kv::clickable_label("Clickable label (hovered)");
    link->setStyleSheet("color:#728a84;");
    // Sending an Enter event gives the label its hovered look without a real pointer.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(link, &enter);
    g->addWidget(link, 2, 2);
    auto* painted = new kv::label("hidden text");
    painted->setFixedHeight(20);
    // The callback draws a bar and its own text in place of the label's text.
    painted->paint = [painted](QPainter& p) {
        p.fillRect(QRect(0, 4, painted->width(), 12), QColor(91, 91, 91));
        p.setPen(QColor(240, 240, 240));
        p.drawText(painted->rect(), Qt::AlignCenter, "label painted by callback");
    };
    g->addWidget(painted, 3, 2);

    auto* panel = new kv::panel;
    // The object name matches the #kv--panel selector, so the border image applies to this panel
    // only.
    panel->setObjectName("kv--panel");
    panel->setStyleSheet(
        "#kv--panel{border-width:3px;border-image:url(:/gui/panel/border.png) 3 stretch;}");
    panel->setFixedSize(200, 46);
    auto* inside = new QLabel("panel with border image", panel);
    // The child label sits inside the 3-pixel border image.
    inside->setGeometry(12, 12, 180, 20);
    g->addWidget(panel, 4, 1, 1, 2);
    return w;
}

QWidget* combo_boxes() {
    auto* w = dark_window("Combo boxes and style functions");
    QGridLayout* g = grid(w, 12);
    auto* combo = new kv::combobox;
    combo->addItems({"English", "Deutsch"});
    combo->setStyleSheet(
        "QComboBox{padding-left:0.2em;background-color:rgb(36,36,36);border:none;color:rgb(160,"
        "160,160);}QComboBox::drop-down{border:none;}QComboBox::down-arrow{image:url(:/gui/"
        "combobox/arrow.png);}");
    combo->setFixedWidth(140);
    g->addWidget(combo, 0, 0);

    auto* button_box = new kv::button_combobox;
    button_box->setFixedSize(140, 24);
    button_box->paint = [button_box](QPainter& p) {
        p.fillRect(button_box->rect(), QColor(38, 38, 38));
        p.setPen(QColor(99, 99, 99));
        p.drawRect(button_box->rect().adjusted(0, 0, -1, -1));
        p.setPen(QColor(198, 213, 210));
        p.drawText(button_box->rect().adjusted(8, 0, 0, 0), Qt::AlignVCenter, "Painted combo");
        p.drawImage(QPoint(button_box->width() - 16, 9), QImage(":/gui/combobox/arrow.png"));
    };
    g->addWidget(button_box, 1, 0);
    auto* edit = new kv::combobox_lineedit("selects all on focus");
    edit->setStyleSheet(
        "background:rgb(38,38,38);color:rgb(198,213,210);border:1px solid rgb(99,99,99);");
    g->addWidget(edit, 2, 0);

    auto* bar = new QProgressBar;
    kv::qt::style_progress_bar(bar);
    bar->setRange(0, 12);
    bar->setValue(7);
    // %v/%m shows the value over the maximum, here 7/12.
    bar->setFormat("%v/%m");
    bar->setFixedWidth(220);
    g->addWidget(bar, 0, 1);
    auto* text = new QTextEdit;
    text->setStyleSheet(
        "QTextEdit{background:rgb(38,38,38);color:rgb(198,213,210);border:1px solid "
        "rgb(99,99,99);}");
    text->setLineWrapMode(QTextEdit::NoWrap);
    QString lines;
    // Forty long lines with wrapping off overflow both directions, so both scroll bars appear for
    // style_scroll_bars to style.
    for (int i = 1; i <= 40; ++i)
        lines += QString("Line %1 of a long log text that scrolls both ways and then some more\n")
                     .arg(i);
    text->setPlainText(lines);
    kv::qt::style_scroll_bars(text);
    text->setFixedSize(220, 110);
    g->addWidget(text, 1, 1, 3, 1);
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count exits with 2; a failed screenshot exits with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion("2.1.0");
    QGuiApplication::setApplicationDisplayName("Quorvel");
    // The bundled font is registered before it is selected, so every screenshot is drawn with the
    // same typeface.
    QFontDatabase::addApplicationFont(":/images/FreeSans.ttf");
    QApplication::setFont(QFont("FreeSans", 9));
    out_dir = QString::fromLocal8Bit(argv[1]);
    // mkpath also creates any missing parent folders.
    QDir().mkpath(out_dir);

    // ok &= still calls shoot for every window after a failure, so all shots are attempted and any
    // failure turns ok false.
    bool ok = true;
    ok &= shoot(dark_buttons(), "1_dark_buttons");
    ok &= shoot(plain_buttons(), "2_plain_html_custom_buttons");
    ok &= shoot(faders(), "3_faders");
    ok &= shoot(small_widgets(), "4_small_widgets");
    ok &= shoot(combo_boxes(), "5_combo_boxes_and_style_functions");

    // A sized parent gives exec_centered something to centre the about box on.
    QWidget parent;
    parent.resize(640, 480);
    kv::dialog_about about(&parent, true, "#logobg{ background-image:url(:/images/Head.png);}", 97,
                           10);
    about.default_3rdparty_libs(true, true);
    // The zero timer fires inside the about box's modal loop once it is shown. It shoots the box
    // and queues a second timer, and on_3rdparty_libs then opens the notice box, whose own modal
    // loop runs that second timer.
    QTimer::singleShot(0, [&] {
        ok &= shoot(&about, "6_about_box");
        // Open the library-notice box as a click on the link would, shoot it, close both.
        QTimer::singleShot(0, [&] {
            // Comparing with &about keeps the about box from being shot a second time as the
            // notice when no notice box opened.
            QWidget* notice = QApplication::activeModalWidget();
            if (notice && notice != &about) {
                ok &= shoot(notice, "7_library_notice_box");
                static_cast<QDialog*>(notice)->accept();
            }
            // Accepting the about box ends exec_centered, so main can return; the lambdas'
            // captures by reference stay valid until then.
            about.accept();
        });
        about.on_3rdparty_libs(&about);
    });
    about.exec_centered(&parent);
    return ok ? 0 : 1;
}
