#include "main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDoubleValidator>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QProgressBar>
#include <QShortcut>

#include "application_log.h"
#include "kv/widgets/button_dark.h"
#include "kv/widgets/buttons.h"
#include "kv/widgets/combobox.h"
#include "kv/widgets/fader.h"
#include "kv/widgets/layout.h"
#include "language.h"
#include "system_information.h"

namespace {

using namespace kv::qt;

const kv::pixel_argb icon_highlight = 0xFFF0F0F0;
const kv::pixel_argb icon_colour = 0xFF818885;

kv::button_dark* icon_button(const QString& icon) {
    auto* button = new kv::button_dark;
    button->setFixedSize(23, 22);
    button->set_icon(icon, -1, -1, icon_highlight, icon_colour);
    return button;
}

// The job reads the fields as C-locale numbers, so the fields take exactly those: no group
// separators, a dot for decimals, whatever the user's locale.
void use_c_locale(QValidator* validator) {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    validator->setLocale(c);
}

kv::lineedit* number_field(QValidator* validator) {
    auto* field = new kv::lineedit;
    use_c_locale(validator);
    validator->setParent(field);
    field->setValidator(validator);
    return field;
}

kv::lineedit* size_field() {
    return number_field(new QDoubleValidator(1.0, 50000.0, 2));
}

// A layout whose lines end only at cells marked new_line.
kv::qt::layout* free_lines() {
    return new kv::qt::layout(0, false);
}

}  // namespace

int MainWindow::exit_status = 0;

MainWindow::MainWindow(QWidget* parent) : kv::main_window(parent) {
    log = kv::application_log::instance();

    for (const auto keys : {Qt::CTRL + Qt::SHIFT + Qt::Key_L, Qt::CTRL + Qt::SHIFT + Qt::Key_R}) {
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (log) log->open_log_window();
        });
    }

    setFixedSize(510, 400);
    QFontDatabase::addApplicationFont(QStringLiteral(":/images/FreeSans.ttf"));
    QApplication::setFont(QFont(QStringLiteral("FreeSans"), 9));
    setStyleSheet(QStringLiteral("color: rgb(198,213,210);QPushButton{outline: none;}"));

    kv::install_info_shortcut(this, {});

    // The backdrop fills the window; the header and the two panels lie on it.
    auto* central = new QWidget(this);
    auto* backdrop = new QWidget;
    cell backdrop_cell(backdrop);
    backdrop_cell.set(frame_style =
                          QStringLiteral("background-image: url(:/images/background_%1.png);")
                              .arg(kv::current_language(QStringLiteral("lang"))));
    auto* central_layout = new kv::qt::layout(1, false);
    central_layout->add(backdrop_cell);

    auto* panels = new kv::qt::layout(2, false);
    auto* header = new QWidget;
    build_header(header);
    cell header_cell(header);
    header_cell.set(row_height = 120, margin_bottom = 70, column_span = 2);
    panels->add(header_cell);
    cell save_cell(build_save_panel());
    save_cell.set(column_width = 230, margin = {20, 0, 0, 20});
    panels->add(save_cell);
    cell settings_cell(build_settings_panel());
    settings_cell.set(margin = {20, 0, 0, 20});
    panels->add(settings_cell);
    backdrop->setLayout(panels);

    job_visibility.first = {count_label, cancel_button, progress_bar, time_label};
    for (QWidget* w : job_visibility.first) w->hide();
    job_disabling.first = {rb_dir[2],      rb_dir[0],      rb_dir[1],     rb_res[1],     rb_res[0],
                           rb_settings[1], rb_settings[0], save_dir,      quality,       res_x,
                           res_y,          suffix,         quality_fader, cb_folder_auto};
    central->setLayout(central_layout);
    setCentralWidget(central);

    load_settings();
    if (check_output_folder()) save_settings();
    setAcceptDrops(true);
    process_command_line();

    auto* paste = new QShortcut(QKeySequence::Paste, this);
    paste->setContext(Qt::ApplicationShortcut);
    connect(paste, &QShortcut::activated, this, &MainWindow::paste_slot);

    for (kv::lineedit* field : {quality, res_x, res_y, suffix}) {
        connect(field, &QLineEdit::editingFinished, this, &MainWindow::save_settings_slot);
    }
}

MainWindow::~MainWindow() {
    save_settings();
}

