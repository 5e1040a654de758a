/*
 * Builds the fixed-size main window: a backdrop image chosen by language, a header of three icon
 * buttons, a save panel for the output folder, and a settings panel for size, JPEG quality and
 * suffix. Each panel builder stores its widgets in members and connects user clicks and finished
 * edits to save_settings_slot. The constructor depends on this order: the panels come first, then
 * the lists of widgets shown or disabled around a job, then load_settings, the output-folder check
 * and the command line. The command line can run a job and close the window straight away.
 */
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
    // For example, "1,500" is rejected and "1500.5" is accepted, whereas a German locale would
    // take a comma as the decimal sign.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    validator->setLocale(c);
}

kv::lineedit* number_field(QValidator* validator) {
    auto* field = new kv::lineedit;
    use_c_locale(validator);
    // QLineEdit does not take ownership of its validator, so parenting the validator to the field
    // deletes it together with the field.
    validator->setParent(field);
    field->setValidator(validator);
    return field;
}

kv::lineedit* size_field() {
    // Accepts 1 to 50000 with up to two decimals: 1500 or 33.33, but not 33.333.
    return number_field(new QDoubleValidator(1.0, 50000.0, 2));
}

// Places the widget in a new cell of l set up with the keys, and returns it.
template <typename Widget, typename... Keys>
Widget* place(kv::qt::layout* l, Widget* widget, Keys&&... keys) {
    // Keys are expressions such as row_height = 30 and are handed to the cell before it joins the
    // layout. Returning the widget with its own type lets callers keep, for example, a kv::radio*
    // in a member.
    cell c(widget);
    c.set(std::forward<Keys>(keys)...);
    l->add(c);
    return widget;
}

// A layout whose lines end only at cells marked new_line.
kv::qt::layout* free_lines() {
    return new kv::qt::layout(0, false);
}

}  // namespace

// Process-wide exit code; process_command_line sets it to 1 when a command-line job had failures.
int MainWindow::exit_status = 0;

MainWindow::MainWindow(QWidget* parent) : kv::main_window(parent) {
    log = kv::application_log::instance();

    // Both Ctrl+Shift+L and Ctrl+Shift+R open the log window. The lambda tests log first, so the
    // shortcuts do nothing when there is no log instance.
    for (const auto keys : {Qt::CTRL + Qt::SHIFT + Qt::Key_L, Qt::CTRL + Qt::SHIFT + Qt::Key_R}) {
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (log) log->open_log_window();
        });
    }

    setFixedSize(510, 400);
    // The font is registered before it is named, so the FreeSans family exists when it becomes the
    // application font.
    QFontDatabase::addApplicationFont(QStringLiteral(":/images/FreeSans.ttf"));
    QApplication::setFont(QFont(QStringLiteral("FreeSans"), 9));
    setStyleSheet(QStringLiteral("color: rgb(198,213,210);QPushButton{outline: none;}"));

    kv::install_info_shortcut(this, {});

    // The backdrop fills the window; the header and the two panels lie on it.
    auto* central = new QWidget(this);
    auto* central_layout = new kv::qt::layout(1, false);
    // The background image follows the language code, e.g. background_de.png for de. frame_style,
    // like row_height below, is a cell key whose assignment yields the key that place forwards.
    QWidget* backdrop =
        place(central_layout, new QWidget,
              frame_style = QStringLiteral("background-image: url(:/images/background_%1.png);")
                                .arg(kv::current_language(QStringLiteral("lang"))));

    // Two columns: the header spans both, 120 high with 70 below it. The save panel takes a
    // 230-wide first column and the settings panel the second.
    auto* panels = new kv::qt::layout(2, false);
    build_header(place(panels, new QWidget, row_height = 120, margin_bottom = 70, column_span = 2));
    place(panels, build_save_panel(), column_width = 230, margin = {20, 0, 0, 20});
    place(panels, build_settings_panel(), margin = {20, 0, 0, 20});
    backdrop->setLayout(panels);

    // Filled only after the builders have run, since they create these widgets; all four start
    // hidden.
    job_visibility.first = {count_label, cancel_button, progress_bar, time_label};
    for (QWidget* w : job_visibility.first) w->hide();
    job_disabling.first = {rb_dir[2],      rb_dir[0],      rb_dir[1],     rb_res[1],     rb_res[0],
                           rb_settings[1], rb_settings[0], save_dir,      quality,       res_x,
                           res_y,          suffix,         quality_fader, cb_folder_auto};
    central->setLayout(central_layout);
    setCentralWidget(central);

    // load_settings needs every widget in place; the settings are written back at once only when
    // check_output_folder returns true.
    load_settings();
    if (check_output_folder()) save_settings();
    setAcceptDrops(true);
    // With file arguments this runs the job, sets exit_status to 1 on failures and closes the
    // window after 1 ms. It runs before the paste and edit connections below exist.
    process_command_line();

    auto* paste = new QShortcut(QKeySequence::Paste, this);
    // ApplicationShortcut makes Paste work in whichever window of the application has focus, not
    // only this one.
    paste->setContext(Qt::ApplicationShortcut);
    connect(paste, &QShortcut::activated, this, &MainWindow::paste_slot);

    // editingFinished is emitted only when the validator accepts the text, so a quality of 101 is
    // never saved. For quality this slot runs after quality_edited_slot, which was connected
    // earlier.
    for (kv::lineedit* field : {quality, res_x, res_y, suffix}) {
        connect(field, &QLineEdit::editingFinished, this, &MainWindow::save_settings_slot);
    }
}

