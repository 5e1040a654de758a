#include <QCoreApplication>
#include <QDebug>

#include "kv/exif/exiftool.h"
#include "kv/exif/exiftool_commands.h"

namespace kv {

using detail::safe_argument;
using detail::tool_path;

exif_tag_map exiftool::read_tags(const QString& path, bool group_names, bool debug_print,
                                 bool* answered) {
    const tool_path argument(path, Q_FUNC_INFO);
    bool got_answer = false;
    exif_tag_map tags = detail::read_file_tags(
        path, argument, group_names ? QStringLiteral("-G1\n") : QString(), &got_answer);
    if (answered) *answered = got_answer;
    if (got_answer && debug_print) qDebug() << path << tags;
    return tags;
}

exif_tag_map exiftool::read_selected_tags(const QString& path, const std::vector<QString>& tags) {
    QString options;
    for (const QString& name : tags) {
        if (!safe_argument(name, "tag name", Q_FUNC_INFO)) return {};
        options += QLatin1Char('-') + name + QLatin1Char('\n');
    }
    const tool_path argument(path, Q_FUNC_INFO);
    return detail::read_file_tags(path, argument, options, nullptr);
}

bool exiftool::write_tags(const QString& path, const exif_tag_map& tags) {
    const char* const caller = Q_FUNC_INFO;
    const tool_path target(path, caller);
    if (!target.ok()) return false;
    QString text =
        QStringLiteral("\n%1\n-overwrite_original_in_place\n-m\n").arg(target.argument());
    for (const auto& [name, value] : tags) {
        if (!safe_argument(name, "tag name", caller) || !safe_argument(value, "value", caller)) {
            return false;
        }
        if (detail::is_binary_placeholder(value)) continue;
        text += QStringLiteral("-%1=%2\n").arg(name, value);
    }
    return detail::write_with_retry(target, caller,
                                    [&] { return detail::run_write(text, path, caller); });
}

void exiftool::add_software_tags(exif_tag_map& tags) {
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
