#include "startup.h"

#include <QDialog>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>

#include "application.h"
#include "application_log.h"
#include "kv/decoder/isolated_decode.h"
#include "kv/exif/exiftool.h"
#include "kv/image/memory_reuse.h"
#include "language.h"
#include "main_window.h"
#include "message_handler.h"
#include "proxy_style.h"
#include "stop_signals.h"

namespace kv {

std::array<QTranslator*, 3> install_translators(const QString& lang) {
    const QString catalogues[3][2] = {
        {QStringLiteral("qt_") + lang, QLibraryInfo::location(QLibraryInfo::TranslationsPath)},
        {QStringLiteral(":/translations/") + lang, QString()},
        {QStringLiteral(":/translations/toolkit_") + lang, QString()},
    };
    std::array<QTranslator*, 3> translators{};
    for (int i = 0; i < 3; ++i) {
        translators[i] = new QTranslator;
        translators[i]->load(catalogues[i][0], catalogues[i][1]);
        QCoreApplication::installTranslator(translators[i]);
    }
    return translators;
}

}  // namespace kv

namespace {

// Linux: the window's platform is X11 (Qt's xcb). Unless the user chose a platform, Qt falls
// back to its offscreen platform where no display can be opened.
bool platform_chosen(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return false;
}

// Qt's lines about its failed attempt at the display; the program says it in its own line, or
// runs the files given without one. Qt's notice of a session without a runtime folder (a root
// console's) is passed over there too.
void display_probe_handler(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    const QLatin1String category(context.category ? context.category : "");
    if (msg.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    if (category == QLatin1String("qt.qpa.xcb") &&
        msg.startsWith(QLatin1String("could not connect to display")))
        return;
    if (category == QLatin1String("qt.qpa.plugin") &&
        msg.startsWith(QLatin1String("Could not load the Qt platform plugin \"xcb\"")))
        return;
    kv::message_handler(type, context, msg);
}

}  // namespace

void close_for_stop_signal() {
    // Closed inside a dialog's loop, the window would go with the dialog still running; the
    // dialog ends first and the window closes from the loop outside it.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        QTimer::singleShot(0, qApp, &close_for_stop_signal);
        return;
    }
    // Also during the command-line job, which runs from the window's constructor.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MainWindow*>(widget)) {
            window->stop_on_signal();
            return;
        }
    }
    QCoreApplication::quit();
}

int qMain(int argc, char** argv) {
    // A write beyond the file-size limit fails that file (EFBIG) instead of ending the program.
    // The metadata tool inherits it and says so too; the decoder gets its signals as by default.
    ::signal(SIGXFSZ, SIG_IGN);
    qSetMessagePattern(
        QStringLiteral("%{time hh:mm:ss.zzz} %{if-category}%{category}: %{endif}%{message}"));
    kv::install_message_handler(true, false);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("korvane.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvel v2"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.1.0"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));
    // Linux: file managers' "Open with" starts the program through quorvel.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvel"));
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    // The batch job's freed bitmaps are reused by the next image; set before any image exists.
    kv::keep_freed_image_memory();

    const bool display_probed = !platform_chosen(argc, argv);
    if (display_probed) {
        qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
        qInstallMessageHandler(&display_probe_handler);
    }
    kv::application<MainWindow> app(argc, argv);
    if (display_probed) {
        kv::install_message_handler(true, false);
        // The programs the window starts choose their platform on their own.
        qunsetenv("QT_QPA_PLATFORM");
        // Files on the command line are resized without a window; the window needs a display.
        if (QGuiApplication::platformName() == QLatin1String("offscreen") &&
            QCoreApplication::arguments().size() < 2) {
            std::cerr << "Quorvel's window needs a display. Without one, give it the images or "
                         "folders to resize on the command line.\n"
                      << std::flush;
            return 1;
        }
    }
    kv::watch_stop_signals(&app, &close_for_stop_signal);
    auto* style = new kv::proxy_style;
    style->tooltip_delay = 2000;
    QApplication::setStyle(style);
    kv::install_translators(kv::current_language(QStringLiteral("lang")));
    kv::application_log::init(&app);
    // The metadata tool starts and compiles its writer while the window is built; so do the
    // decoder processes load their libraries where files on the command line will want them.
    kv::exiftool::warm_up();
    if (QCoreApplication::arguments().size() > 1) kv::decoder::start_decoders_ahead();

    const std::function<MainWindow*()> make_main_window = [&app] {
        app.main_window = new MainWindow(nullptr);
        return app.main_window.data();
    };
    MainWindow* window = make_main_window();
    QGuiApplication::setQuitOnLastWindowClosed(true);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    const int result = QApplication::exec();
    // A command-line job with a failed file ends the program with status 1.
    return result != 0 ? result : MainWindow::exit_status;
}
