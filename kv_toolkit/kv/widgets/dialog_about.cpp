/*
 * Builds the about box: a header band with the scaled logo, a grid with version and web page, a
 * clickable line that hands control to on_3rdparty_libs, and a notice line. The logo path is
 * looked up once in the shared override table under its mutex, and the image is kept for the life
 * of the program. default_3rdparty_libs fills on_3rdparty_libs with a builder of the
 * library-notice box. exec_centered places the box and runs it.
 */
#include "kv/widgets/dialog_about.h"

#include <QApplication>
#include <QDate>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "kv/widgets/dialog_3rd_part_lib_info.h"
#include "kv/widgets/small_widgets.h"

namespace kv {

namespace {

const char* const web_page = "https://korvane.example";
const char* const maker = "Korvane";
constexpr int first_year = 2019;

// "FreeSansBold" names the bold style of the family FreeSans.
void register_bold_font() {
    // The static initialiser makes the registration run once, on the first call, however many
    // boxes are built.
    static const bool done = [] {
        QFontDatabase::addApplicationFont(":/images/FreeSansBold.ttf");
        QFont::insertSubstitution("FreeSansBold", "FreeSans");
        return true;
    }();
    (void)done;
}

std::string logo_path() {
    auto& table = resource_overrides();
    // The table is shared by the whole process, so the lookup holds its mutex.
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto it = table.paths.find("image_logo");
    // Without an "image_logo" entry the built-in resource is used.
    return it != table.paths.end() ? it->second : std::string(":/images/logo.png");
}

const QImage& logo_image() {
    // Loaded at the first call; later changes to the override table do not reach it.
    static const QImage logo(QString::fromStdString(logo_path()));
    return logo;
}

}  // namespace

resource_override_table& resource_overrides() {
    // Function-local static: built on first use and shared by every caller.
    static resource_override_table table;
    return table;
}

QSize dialog_about::logo_size(const QSize& image, int band_height) {
    if (image.isEmpty()) return QSize(0, 0);  // no logo: nothing to show
    // The width-to-height ratio is kept at the band's height: a 400 x 100 image in a 60-pixel band
    // gives r = 4 and a 240 x 60 label.
    const double r = double(image.width()) / double(image.height());
    const int m = band_height;
    // Very wide images are capped at 999999 pixels wide, with the height cut by the same ratio.
    if (r > 999999.0 / m) return QSize(999999, int(999999.0 / r));
    return QSize(int(r * m), m);
}

dialog_about::dialog_about(QWidget* parent, bool, const QString& header_style, int header_height,
                           int logo_margin)
    : QDialog(parent) {
    register_bold_font();
    const QFont dialog_font("FreeSans", 9);
    const QFont caption_font("FreeSansBold", 11, 75);
    setFont(dialog_font);

    setObjectName("dialog_about");
    setStyleSheet("#dialog_about{ background-color:rgb(47,47,47); }*{ color:rgb(198,213,210); }");
    setWindowTitle(tr("About"));
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                     Qt::WindowContextHelpButtonHint));

    main_layout = new QVBoxLayout;
    main_layout->setContentsMargins(0, 0, 0, 0);
    setLayout(main_layout);

    auto* header = new QWidget;
    header->setFixedHeight(header_height);
    header->setObjectName("logobg");
    header->setStyleSheet(header_style);
    auto* header_layout = new QHBoxLayout;
    header_layout->setContentsMargins(0, 0, 0, 0);
    header_layout->setSpacing(0);
    header->setLayout(header_layout);

    auto* logo = new label;
    const QImage& image = logo_image();
    logo->setFixedSize(logo_size(image.size(), header_height - logo_margin));
    // The lambda holds a reference to the static image, which outlives every label.
    logo->paint = [logo, &image](QPainter& p) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(0, 0, logo->width(), logo->height()), image);
    };
    logo->setStyleSheet("background-image:none; background-color:none;");
    header_layout->addStretch(1);
    header_layout->addWidget(logo);
    header_layout->addStretch(1);
    main_layout->addWidget(header);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(20, 0, 20, 0);
    main_layout->addLayout(grid, 1);

    auto* version_caption = new QLabel(tr("Version:"));
    version_caption->setFont(caption_font);
    grid->addWidget(version_caption, 0, 0);
    grid->addWidget(
        new QLabel(QCoreApplication::applicationVersion() + QString(" - %1 Bit").arg(64)), 0, 1);
    main_layout->addSpacing(20);

    auto* web_caption = new QLabel(tr("Webseite:"));
    web_caption->setFont(caption_font);
    grid->addWidget(web_caption, 1, 0);
    auto* web_link =
        new QLabel(QString("<a style=\"color:#728a84;\" href=\"%1\">%1</a>").arg(web_page));
    web_link->setTextFormat(Qt::RichText);
    web_link->setOpenExternalLinks(true);
    grid->addWidget(web_link, 1, 1);

    auto* libraries = new clickable_label(tr("Click here for 3rd party library information"));
    libraries->setAttribute(Qt::WA_MouseTracking);
    libraries->setCursor(Qt::PointingHandCursor);
    libraries->setStyleSheet(
        QString("QLabel { text-decoration: %1; }QToolTip { border:1px solid "
                "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47); }")
            .arg("none"));
    // With no callback set, clicking the line does nothing.
    connect(libraries, &clickable_label::clicked, this, [this] {
        if (on_3rdparty_libs) on_3rdparty_libs(this);
    });
    main_layout->addWidget(libraries, 0, Qt::AlignCenter);

    auto* notice = new QLabel(
        QString("\u00a9 %1-%2 %3").arg(first_year).arg(QDate::currentDate().year()).arg(maker));
    notice->setAlignment(Qt::AlignCenter);
    notice->setContentsMargins(0, 10, 0, 10);
    main_layout->addWidget(notice);

    // Both sizes are fixed from the finished layout, and the width gets 20 per cent extra: a
    // 300-pixel hint becomes 360.
    setFixedHeight(sizeHint().height());
    setFixedWidth(int(sizeHint().width() * 1.2));
}

