/*
 * Keeps one log object per process. init creates it once, and install hands std::cout and
 * std::cerr copies that share one string stream, capture, guarded by capture_mutex. A 100 ms timer
 * moves captured text into the application's own page, but only while the window is visible, so
 * text piles up in capture until then. Each page holds its full text and a read-only view in a
 * tab. Typing in the filter line redraws the current view with matching lines; pressing Enter
 * instead runs the command whose name is the longest prefix of the input.
 */
#include "application_log.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <iostream>

namespace kv {

namespace {

// A function-local static, so instance() returns null until init has run.
application_log*& instance_pointer() {
    static application_log* log = nullptr;
    return log;
}

// Set by the first install of the process and never cleared.
bool streams_teed = false;

// The view never interprets the log as markup: file names may look like HTML.
void append_plain(QTextEdit* view, const QString& text) {
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    // Only a non-empty document gets a new block first, so the view never starts with an empty
    // line and each appended piece starts its own paragraph.
    if (!view->document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(text);
}

// The length of text's longest prefix that does not end inside a UTF-8 character.
size_t whole_characters(const std::string& text) {
    const size_t size = text.size();
    // Steps back over at most four trailing bytes to the lead byte. For "ab" followed by 0xc3,
    // back 1 finds a 2-byte lead, 2 > 1, and the result is size - 1, so 0xc3 waits. For a 0xe2
    // lead followed by two continuation bytes, back 3 finds length 3, which is not more than 3, so
    // the whole text is kept.
    for (size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xc0) == 0x80) continue;  // a continuation byte
        const size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    // Four continuation bytes in a row, or empty text, keep the whole size.
    return size;
}

void scroll_to_end(QTextEdit* view) {
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

}  // namespace

application_log* application_log::instance() {
    return instance_pointer();
}

void application_log::init(QObject* parent) {
    if (instance_pointer()) return;
    instance_pointer() = new application_log(parent);
    instance_pointer()->install();
}

application_log::application_log(QObject* parent) : QObject(parent) {
    // The timer runs from construction, even before install; drain_capture does nothing while the
    // window is hidden.
    timer = new QTimer(this);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, &application_log::drain_capture);
    timer->start();

    auto* grid = new QGridLayout;
    window = new QWidget;
    window->resize(800, 300);
    window->setWindowTitle(tr("Application Log"));
    // The window has no parent, and closing it does not count as the last window closing, so the
    // application keeps running.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setLayout(grid);

    filter_edit = new QLineEdit(window);
    filter_edit->setPlaceholderText(QStringLiteral("Filter..."));
    filter_edit->setClearButtonEnabled(true);
    grid->addWidget(filter_edit, 0, 0);

    save_button = new QPushButton(tr("Save to disk"), window);
    save_button->setIcon(QIcon::fromTheme(QStringLiteral("document-save")));
    grid->addWidget(save_button, 0, 2);

    clear_button = new QPushButton(tr("Clear log"), window);
    clear_button->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
    grid->addWidget(clear_button, 0, 3);

    network_button = new QPushButton(tr("Network report"), window);
    grid->addWidget(network_button, 0, 4);

    tabs = new QTabWidget(window);
    tabs->setTabBarAutoHide(true);
    grid->addWidget(tabs, 1, 0, 1, 5);

    // A filter change redraws the current tab, and a tab change redraws the newly shown one, so a
    // view always reflects the filter of its last redraw.
    connect(filter_edit, &QLineEdit::textChanged, this, [this] { refilter(tabs->currentIndex()); });
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) { refilter(index); });
    connect(filter_edit, &QLineEdit::returnPressed, this, [this] { run_command(); });
    connect(save_button, &QPushButton::clicked, this, [this] { save_slot(); });
    connect(clear_button, &QPushButton::clicked, this, [this] { clear_slot(); });
    connect(network_button, &QPushButton::clicked, this, [this] { network_report_slot(); });

    // The application's own page is made first, so it takes the first tab.
    entry(QCoreApplication::applicationName());
}

application_log::~application_log() {
    // Only an object that installed holds the two copies.
    if (installed) {
        delete cout_copy;
        delete cerr_copy;
        window->close();
        timer->stop();
    }
    // The window has no QObject parent, so it is freed here, deferred to the event loop.
    window->deleteLater();
}

