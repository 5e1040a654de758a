/*
 * Wraps the metadata tool's tag reads and writes. Each blocking call builds an exif_read or
 * exif_write request and waits on its finish(), while each start_ call hands the request back
 * unfinished for the caller to finish later. Every write goes through write_request, which checks
 * the path and the tags first and builds no command when either check fails. The software tags
 * name the application in two tags.
 */
#include <QCoreApplication>
#include <QDebug>

#include "kv/exif/exif_pending.h"
#include "kv/exif/exiftool.h"
#include "kv/exif/exiftool_commands.h"
#include "kv/exif/exiftool_config.h"

namespace kv {

using detail::safe_argument;
using detail::tool_path;

namespace {

// Builds the request even when it is refused, with an empty command and the refused flag set, so
// the caller still gets a request object in every case.
std::unique_ptr<exif_write> write_request(const QString& path, const exif_tag_map& tags,
                                          const char* caller, const QString& reach = {},
                                          const QString& link_place = {}) {
    tool_path target(path, caller, reach, link_place);
    const bool refused = !target.ok() || !detail::safe_tags(tags, caller);
    const QString command = refused ? QString() : detail::write_command(target.argument(), tags);
    return std::make_unique<exif_write>(path, std::move(target), std::nullopt, caller, command,
                                        refused);
}

// With group names the tool gets the single argument line "-G1"; otherwise no extra options are
// sent.
QString read_options(bool group_names) {
    return group_names ? QStringLiteral("-G1\n") : QString();
}

}  // namespace

exif_tag_map exiftool::read_tags(const QString& path, bool group_names, bool debug_print,
                                 bool* answered) {
    bool got_answer = false;
    // answered tells the caller whether the tool answered at all, and the tags are logged only in
    // that case.
    exif_tag_map tags = exif_read(path, read_options(group_names), Q_FUNC_INFO).finish(&got_answer);
    if (answered) *answered = got_answer;
    if (got_answer && debug_print) qDebug() << path << tags;
    return tags;
}

std::unique_ptr<exif_read> exiftool::start_read_tags(const QString& path, bool group_names,
                                                     const QString& reach,
                                                     std::uint64_t text_bytes) {
    // The time limit grows with text_bytes through exiftool_config::request_timeout_ms, while the
    // blocking read_tags passes no limit.
    return std::make_unique<exif_read>(path, read_options(group_names), Q_FUNC_INFO, reach,
                                       exiftool_config::request_timeout_ms(text_bytes));
}

exif_tag_map exiftool::read_selected_tags(const QString& path, const std::vector<QString>& tags) {
    QString options;
    for (const QString& name : tags) {
        // One unsafe name refuses the whole read, and an empty map comes back before the tool is
        // asked.
        if (!safe_argument(name, "tag name", Q_FUNC_INFO)) return {};
        // Each name becomes its own argument line, so Model and Make give "-Model\n-Make\n".
        options += QLatin1Char('-') + name + QLatin1Char('\n');
    }
    return exif_read(path, options, Q_FUNC_INFO).finish();
}

bool exiftool::write_tags(const QString& path, const exif_tag_map& tags) {
    return write_request(path, tags, Q_FUNC_INFO)->finish();
}

std::unique_ptr<exif_write> exiftool::start_write_tags(const QString& path,
                                                       const exif_tag_map& tags,
                                                       const QString& target_reach,
                                                       const QString& target_folder) {
    return write_request(path, tags, Q_FUNC_INFO, target_reach, target_folder);
}

void exiftool::add_software_tags(exif_tag_map& tags) {
    // Both tags get "organization - application", for example "Org - App".
    const QString software = QStringLiteral("%1 - %2").arg(QCoreApplication::organizationName(),
                                                           QCoreApplication::applicationName());
    tags[QStringLiteral("Software")] = software;
    tags[QStringLiteral("CreatorTool")] = software;
}

bool exiftool::write_software_tags(const QString& path) {
    exif_tag_map tags;
    add_software_tags(tags);
    return write_tags(path, tags);
}

}  // namespace kv