void MainWindow::build_header(QWidget* header) {
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(5, 5, 14, 5);
    row->setSpacing(10);
    row->addStretch();
    const struct {
        const char* icon;
        QString tool_tip;
        void (MainWindow::*slot)();
    } buttons[] = {
        {":/images/icon_settings.png", tr("Open the settings dialog"),
         &MainWindow::open_settings_slot},
        {":/images/icon_about.png", tr("Show information about the application"),
         &MainWindow::open_about_slot},
        {":/images/icon_help.png", tr("Show documentation, shortcuts and usage information"),
         &MainWindow::open_help_slot},
    };
    for (const auto& b : buttons) {
        kv::button_dark* button = icon_button(QLatin1String(b.icon));
        button->setToolTip(b.tool_tip);
        connect(button, &QPushButton::clicked, this, b.slot);
        row->addWidget(button);
    }
}

QWidget* MainWindow::build_save_panel() {
    auto* panel = new QWidget;
    kv::qt::layout* l = free_lines();

    cell spacer(new QWidget);
    spacer.set(row_height = 40, new_line);
    l->add(spacer);

    cell title(new QLabel(tr("Save")));
    title.set(margin_left = 15, row_height = 30, cell_width = 200,
              kv::qt::style = QStringLiteral("font-size:20px;"), new_line);
    l->add(title);

    rb_dir[0] = new kv::radio(tr(" Folder of the original"));
    rb_dir[1] = new kv::radio(tr(" Into a subfolder: \"Quorvel\""));
    rb_dir[2] = new kv::radio;
    rb_dir[2]->setStyleSheet(rb_dir[2]->styleSheet());
    for (int i = 0; i < 2; ++i) {
        cell c(rb_dir[i]);
        c.set(row_height = 30, cell_width = 200, new_line);
        l->add(c);
    }
    cell chosen(rb_dir[2]);
    chosen.set(row_height = 30, cell_width = 17);
    l->add(chosen);
    l->add_button(
        icon_button(QStringLiteral(":/images/icon_open.png")), [this] { choose_folder_slot(); },
        cell_width = 30, fixed_size = {23, 22});
    save_dir = new kv::lineedit;
    save_dir->setReadOnly(true);
    cell folder(save_dir);
    folder.set(cell_width = 155, fixed_height = 23, new_line);
    l->add(folder);

    auto* open_folder = new kv::button_dark(tr("Open folder"));
    open_folder->set_padding(4);  // the German text needs the room
    open_folder->setToolTip(tr("Opens the folder in which the resized images where saved."));
    l->add_button(
        open_folder, [this] { open_folder_slot(); }, row_height = 35, cell_width = 110,
        margin_left = 18, margin_top = 10, new_line);

    cb_folder_auto = new kv::checkbox(tr("Open folder after resize"));
    cb_folder_auto->set_style(4, QColor(0, 0, 0, 0), QString(), QString(), QColor(198, 213, 210));
    cb_folder_auto->setChecked(false);
    cb_folder_auto->setToolTip(
        tr("Automatically open the folder in which the resized images were saved when done."));
    cell auto_open(cb_folder_auto);
    auto_open.set(row_height = 30, cell_width = 200, new_line);
    l->add(auto_open);

    auto* group = new QButtonGroup(this);
    for (kv::radio* r : rb_dir) {
        group->addButton(r);
        connect(r, &QAbstractButton::clicked, this, &MainWindow::save_settings_slot);
    }
    connect(cb_folder_auto, &QAbstractButton::clicked, this, &MainWindow::save_settings_slot);
    panel->setLayout(l);
    return panel;
}

