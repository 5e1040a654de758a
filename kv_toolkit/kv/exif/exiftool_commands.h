#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

#include "kv/exif/exif_response.h"
#include "kv/exif/exiftool.h"
#include "kv/exif/exiftool_arguments.h"

// The steps that the bridge's tag operations share: one command and its answer.
namespace kv::detail {

// Hands one command (argument lines) to the tool, starting the bridge when needed; the answer
// is taken with finish_command. with_errors: the tool's error stream comes with the answer;
// answer_ms as exif_response::answer_ms.
exif_response_hold start_command(const QString& text, bool with_errors = false, int answer_ms = 0);
// Waits for the answer of a started command; nothing when the tool gave none in its answer
// time. *tool_ended tells whether the tool ended on its own before it answered, a command that
// may be tried again; *failure (unless null) receives, where the tool ran out of memory during
// it, those words (out_of_memory_words), else nothing.
std::optional<QByteArray> finish_command(const exif_response_hold& response,
                                         bool* tool_ended = nullptr, QString* failure = nullptr);
// Both at once.
std::optional<QByteArray> run_command(const QString& text, bool* tool_ended = nullptr,
                                      int answer_ms = 0, QString* failure = nullptr);

// "the metadata tool ran out of memory (it may map <n> MB)": a command that took the tool past
// the address space it may map (cap bytes). No other command mends it.
QString out_of_memory_words(std::uint64_t cap);
// Whether a cause is those words.
bool says_out_of_memory(const QString& cause);

// The longest value of a tag that a read takes (in bytes): a longer one comes as the tool's
// placeholder of binary data, which no write takes from the map (the copy takes it from the
// file). Real values are shorter (a maker note printed as text, some 40 KB); text that a PNG
// stores compressed inflates to megabytes a chunk, gigabytes in all.
constexpr int max_read_value_length = 65536;

// The read of the tags of the file at path, given to the tool as argument, with the options
// (a line each, or none): the command to run, and its answer as a tag map, whose file name and
// folder are those of path.
QString read_command(const tool_path& argument, const QString& options);
exif_tag_map read_answer(const QByteArray& output, const QString& path, const QString& options);

// One "-name=value" line per tag; the first "=" ends the name.
exif_tag_map parse_tags(const QByteArray& output);

// The opening of each command that writes into a file (as the tool is given it): in place,
// ignoring minor errors, and with the command's exit status on a line of its own behind its
// output, "{status 1}" for an error (also one that the tool gives on its error stream only).
QString write_options(const QString& to);

// The command of a write into a file (as the tool is given it) of every entry of tags but binary
// placeholders.
QString write_command(const QString& to, const exif_tag_map& tags);

// The command of a copy from one file (as the tool is given it) into another: every tag of the
// source into its own group with its value as stored (lists, line breaks, rationals and empty
// values as they are; from a JPEG its EXIF, XMP and IPTC blocks byte for byte), except the
// thumbnail's directory and the names of held (a read of the source) that tags does not keep;
// then the entries of tags that the source does not hold with that value, among them the
// caller's own changes ("Orientation#" resets every copy of the orientation). A packet given
// (see given_packet) becomes the output's XMP before the copy; names left out then go from the
// output as from a JPEG's blocks. A packet too large for one segment goes tag by tag in the one
// command of the copy, names left out of it as of the source's; so does a JPEG's extended XMP,
// with the blocks, whose changes then follow on the output in their own groups.
struct given_packet {
    // A file (as the tool is given it) of an XMP packet of the source that the tool copies no
    // block of itself; empty for none.
    QString file;
    bool block = false;       // it fits one JPEG segment: the output's XMP block as stored
    bool tag_by_tag = false;  // the source holds one too large for a segment: given as file, or
                              // (none given) read by the tool in the source itself
    bool toolkit = false;     // it names its toolkit, which the output keeps where the source's
                              // read shows none
};
// jfif: the source's JFIF resolution (source_text::jfif), which an IFD0 that the copy of a JPEG's
// extended XMP creates takes, as one copied with the blocks in a second command does.
QString copy_command(const QString& from, const QString& to, const exif_tag_map& held,
                     const exif_tag_map& tags, const given_packet& packet = {},
                     const std::optional<jfif_density>& jfif = std::nullopt);
// The command to run where copy_command's fails, or empty: from a JPEG, a broken EXIF block,
// copied as stored, cannot be rewritten; this one drops the output's EXIF and copies the
// source's tags one by one.
QString copy_fallback_command(const QString& from, const QString& to, const exif_tag_map& held,
                              const exif_tag_map& tags);

// True when every name and value of tags can travel as one argument (safe_argument).
bool safe_tags(const exif_tag_map& tags, const char* caller);

// What the tool prints in place of a binary value. Written back, it would become the value.
bool is_binary_placeholder(const QString& value);

enum class write_outcome { written, failed, tool_ended };

// The files of a write as the tool is given them: the one it writes into and the one a copy reads
// (empty for none).
struct write_files {
    QString target;
    QString source;
    // The source's read found its type and its tags: the tool taking it for no type or another
    // at the copy ("Unknown file type", "File format error") says that it was cut since.
    bool source_read_whole = false;
    // What that read said of the source (its warning and error): said again at the copy, it tells
    // of the same bytes, not of a change.
    QStringList source_said = {};
};

// The outcome of a started command (started with its errors) that writes into path: failed when
// the tool says that a file was not updated, that one of its commands ended in an error, gives
// an error about either file, or warns that it could not open or read the source at all (it
// only warns of that, and the command's status stays 0). Every other line of its error stream
// is a remark on what it found in a file's metadata: logged once for caller, one line each,
// it fails nothing. A failure is logged for caller, unless report is false (another command
// takes the write over, whose outcome is logged). *cause receives it in words: the first line
// that fails the write, as "the metadata tool could not read the source: <its words>" (or
// "... write the output: ..."), the files named as "the source" and "the output", control
// characters as "\xHH"; else that the tool could not write the output.
write_outcome finish_write(const exif_response_hold& response, const QString& path,
                           const char* caller, const write_files& files, bool report = true,
                           QString* cause = nullptr);
// Starts and finishes one.
write_outcome run_write(const QString& text, const QString& path, const char* caller,
                        const write_files& files, bool report = true, QString* cause = nullptr,
                        int answer_ms = 0);

// The tool writes into "<file>_exiftool_tmp" first and refuses to start while one exists. One
// that was there before a write is a user's file and stays.
bool users_leftover(const tool_path& target);
// Settles the first attempt of a write into target: once more (again) when the tool ended
// during it, on the restarted tool, after removing the temporary file that the ended tool left
// beside the target. True when written.
bool settle_write(const tool_path& target, bool users_file, const char* caller, write_outcome first,
                  const std::function<write_outcome()>& again);
// Runs attempt and settles it.
bool write_with_retry(const tool_path& target, const char* caller,
                      const std::function<write_outcome()>& attempt);

}  // namespace kv::detail
