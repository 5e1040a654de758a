#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <sstream>

#include "copy_streambuf.h"

class QLineEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QTimer;
class QWidget;

namespace kv {

// The process-wide copy of standard output and standard error, with its window (one tab per
// page, a filter line that doubles as a small console) and the saved log file.
class application_log : public QObject {
    Q_OBJECT

public:
    struct page {
        QString name;
        QTextEdit* view = nullptr;  // owned by the tab widget
        QString text;               // everything appended so far
        int tab_index = -1;
    };

    struct command {
        std::function<void(const QString&)> function;
        bool hidden = false;
    };

    static application_log* instance();
    // Creates and installs the log once per process; later calls do nothing.
    static void init(QObject* parent);

    explicit application_log(QObject* parent);
    ~application_log() override;

    // Puts the copies on std::cout and std::cerr and registers the console commands; at most
    // once per process.
    void install();

    page& entry(const QString& name);
    QString compose_report();
    static QString network_report();

    // Text copied from the streams and not yet moved into a page.
    std::string pending_capture();

    // The lines of text that contain filter (case-insensitive), each ended by "\n".
    static QString filtered(const QString& text, const QString& filter);

public slots:
    void open_log_window();
    // Writes the log into a file on the desktop; returns its path, or an empty string when it
    // could not be written completely.
    QString save_log();

public:
    Q_INVOKABLE void add_data(QString name, QString data);

    QWidget* window = nullptr;
    QLineEdit* filter_edit = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* clear_button = nullptr;
    QPushButton* network_button = nullptr;
    QTabWidget* tabs = nullptr;
    QTimer* timer = nullptr;
    std::map<QString, page> pages;
    std::map<QString, command> commands;  // keyed by the lower-case name

private:
    void drain_capture();
    void refilter(int tab);
    void run_command();
    void save_slot();
    void clear_slot();
    void network_report_slot();
    void show_new_text(page& p, const QString& added);
    void help_command();

    // Guards the capture and every flush of the two copies.
    std::mutex capture_mutex;
    std::ostringstream capture;
    bool installed = false;
    copy_streambuf<char>* cout_copy = nullptr;
    copy_streambuf<char>* cerr_copy = nullptr;
};

}  // namespace kv