dialog_about::~dialog_about() = default;

void dialog_about::default_3rdparty_libs(bool exiftool, bool image_libraries) {
    // The flags are copied into the lambda, so a later call replaces the whole behaviour.
    on_3rdparty_libs = [exiftool, image_libraries](QWidget* parent) {
        // Each click builds a new box parented to the widget passed in, with the flagged entries
        // after the Qt entry.
        auto* box = new dialog_3rd_part_lib_info(parent);
        if (exiftool)
            box->add({"Exiftool",
                      "This application uses Exiftool by Phil Harvey\nFor more information visit "
                      "https://exiftool.org",
                      QString()});
        if (image_libraries) {
            box->add({"FreeImage",
                      "This software uses the FreeImage open source image library.\nSee "
                      "https://freeimage.sourceforge.io for details.\nFreeImage is used under the "
                      "FIPL, version 1.0.",
                      QString()});
            box->add({"Little CMS",
                      "This software uses the Little CMS open source color management library.\n"
                      "See https://www.littlecms.com for details.",
                      QString()});
        }
        box->exec();
    };
}

int dialog_about::exec_centered(QWidget* parent) {
    if (parent) {
        // The box keeps its size; only its centre moves to the parent's centre.
        QRect g = geometry();
        g.moveCenter(parent->geometry().center());
        const QScreen* screen = QGuiApplication::primaryScreen();  // the default screen
        // The move is applied only when the whole centred rectangle lies on the primary screen;
        // otherwise the box stays where it was.
        if (screen && screen->geometry().contains(g)) setGeometry(g);
    }
    setWindowModality(Qt::ApplicationModal);
    return exec();
}

}  // namespace kv