void application_log::install() {
    // streams_teed stays set, so no later object, even one made after this one is gone, puts
    // copies on the streams a second time.
    if (installed || streams_teed) return;
    installed = true;
    streams_teed = true;
    // Both copies get the same capture and mutex, so standard output and standard error text end
    // up interleaved in the one page.
    cout_copy = new copy_streambuf<char>(std::cout, capture, capture_mutex);
    cerr_copy = new copy_streambuf<char>(std::cerr, capture, capture_mutex);
    // The key is lower case because run_command matches it against the lowered input.
    commands[QStringLiteral("help")] = command{[this](const QString&) { help_command(); }, false};
}

std::string application_log::pending_capture() {
    std::lock_guard<std::mutex> lock(capture_mutex);
    // Returns a copy and leaves the capture as it is.
    return capture.str();
}

QString application_log::filtered(const QString& text, const QString& filter) {
    QString result;
    // Blank lines are dropped, and each kept line gets a "\n". With text "Load ok\nSave FAILED\n"
    // and filter "fail", the result is "Save FAILED\n".
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.contains(filter, Qt::CaseInsensitive)) result += line + QLatin1Char('\n');
    }
    return result;
}

void application_log::open_log_window() {
    if (window->isVisible()) {
        window->activateWindow();
    } else {
        window->show();
    }
}

void application_log::add_data(QString name, QString data) {
    page& p = entry(name);
    p.text += data;
    show_new_text(p, data);
}

void application_log::show_new_text(page& p, const QString& added) {
    // With a filter active, the whole view is rebuilt from the page's text, so a line that arrived
    // in several chunks is matched whole.
    if (!filter_edit->text().isEmpty()) {
        p.view->setPlainText(filtered(p.text, filter_edit->text()));
    } else {
        append_plain(p.view, added);
    }
    // A view that has focus keeps its scroll position, so a reader or selection is not pulled
    // away.
    if (!p.view->hasFocus()) scroll_to_end(p.view);
}

void application_log::drain_capture() {
    if (!window->isVisible()) return;
    std::string taken;
    {
        std::lock_guard<std::mutex> lock(capture_mutex);
        taken = capture.str();
        // A chunk can end inside a character: its first bytes wait for the rest.
        const size_t whole = whole_characters(taken);
        // str() resets the put position to the start, so seekp moves it past the kept tail;
        // otherwise the next writes would overwrite those bytes.
        capture.str(taken.substr(whole));
        capture.seekp(0, std::ios_base::end);
        taken.resize(whole);
    }
    if (taken.empty()) return;
    const QString text = QString::fromStdString(taken);
    // Captured text always goes to the page named after the application.
    page& p = entry(QCoreApplication::applicationName());
    p.text += text;
    show_new_text(p, text);
}

void application_log::refilter(int tab) {
    if (tab < 0) return;
    // The tab text is the page name given to addTab in entry, so this finds the shown page.
    page& p = entry(tabs->tabText(tab));
    const QString filter = filter_edit->text();
    p.view->setPlainText(filter.isEmpty() ? p.text : filtered(p.text, filter));
    scroll_to_end(p.view);
}

// Pages are keyed by name; the first use of a name makes its view and tab, and later uses return
// the same page.
application_log::page& application_log::entry(const QString& name) {
    auto found = pages.find(name);
    if (found != pages.end()) return found->second;
    page& p = pages[name];
    p.name = name;
    p.view = new QTextEdit(window);
    p.view->setReadOnly(true);
    p.view->setAcceptRichText(false);
    p.tab_index = tabs->addTab(p.view, name);
    return p;
}

void application_log::run_command() {
    if (tabs->currentIndex() < 0) return;
    const QString input = filter_edit->text();
    const QString lowered = input.toLower();
    const command* best = nullptr;
    int best_length = -1;
    // The longest matching name wins. With "help" and "helpme" both registered, "helpme x" runs
    // helpme with " x". The argument keeps its case and leading space.
    for (const auto& [name, cmd] : commands) {
        if (lowered.startsWith(name) && name.size() > best_length) {
            best = &cmd;
            best_length = name.size();
        }
    }
    // Input that names no command stays in the filter line, where it also acts as a filter.
    if (!best) return;
    best->function(input.mid(best_length));
    // Clearing fires textChanged, which redraws the current tab without a filter.
    filter_edit->clear();
}

void application_log::help_command() {
    // The listing goes through std::cout, so it reaches the page through the stream copy on the
    // next timer tick.
    std::cout << "List of commands:" << std::endl;
    for (const auto& [name, cmd] : commands) {
        if (!cmd.hidden) std::cout << "    " << name.toStdString() << std::endl;
    }
}

}  // namespace kv