QWidget* MainWindow::build_settings_panel() {
    auto* panel = new QWidget;
    kv::qt::layout* l = free_lines();
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter;

    count_label = new QLabel;
    count_label->setAlignment(right);
    cell count(count_label);
    count.set(cell_width = 40, row_height = 20);
    l->add(count);
    progress_bar = new QProgressBar;
    progress_bar->setMaximum(1);
    progress_bar->setValue(1);
    kv::qt::style_progress_bar(progress_bar);
    cell progress(progress_bar);
    progress.set(cell_width = 215, fixed_width = 200, margin_bottom = 0, margin_left = 5, new_line);
    l->add(progress);
    time_label = new QLabel;
    time_label->setAlignment(right);
    cell time(time_label);
    time.set(cell_width = 170, margin_right = 10, row_height = 20);
    l->add(time);
    cancel_button = l->add_button(
        new kv::button(tr("Cancel")), [this] { cancel_slot(); }, cell_width = 70, new_line);

    cell title(new QLabel(tr("Settings")));
    title.set(margin_left = 15, cell_width = 200, row_height = 30,
              kv::qt::style = QStringLiteral("font-size: 20px;"), new_line);
    l->add(title);

    const QString size_tip =
        tr("Sets a custom output size.\nIn percentage mode the image will be scaled to the "
           "requested percentage.\nWhen in pixel mode the image will be fitted into the given "
           "size while preserving the aspect ratio.");
    rb_settings[0] = new kv::radio(tr(" Default* (1500px, Q=60, Suffix=<size>)"));
    cell preset(rb_settings[0]);
    preset.set(row_height = 30, cell_width = 250, new_line);
    l->add(preset);
    rb_settings[1] = new kv::radio(QStringLiteral(" X:"));
    cell custom(rb_settings[1]);
    custom.set(row_height = 30, cell_width = 34);
    l->add(custom);
    res_x = size_field();
    cell width(res_x);
    width.set(cell_width = 50, fixed_height = 23);
    l->add(width);
    unit_label = new QLabel(QStringLiteral("Y:"));
    cell unit(unit_label);
    unit.set(margin_left = 4, cell_width = 20);
    l->add(unit);
    res_y = size_field();
    cell height(res_y);
    height.set(cell_width = 50, fixed_height = 23);
    l->add(height);
    rb_res[0] = new kv::radio(tr("px"));
    cell pixels(rb_res[0]);
    pixels.set(margin_left = 5, cell_width = 40);
    l->add(pixels);
    rb_res[1] = new kv::radio(tr("%"));
    cell percent(rb_res[1]);
    percent.set(cell_width = 50, new_line);
    l->add(percent);
    for (QWidget* w : std::initializer_list<QWidget*>{rb_settings[1], res_x, unit_label, res_y,
                                                      rb_res[0], rb_res[1]}) {
        w->setToolTip(size_tip);
    }

    cell quality_title(new QLabel(tr("JPEG Quality:")));
    quality_title.set(margin_left = 15, cell_width = 90);
    l->add(quality_title);
    quality_fader =
        new kv::fader_small(1, 100, 90, false, QStringLiteral(":/gui/fader/fader_small.png"),
                            QStringLiteral(":/gui/fader/fader_small_disabled.png"));
    quality_fader->setFixedSize(81, 12);
    quality_fader->setStyleSheet(
        QStringLiteral("QSlider{border: none;} QToolTip{border:1px solid "
                       "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}"));
    quality_fader->on_value_changed = [this](float value) { quality_fader_moved(value); };
    cell fader_cell(quality_fader);
    fader_cell.set(row_height = 30, fit_widget, margin_top = 8);
    l->add(fader_cell);
    quality = number_field(new QIntValidator(1, 100));
    connect(quality, &QLineEdit::editingFinished, this, &MainWindow::quality_edited_slot);
    cell quality_cell(quality);
    quality_cell.set(cell_width = 50, fixed_height = 23, new_line);
    l->add(quality_cell);

    const QString suffix_tip =
        tr("The suffix entered here will be added to the name of the scaled images.\nYou can "
           "find further information on the suffix options on the help page.");
    auto* suffix_title = new QLabel(tr("Suffix:"));
    suffix_title->setToolTip(suffix_tip);
    cell suffix_title_cell(suffix_title);
    suffix_title_cell.set(row_height = 30, margin_left = 15, cell_width = 50);
    l->add(suffix_title_cell);
    suffix = new kv::lineedit;
    suffix->setToolTip(suffix_tip);
    cell suffix_cell(suffix);
    suffix_cell.set(cell_width = 171, fixed_height = 23, new_line);
    l->add(suffix_cell);

    auto* note = new QLabel(
        tr("<i>*You can send 20 pictures in one E-Mail\nwithout hesitation when you resize "
           "them\nwith the default settings.</i>"));
    note->setAlignment(Qt::AlignTop);
    note->setWordWrap(true);
    cell note_cell(note);
    note_cell.set(row_height = 90, margin_top = 10, margin_left = 15, cell_width = 240);
    l->add(note_cell);

    auto* presets = new QButtonGroup(this);
    presets->addButton(rb_settings[0]);
    presets->addButton(rb_settings[1]);
    auto* modes = new QButtonGroup(this);
    modes->addButton(rb_res[0]);
    modes->addButton(rb_res[1]);
    for (kv::radio* r : {rb_settings[0], rb_settings[1], rb_res[0], rb_res[1]}) {
        connect(r, &QAbstractButton::clicked, this, &MainWindow::save_settings_slot);
    }
    connect(rb_res[0], &QAbstractButton::toggled, this, &MainWindow::pixel_mode_slot);
    connect(rb_res[1], &QAbstractButton::toggled, this, &MainWindow::percent_mode_slot);
    panel->setLayout(l);
    return panel;
}