MainWindow::~MainWindow() {
    // The settings are stored once more when the window is destroyed.
    save_settings();
}

void MainWindow::build_header(QWidget* header) {
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(5, 5, 14, 5);
    row->setSpacing(10);
    // The stretch comes first, so the three buttons sit at the right end of the header.
    row->addStretch();
    const struct {
        const char* icon;
        QString tool_tip;
        // A pointer to member lets one loop connect each button to its own slot.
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
    // An empty 40-pixel cell leaves room above the panel title.
    place(l, new QWidget, row_height = 40, new_line);
    place(l, new QLabel(tr("Save")), margin_left = 15, row_height = 30, cell_width = 200,
          kv::qt::style = QStringLiteral("font-size:20px;"), new_line);

    rb_dir[0] = place(l, new kv::radio(tr(" Folder of the original")), row_height = 30,
                      cell_width = 200, new_line);
    rb_dir[1] = place(l, new kv::radio(tr(" Into a subfolder: \"Quorvel\"")), row_height = 30,
                      cell_width = 200, new_line);
    // The third choice has no text: it stands for a custom folder, shown by the open button and
    // the path field beside it, which cannot be typed into.
    rb_dir[2] = new kv::radio;
    rb_dir[2]->setStyleSheet(rb_dir[2]->styleSheet());
    place(l, rb_dir[2], row_height = 30, cell_width = 17);
    l->add_button(
        icon_button(QStringLiteral(":/images/icon_open.png")), [this] { choose_folder_slot(); },
        cell_width = 30, fixed_size = {23, 22});
    save_dir = place(l, new kv::lineedit, cell_width = 155, fixed_height = 23, new_line);
    save_dir->setReadOnly(true);

    // Narrow side padding: the German text needs the room.
    kv::button_dark::use_default_padding = false;
    auto* open_folder = new kv::button_dark(tr("Open folder"));
    // use_default_padding is static, so it is switched off only for this one construction; buttons
    // made later get the default padding again.
    kv::button_dark::use_default_padding = true;
    open_folder->set_padding(4);
    open_folder->setToolTip(tr("Opens the folder in which the resized images where saved."));
    l->add_button(
        open_folder, [this] { open_folder_slot(); }, row_height = 35, cell_width = 110,
        margin_left = 18, margin_top = 10, new_line);

    cb_folder_auto = new kv::checkbox(tr("Open folder after resize"));
    cb_folder_auto->set_style(4, QColor(0, 0, 0, 0), QString(), QString(), QColor(198, 213, 210));
    cb_folder_auto->setChecked(false);
    cb_folder_auto->setToolTip(
        tr("Automatically open the folder in which the resized images were saved when done."));
    place(l, cb_folder_auto, row_height = 30, cell_width = 200, new_line);

    // The group makes the three destination buttons exclusive. clicked, unlike toggled, fires only
    // on user action or click(), so checking them from code stores nothing.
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

    // The first row holds the job's progress: count, bar, time and Cancel, all hidden by the
    // constructor.
    count_label = place(l, new QLabel, cell_width = 40, row_height = 20);
    count_label->setAlignment(right);
    progress_bar = new QProgressBar;
    // With maximum and value both 1, the idle bar is drawn full.
    progress_bar->setMaximum(1);
    progress_bar->setValue(1);
    kv::qt::style_progress_bar(progress_bar);
    place(l, progress_bar, cell_width = 215, fixed_width = 200, margin_bottom = 0, margin_left = 5,
          new_line);
    time_label = place(l, new QLabel, cell_width = 170, margin_right = 10, row_height = 20);
    time_label->setAlignment(right);
    cancel_button = l->add_button(
        new kv::button(tr("Cancel")), [this] { cancel_slot(); }, cell_width = 70, new_line);

    place(l, new QLabel(tr("Settings")), margin_left = 15, cell_width = 200, row_height = 30,
          kv::qt::style = QStringLiteral("font-size: 20px;"), new_line);
    // The default preset and the custom X/Y size form one exclusive pair; px and % form a separate
    // pair.
    rb_settings[0] = place(l, new kv::radio(tr(" Default* (1500px, Q=60, Suffix=<size>)")),
                           row_height = 30, cell_width = 250, new_line);
    rb_settings[1] =
        place(l, new kv::radio(QStringLiteral(" X:")), row_height = 30, cell_width = 34);
    res_x = place(l, size_field(), cell_width = 50, fixed_height = 23);
    unit_label = place(l, new QLabel(QStringLiteral("Y:")), margin_left = 4, cell_width = 20);
    res_y = place(l, size_field(), cell_width = 50, fixed_height = 23);
    rb_res[0] = place(l, new kv::radio(tr("px")), margin_left = 5, cell_width = 40);
    rb_res[1] = place(l, new kv::radio(tr("%")), cell_width = 50, new_line);
    const QString size_tip =
        tr("Sets a custom output size.\nIn percentage mode the image will be scaled to the "
           "requested percentage.\nWhen in pixel mode the image will be fitted into the given "
           "size while preserving the aspect ratio.");
    // One tooltip covers the custom-size radio, both fields, the Y label and both unit buttons.
    for (QWidget* w : std::initializer_list<QWidget*>{rb_settings[1], res_x, unit_label, res_y,
                                                      rb_res[0], rb_res[1]}) {
        w->setToolTip(size_tip);
    }

    place(l, new QLabel(tr("JPEG Quality:")), margin_left = 15, cell_width = 90);
    quality_fader =
        new kv::fader_small(1, 100, 90, false, QStringLiteral(":/gui/fader/fader_small.png"),
                            QStringLiteral(":/gui/fader/fader_small_disabled.png"));
    quality_fader->setFixedSize(81, 12);
    quality_fader->setStyleSheet(
        QStringLiteral("QSlider{border: none;} QToolTip{border:1px solid "
                       "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}"));
    // The fader reports changes through a callback member rather than a Qt signal.
    quality_fader->on_value_changed = [this](float value) { quality_fader_moved(value); };
    place(l, quality_fader, row_height = 30, fit_widget, margin_top = 8);
    // The text field beside the fader takes whole numbers from 1 to 100 in C-locale form.
    quality = place(l, number_field(new QIntValidator(1, 100)), cell_width = 50, fixed_height = 23,
                    new_line);
    connect(quality, &QLineEdit::editingFinished, this, &MainWindow::quality_edited_slot);

    const QString suffix_tip =
        tr("The suffix entered here will be added to the name of the scaled images.\nYou can "
           "find further information on the suffix options on the help page.");
    place(l, new QLabel(tr("Suffix:")), row_height = 30, margin_left = 15, cell_width = 50)
        ->setToolTip(suffix_tip);
    suffix = place(l, new kv::lineedit, cell_width = 171, fixed_height = 23, new_line);
    suffix->setToolTip(suffix_tip);

    auto* note = new QLabel(
        tr("<i>*You can send 20 pictures in one E-Mail\nwithout hesitation when you resize "
           "them\nwith the default settings.</i>"));
    note->setAlignment(Qt::AlignTop);
    note->setWordWrap(true);
    place(l, note, row_height = 90, margin_top = 10, margin_left = 15, cell_width = 240);

    // Two separate groups, so choosing a preset does not uncheck a unit, and choosing a unit does
    // not uncheck a preset.
    auto* presets = new QButtonGroup(this);
    presets->addButton(rb_settings[0]);
    presets->addButton(rb_settings[1]);
    auto* modes = new QButtonGroup(this);
    modes->addButton(rb_res[0]);
    modes->addButton(rb_res[1]);
    for (kv::radio* r : {rb_settings[0], rb_settings[1], rb_res[0], rb_res[1]}) {
        connect(r, &QAbstractButton::clicked, this, &MainWindow::save_settings_slot);
    }
    // toggled fires both on checking and on unchecking, and also when the state is set from code.
    // A switch from px to % therefore calls pixel_mode_slot with false and percent_mode_slot with
    // true, once each.
    connect(rb_res[0], &QAbstractButton::toggled, this, &MainWindow::pixel_mode_slot);
    connect(rb_res[1], &QAbstractButton::toggled, this, &MainWindow::percent_mode_slot);
    panel->setLayout(l);
    return panel;
}
