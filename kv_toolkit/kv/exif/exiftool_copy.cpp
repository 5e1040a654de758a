#include "kv/exif/exif_pending.h"
#include "kv/exif/exiftool.h"
#include "kv/exif/exiftool_commands.h"

namespace kv {

namespace detail {

QString copy_command(const QString& from, const QString& to, const exif_tag_map& held,
                     const exif_tag_map& tags) {
    QString text =
        QStringLiteral("\n%1\n-overwrite_original_in_place\n-m\n-tagsFromFile\n%2\n").arg(to, from);
    // A PNG's text chunks have no group of their own elsewhere: they go where their names go.
    // Its image size is not the output's.
    text += QLatin1String("-PNG:all>all\n--PNG:ImageWidth\n--PNG:ImageHeight\n");
    // The tool would put its own name into the XMP it writes, and leaves file dates alone.
    text += QLatin1String("-all:all#\n-XMP-x:XMPToolkit\n-FileModifyDate\n");
    for (const auto& held_tag : held) {
        const QString& name = held_tag.first;
        // An empty name would make "--", which ends the tool's options.
        if (!name.isEmpty() && !tags.count(name) && !tags.count(name + QLatin1Char('#')))
            text += QStringLiteral("--%1\n").arg(name);
    }
    for (const auto& [name, value] : tags) {
        if (is_binary_placeholder(value)) continue;
        const auto same = held.find(name);
        if (same != held.end() && same->second == value) continue;
        text += QStringLiteral("-%1=%2\n").arg(name, value);
    }
    return text;
}

}  // namespace detail

namespace {

using detail::write_outcome;

// The source's tags as a read names them, to tell what the caller kept and changed. Names that
// come from the file are left out of the copy by name, so they are checked too.
bool usable_read(const exif_tag_map& held, const QString& source, const char* caller) {
    if (held.empty()) {  // every file that the tool can read has a name
        qWarning("%s: Can't read the tags of '%s'.", caller, source.toUtf8().constData());
        return false;
    }
    for (const auto& held_tag : held)
        if (!detail::safe_argument(held_tag.first, "tag name", caller)) return false;
    return true;
}

}  // namespace

bool exiftool::copy_tags(const QString& source, const QString& target, const exif_tag_map& tags) {
    const char* const caller = Q_FUNC_INFO;
    const detail::tool_path from(source, caller);
    const detail::tool_path to(target, caller);
    if (!from.ok() || !to.ok() || !detail::safe_tags(tags, caller)) return false;
    return detail::write_with_retry(to, caller, [&] {
        bool tool_ended = false;
        const std::optional<QByteArray> answer =
            detail::run_command(from.argument() + QLatin1Char('\n'), &tool_ended);
        if (!answer) return tool_ended ? write_outcome::tool_ended : write_outcome::failed;
        const exif_tag_map held = detail::parse_tags(*answer);
        if (!usable_read(held, source, caller)) return write_outcome::failed;
        return detail::run_write(detail::copy_command(from.argument(), to.argument(), held, tags),
                                 target, caller);
    });
}

std::unique_ptr<exif_write> exiftool::start_copy_tags(const QString& source, const QString& target,
                                                      const exif_tag_map& tags,
                                                      const exif_tag_map& held) {
    const char* const caller = Q_FUNC_INFO;
    detail::tool_path from(source, caller);
    detail::tool_path to(target, caller);
    const bool refused = !from.ok() || !to.ok() || !detail::safe_tags(tags, caller) ||
                         !usable_read(held, source, caller);
    const QString command =
        refused ? QString() : detail::copy_command(from.argument(), to.argument(), held, tags);
    return std::make_unique<exif_write>(target, std::move(to), std::move(from), caller, command,
                                        refused);
}

}  // namespace kv
