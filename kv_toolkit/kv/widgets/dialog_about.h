#pragma once

#include <QDialog>
#include <QSize>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class QVBoxLayout;

namespace kv {

// Process-wide table that lets a program replace a toolkit resource path by name
// (e.g. "image_logo"). Lock the mutex for every access.
struct resource_override_table {
    std::mutex mutex;
    std::map<std::string, std::string> paths;
};
resource_override_table& resource_overrides();

// Modal about box: header band with the logo, version, the maker's web page, a link that
// opens the library-notice box and the notice line.
class dialog_about : public QDialog {
    Q_OBJECT
public:
    // The logo (path ":/images/logo.png" unless "image_logo" is overridden) is read by the first
    // box and kept; it is scaled to header_height - logo_margin pixels high.
    dialog_about(QWidget* parent, bool, const QString& header_style, int header_height,
                 int logo_margin);
    ~dialog_about() override;

    // Size of the logo label for an image of the given size in a band of the given height.
    static QSize logo_size(const QSize& image, int band_height);

    // The library link opens the notice box with the metadata tool's and the image libraries'
    // entries as the flags say.
    void default_3rdparty_libs(bool exiftool, bool image_libraries);

    // Centres the box on the parent when it fits on the screen, then runs it application-modal.
    int exec_centered(QWidget* parent);

    std::function<void(QWidget*)> on_3rdparty_libs;

private:
    QVBoxLayout* main_layout = nullptr;
};

}  // namespace kv
