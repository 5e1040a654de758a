#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "kv/exif/exif_pending.h"
#include "kv/exif/exif_tables.h"
#include "kv/exif/exiftool.h"
#include "kv/exif/exiftool_commands.h"
#include "kv/exif/exiftool_config.h"

namespace kv {

namespace detail {

namespace {

// Blocks that the tool copies byte for byte from a JPEG: rationals, times, private
// namespaces, values the tool cannot parse and the Interoperability IFD stay as the camera or
// editor wrote them. Copied tag by tag, each would be rewritten from its read value, or lost.
// The IPTC digest stays true of the IPTC block as copied. The XMP block leaves out the
// extended XMP of a large packet, which its tags, copied one by one, bring along.
QString jpeg_blocks(const exif_tag_map& held) {
    const bool extended = held.count(QStringLiteral("HasExtendedXMP"));
    return QLatin1String(extended ? "-EXIF\n" : "-EXIF\n-XMP\n") +
           QLatin1String("-IPTC\n-Photoshop:IPTCDigest\n");
}

// An XMP packet given as a file of its own, first: so that the copy from the source, which
// takes only what it reads of the packet tag by tag, writes over it.
QString packet_copy(const QString& to, const given_packet& packet) {
    return write_options(to) +
           (packet.block ? QStringLiteral("-XMP<=%1\n").arg(packet.file)
                         : QStringLiteral("-tagsFromFile\n%1\n-XMP:all#\n").arg(packet.file)) +
           QLatin1String("-execute");
}

bool from_jpeg(const exif_tag_map& held) {
    const auto type = held.find(QStringLiteral("FileType"));
    return type != held.end() && type->second == QLatin1String("JPEG");
}

bool left_out(const exif_tag_map& held, const exif_tag_map& tags, const QString& name) {
    // An empty name would make "--", which ends the tool's options.
    return !name.isEmpty() && held.count(name) && !tags.count(name) &&
           !tags.count(name + QLatin1Char('#'));
}

// The names on the deny list name no writable tag that the blocks could hold; the file
// system's would be applied to the file itself; the thumbnail's go with its directory.
bool removable(const QString& name) {
    static const QStringList kept = {
        QStringLiteral("FileName"),        QStringLiteral("Directory"),
        QStringLiteral("FilePermissions"), QStringLiteral("ThumbnailImage"),
        QStringLiteral("ThumbnailLength"), QStringLiteral("ThumbnailOffset")};
    if (kept.contains(name)) return false;
    const QByteArray utf8 = name.toUtf8();
    return !std::binary_search(exif_tag_deny_list.begin(), exif_tag_deny_list.end(),
                               std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

bool changed(const exif_tag_map& held, const QString& name, const QString& value) {
    if (is_binary_placeholder(value)) return false;
    const auto same = held.find(name);
    return same == held.end() || same->second != value;
}

QString changes(const exif_tag_map& held, const exif_tag_map& tags) {
    QString text;
    for (const auto& [name, value] : tags)
        if (changed(held, name, value)) text += QStringLiteral("-%1=%2\n").arg(name, value);
    return text;
}

// The names never copied that the read of the source does not show (a packet's; a structure,
// whose fields the read shows one by one), each as form makes its argument: "--%1" leaves it out
// of a copy, "-%1=" deletes it.
QString never_copied_unread(const exif_tag_map& held, const exif_tag_map& tags,
                            QLatin1String form) {
    QString text;
    for (const std::string_view never : exif_never_copied_tags) {
        const QString name = QString::fromUtf8(never.data(), int(never.size()));
        if (!held.count(name) && !tags.count(name) && removable(name))
            text += QString(form).arg(name) + QLatin1Char('\n');
    }
    return text;
}

// The names left out of a copy: those of the source's read that tags does not keep, and those
// never copied.
QString left_out_of_copy(const exif_tag_map& held, const exif_tag_map& tags) {
    QString text;
    for (const auto& held_tag : held)
        if (left_out(held, tags, held_tag.first))
            text += QStringLiteral("--%1\n").arg(held_tag.first);
    return text + never_copied_unread(held, tags, QLatin1String("--%1"));
}

// The copy from the source tag by tag, within a command.
QString source_copy(const QString& from, const exif_tag_map& held, const exif_tag_map& tags) {
    QString text = QStringLiteral("-tagsFromFile\n%1\n").arg(from);
    // A PNG's text chunks have no group of their own elsewhere: they go where their names go.
    // Its image size is not the output's.
    text += QLatin1String("-PNG:all>all\n--PNG:ImageWidth\n--PNG:ImageHeight\n");
    // The tool would put its own name into the XMP it writes, and leaves file dates alone.
    text += QLatin1String("-all:all#\n-XMP-x:XMPToolkit\n-FileModifyDate\n");
    // The thumbnail's directory: its thumbnail is the source's, which the output does not keep.
    text += QLatin1String("--IFD1:all\n");
    return text + left_out_of_copy(held, tags);
}

// The copy tag by tag; clear_exif drops the output's EXIF first.
QString tag_copy(const QString& from, const QString& to, const exif_tag_map& held,
                 const exif_tag_map& tags, bool clear_exif) {
    return write_options(to) + QLatin1String(clear_exif ? "-EXIF:all=\n" : "") +
           source_copy(from, held, tags);
}

// The names the copy deletes from the output after what it copies as stored: those of the
// source's read left out, and with a packet given apart (which the read may not have shown)
// those never copied that the read shows nowhere.
QString names_left_out(const exif_tag_map& held, const exif_tag_map& tags, bool packet_given) {
    QString text;
    for (const auto& held_tag : held)
        if (left_out(held, tags, held_tag.first) && removable(held_tag.first))
            text += QStringLiteral("-%1=\n").arg(held_tag.first);
    return packet_given ? text + never_copied_unread(held, tags, QLatin1String("-%1=")) : text;
}

// A packet too large for one segment goes tag by tag, in one command with the rest of the copy:
// the tool reads it once (from the file given, else in the source) and writes the output's XMP
// once. What the copies leave out they do not copy: deleted after them in the same command, a
// field of a structure that the source holds would escape the deletions of every later command
// of the tool's. The tool's own name, which it would put into that XMP, makes way for the
// packet's toolkit (copied with it), or none.
// blocks: those of the source copied as stored (from a JPEG), which a change in the same command
// does not reach.
QString one_command_copy(const QString& from, const QString& to, const exif_tag_map& held,
                         const exif_tag_map& tags, const given_packet& packet,
                         const QString& blocks = QString()) {
    QString text = write_options(to) + QLatin1String("-XMP-x:XMPToolkit=\n");
    if (!packet.file.isEmpty())
        text +=
            QStringLiteral("-tagsFromFile\n%1\n-XMP:all#\n-XMP-x:XMPToolkit\n").arg(packet.file) +
            left_out_of_copy(held, tags);
    return text + source_copy(from, held, tags) + blocks + changes(held, tags);
}

bool listed(const std::vector<std::string_view>& names, std::string_view name) {
    return std::binary_search(names.begin(), names.end(), name);
}

// The group of the blocks copied as stored from a JPEG that holds a tag of the name ("EXIF",
// "IPTC"), or none. The '#' that asks for a value as it is belongs to no name.
QLatin1String block_group(const QString& name, bool* created_elsewhere = nullptr) {
    QByteArray utf8 = name.toUtf8();
    if (utf8.endsWith('#')) utf8.chop(1);
    const std::string_view bare(utf8.constData(), std::size_t(utf8.size()));
    if (created_elsewhere) *created_elsewhere = listed(exif_tags_created_elsewhere, bare);
    if (listed(exif_block_tags, bare)) return QLatin1String("EXIF");
    return listed(iptc_block_tags, bare) ? QLatin1String("IPTC") : QLatin1String();
}

// The names left out that the blocks copied as stored may hold, each in its block's group.
QString block_names_left_out(const exif_tag_map& held, const exif_tag_map& tags) {
    QString text;
    for (const auto& held_tag : held) {
        const QLatin1String group = block_group(held_tag.first);
        if (group.size() && left_out(held, tags, held_tag.first) && removable(held_tag.first))
            text += QStringLiteral("-%1:%2=\n").arg(group, held_tag.first);
    }
    return text;
}

// The caller's values of the blocks' tags, each in its block's group: those that the tool, named
// in no group, creates in another group (created_elsewhere), or the others.
QString block_changes(const exif_tag_map& held, const exif_tag_map& tags, bool created_elsewhere) {
    QString text;
    for (const auto& [name, value] : tags) {
        bool elsewhere = false;
        const QLatin1String group = block_group(name, &elsewhere);
        if (group.size() && elsewhere == created_elsewhere && changed(held, name, value))
            text += QStringLiteral("-%1:%2=%3\n").arg(group, name, value);
    }
    return text;
}

// An IFD0 the tool creates takes its resolution from the JFIF segment the output held before the
// command, and the copy of the source's JFIF comes in the same command as the changes that
// create it: the output's JFIF gets the source's resolution first, as its segment holds it (the
// read shows XMP's resolution in its place where the XMP has one). Where the source has an IFD0
// too, its block is copied as stored, and the copy of its JFIF writes over this.
QString jfif_resolution_first(const QString& to, const std::optional<jfif_density>& jfif) {
    if (!jfif) return QString();
    return write_options(to) + QStringLiteral(
                                   "-JFIF:ResolutionUnit#=%1\n-JFIF:XResolution#=%2\n"
                                   "-JFIF:YResolution#=%3\n-execute")
                                   .arg(jfif->unit)
                                   .arg(jfif->x)
                                   .arg(jfif->y);
}

// A JPEG whose XMP goes on in extended XMP, which the tool copies tag by tag: one command reads
// the source once and writes the output's XMP once, with the blocks as stored and the job's
// changes, as one_command_copy does a PNG's large packet. The blocks copied as stored win over
// the changes of their tags in that command: they get them after it, on the output alone, each
// name in its block's group (the stale thumbnail's directory, the names left out, the caller's
// values). Named in no group, a name of an XMP tag too (Orientation) would make the tool read
// and rewrite the output's whole XMP again; named in a group that has no tag of it, the tool
// would say so in a line of its own. A tag that the tool would create in XMP alone is only
// changed where the block holds it (written existing only).
QString extended_xmp_copy(const QString& from, const QString& to, const exif_tag_map& held,
                          const exif_tag_map& tags, const std::optional<jfif_density>& jfif) {
    const QString on_output = QLatin1String("-execute") + write_options(to) + QLatin1String("-P\n");
    const QString text = jfif_resolution_first(to, jfif) +
                         one_command_copy(from, to, held, tags, {}, jpeg_blocks(held)) + on_output +
                         QLatin1String("-IFD1:all=\n") + block_names_left_out(held, tags) +
                         block_changes(held, tags, false);
    const QString existing_only = block_changes(held, tags, true);
    return existing_only.isEmpty() ? text
                                   : text + on_output + QLatin1String("-wm\nw\n") + existing_only;
}

}  // namespace

QString copy_command(const QString& from, const QString& to, const exif_tag_map& held,
                     const exif_tag_map& tags, const given_packet& packet,
                     const std::optional<jfif_density>& jfif) {
    const bool jpeg = from_jpeg(held);
    if (jpeg && held.count(QStringLiteral("HasExtendedXMP")))
        return extended_xmp_copy(from, to, held, tags, jfif);
    if (!jpeg && packet.tag_by_tag) return one_command_copy(from, to, held, tags, packet);
    if (!jpeg && packet.file.isEmpty())
        return tag_copy(from, to, held, tags, false) + changes(held, tags);

    // The blocks as stored; then, in a second command on the output alone, what the job
    // changes: the stale thumbnail's directory goes, so do the names left out, the caller's
    // values are written, the file keeps the source's date.
    QString text = jpeg ? tag_copy(from, to, held, tags, false) + jpeg_blocks(held)
                        : packet_copy(to, packet) + tag_copy(from, to, held, tags, false);
    const QString on_output = QLatin1String("-execute") + write_options(to) + QLatin1String("-P\n");
    text += on_output + QLatin1String("-IFD1:all=\n") + names_left_out(held, tags, !jpeg) +
            changes(held, tags);
    // Only where that rewrote the XMP, which the tool then signs with its own name, the XMP
    // gets back the source's toolkit, or none. Set always, the toolkit would rewrite every XMP,
    // which keeps no value of white space only, nor a packet of nothing else.
    text += on_output + QLatin1String("-if\n$XMP:XMPToolkit =~ /^Image::ExifTool \\d/\n");
    text += QLatin1String("-XMP-x:XMPToolkit=\n");
    // A copy from a source without one would only say that it found nothing to copy. A packet
    // the tool did not read in the source keeps its own.
    const QString toolkit_from = held.count(QStringLiteral("XMPToolkit")) ? from
                                 : packet.toolkit                         ? packet.file
                                                                          : QString();
    if (toolkit_from.isEmpty()) return text;
    return text + QStringLiteral("-tagsFromFile\n%1\n-XMP-x:XMPToolkit\n").arg(toolkit_from);
}

QString copy_fallback_command(const QString& from, const QString& to, const exif_tag_map& held,
                              const exif_tag_map& tags) {
    if (!from_jpeg(held)) return {};
    return tag_copy(from, to, held, tags, true) + changes(held, tags);
}

}  // namespace detail

namespace {

using detail::write_outcome;

// The most bytes of an XMP packet that one JPEG APP1 segment holds after its signature.
constexpr int max_xmp_block = 65533 - 29;

bool tag_by_tag(const source_text& text) {
    return text.xmp.size() > max_xmp_block;
}

// The source's XMP packet as a file the tool is given, or none: none given, one copied tag by tag
// that the tool reads in the source itself, or none could be made (the copy goes on without it).
std::unique_ptr<detail::tool_file> packet_file(const source_text& text, const char* caller) {
    if (text.xmp.isEmpty() || (tag_by_tag(text) && text.xmp_read_in_source)) return nullptr;
    auto file = std::make_unique<detail::tool_file>(text.xmp, QStringLiteral("packet.xmp"), caller);
    return file->ok() ? std::move(file) : nullptr;
}

detail::given_packet packet_given(const std::unique_ptr<detail::tool_file>& packet,
                                  const source_text& text) {
    detail::given_packet given;
    given.tag_by_tag = tag_by_tag(text) && (packet || text.xmp_read_in_source);
    if (!packet) return given;
    given.file = packet->argument();
    given.block = !tag_by_tag(text);
    given.toolkit = text.xmp.contains("xmptk");
    return given;
}

// The source's tags as a read names them, to tell what the caller kept and changed. Names that
// come from the file are left out of the copy by name, so they are checked too.
bool usable_read(const exif_tag_map& held, const QString& source, const char* caller) {
    if (held.empty()) {  // every file that the tool can read has a name
        qWarning("%s: Can't read the tags of '%s'.", caller, detail::shown(source).constData());
        return false;
    }
    for (const auto& held_tag : held)
        if (!detail::safe_argument(held_tag.first, "tag name", caller)) return false;
    return true;
}

// The tool knows no type of the source (TGA, DDS, SGI, ...): it reads no tag of it, and what it
// says of the source at the copy ("Unknown file type") tells of nothing lost.
bool type_unknown_to_tool(const exif_tag_map& held) {
    const auto error = held.find(QStringLiteral("Error"));
    return error != held.end() && error->second == QLatin1String("Unknown file type");
}

// The read found the source's type and read it without an error.
bool read_whole(const exif_tag_map& held) {
    return !held.count(QStringLiteral("Error"));
}

// What the read said of the source: the tool says it again of the same bytes at the copy.
QStringList said_at_read(const exif_tag_map& held) {
    QStringList said;
    for (const char* name : {"Warning", "Error"}) {
        const auto found = held.find(QString::fromLatin1(name));
        if (found != held.end()) said << found->second;
    }
    return said;
}

}  // namespace

bool exiftool::copy_tags(const QString& source, const QString& target, const exif_tag_map& tags,
                         const source_text& text) {
    const char* const caller = Q_FUNC_INFO;
    const detail::tool_path from(source, caller);
    const detail::tool_path to(target, caller);
    if (!from.ok() || !to.ok() || !detail::safe_tags(tags, caller)) return false;
    const std::unique_ptr<detail::tool_file> packet = packet_file(text, caller);
    const int answer_ms = exiftool_config::request_timeout_ms(text.text_bytes);
    detail::write_files files{to.argument(), from.argument()};
    QString fallback;  // of the source as last read
    QString cause;
    const bool written = detail::write_with_retry(to, caller, [&] {
        bool tool_ended = false;
        const std::optional<QByteArray> answer = detail::run_command(
            detail::read_command(from, QString()), &tool_ended, answer_ms, &cause);
        if (!answer) return tool_ended ? write_outcome::tool_ended : write_outcome::failed;
        const exif_tag_map held = detail::parse_tags(*answer);
        if (!usable_read(held, source, caller)) return write_outcome::failed;
        if (type_unknown_to_tool(held)) files.source.clear();
        files.source_read_whole = read_whole(held);
        files.source_said = said_at_read(held);
        fallback = detail::copy_fallback_command(from.argument(), to.argument(), held, tags);
        return detail::run_write(detail::copy_command(from.argument(), to.argument(), held, tags,
                                                      packet_given(packet, text), text.jfif),
                                 target, caller, files, fallback.isEmpty(), &cause, answer_ms);
    });
    if (written || detail::no_command_mends(cause)) return written;
    return !fallback.isEmpty() && detail::write_with_retry(to, caller, [&] {
        return detail::run_write(fallback, target, caller, files, true, nullptr, answer_ms);
    });
}

std::unique_ptr<exif_write> exiftool::start_copy_tags(
    const QString& source, const QString& target, const exif_tag_map& tags,
    const exif_tag_map& held, const QString& reach, const QString& target_reach,
    const QString& target_folder, const source_text& text) {
    const char* const caller = Q_FUNC_INFO;
    detail::tool_path from(source, caller, reach);
    detail::tool_path to(target, caller, target_reach, target_folder);
    const bool refused = !from.ok() || !to.ok() || !detail::safe_tags(tags, caller) ||
                         !usable_read(held, source, caller);
    std::unique_ptr<detail::tool_file> packet = refused ? nullptr : packet_file(text, caller);
    const QString command = refused
                                ? QString()
                                : detail::copy_command(from.argument(), to.argument(), held, tags,
                                                       packet_given(packet, text), text.jfif);
    const QString fallback =
        refused ? QString()
                : detail::copy_fallback_command(from.argument(), to.argument(), held, tags);
    return std::make_unique<exif_write>(target, std::move(to), std::move(from), caller, command,
                                        refused, fallback, !type_unknown_to_tool(held),
                                        read_whole(held), said_at_read(held), std::move(packet),
                                        exiftool_config::request_timeout_ms(text.text_bytes));
}

}  // namespace kv
