#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QThread;

// Tag name to value text, as the metadata tool prints and takes them.
using exif_tag_map = std::map<QString, QString>;

namespace kv {

class exif_read;
class exif_response;
class exif_write;
class exiftool_worker;

// A JPEG's JFIF resolution, as its segment holds it: the unit (0 none, 1 inches, 2 cm, or
// another) and the densities.
struct jfif_density {
    int unit = 0;
    int x = 0;
    int y = 0;
};

// What the program reads itself of a copy's source for the tool: an XMP packet that the tool
// copies no block of (a PNG's), whether the tool reads its tags in the source too (it reads none
// of a PNG chunk of a language), the bytes of text that the tool reads of the source (a PNG's
// text and Exif, inflated; a JPEG's XMP), which the copy's answer time grows with, and a JPEG's
// JFIF resolution, which the JFIF of the output gets first where the copy may create its IFD0.
struct source_text {
    QByteArray xmp;
    bool xmp_read_in_source = false;
    std::uint64_t text_bytes = 0;
    std::optional<jfif_density> jfif;
};

// Starts the bridge (thread "Exiftol IO Worker", worker, tool process) unless it is started.
// Where its thread cannot be started, the bridge stays unstarted and its requests fail.
void exiftool_worker_init();

// The metadata bridge: the external tool kept running as one child process on its own thread.
// Every operation is called from one thread that has a Qt event dispatcher (the GUI thread).
class exiftool : public QObject {
    Q_OBJECT

public:
    // The file's tags, by name; empty when the tool gives no answer. *answered tells whether
    // it did. A path with a line break reaches the tool through a link (also when writing).
    static exif_tag_map read_tags(const QString& path, bool group_names, bool debug_print,
                                  bool* answered = nullptr);
    static exif_tag_map read_selected_tags(const QString& path, const std::vector<QString>& tags);
    // Writes the tags into the file in place. True when the tool answered and updated it. A
    // write that failed because the tool ended during it is tried once more (so is a copy).
    static bool write_tags(const QString& path, const exif_tag_map& tags);
    // Writes into target the tags of source that tags names (from a read of source, filtered):
    // the tool copies each into its own group with its value as stored. Entries of tags that
    // the source does not hold with that value are written as write_tags writes them. True
    // when the tool answered and updated target. text.xmp, unless empty, is an XMP packet of
    // the source that the tool copies no block of itself (a PNG's): it becomes target's XMP
    // block as it is, then the copy goes on over it. One too large for a JPEG segment is copied
    // tag by tag, with the rest of the copy: read once, in the source where the tool reads it
    // there. The tool's answer time grows with text.text_bytes.
    static bool copy_tags(const QString& source, const QString& target, const exif_tag_map& tags,
                          const source_text& text = {});
    // The same three handed to the tool without waiting for it (kv/exif/exif_pending.h): the
    // caller takes the outcome later. A request refused for its arguments fails there at once.
    // start_copy_tags takes held, the source's tags as read_tags (without group names) gives
    // them now, in place of the read that copy_tags makes first. reach, unless empty, is where
    // the tool finds the file read or the source itself (held_file::reach): that very file,
    // whatever has become of its name; so is target_reach for the file written, whose link the
    // tool is given in target_folder (file_replacement::folder_reach) where one can be made. The
    // tool's answer time on a read grows with text_bytes (source_text::text_bytes).
    static std::unique_ptr<exif_read> start_read_tags(const QString& path, bool group_names,
                                                      const QString& reach = {},
                                                      std::uint64_t text_bytes = 0);
    static std::unique_ptr<exif_write> start_write_tags(const QString& path,
                                                        const exif_tag_map& tags,
                                                        const QString& target_reach = {},
                                                        const QString& target_folder = {});
    static std::unique_ptr<exif_write> start_copy_tags(
        const QString& source, const QString& target, const exif_tag_map& tags,
        const exif_tag_map& held, const QString& reach = {}, const QString& target_reach = {},
        const QString& target_folder = {}, const source_text& text = {});
    // Starts the tool unless it runs, and has it write tags into a throw-away JPEG and copy them
    // into another, so that it compiles its writer now instead of during the first real write.
    // Returns at once. The two commands are handed over once the calling thread's events are
    // processed, so that a request made before that (a command-line job's first read, made
    // while the window is built) goes first. The throw-away files go when the bridge shuts
    // down. Once until then.
    static void warm_up();
    // The temporary folder (as TMPDIR names it, else /tmp) where no link to a file can be
    // made in it nor in any other place of detail::private_folder, so that no file the tool
    // reaches through a link can be read; empty where one can.
    static QString unusable_temporary_folder();
    // Sets "Software" and "CreatorTool" to "<organisation> - <application>".
    static void add_software_tags(exif_tag_map& tags);
    static bool write_software_tags(const QString& path);
    // A copy of tags without those that must never be copied into another file.
    static exif_tag_map filter_tags(const exif_tag_map& tags, bool keep_file_name_and_directory);

    // Queues one command (UTF-8 argument lines), with_errors as exif_response::with_errors. The
    // caller holds the response once and gives it up with exif_response::release when done.
    // answer_ms as exif_response::answer_ms.
    static exif_response* start_task(const QByteArray& data, bool with_errors = false,
                                     int answer_ms = 0);
    static void shutdown();
    static void shutdown_if_started();
    // The program is stopping: every request not answered within ms from now fails, the tool
    // is ended then and not started again, and shutdown() waits for it no longer. Returns at
    // once; without a bridge it does nothing.
    static void stop_within(int ms);
    static void verbose(bool value);
    static void do_ping(bool value);

    static QThread* worker_thread;
    static exiftool_worker* worker;
    static std::atomic<std::int32_t> next_task_id;
};

}  // namespace kv
