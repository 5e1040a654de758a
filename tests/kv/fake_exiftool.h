#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A stand-in for exiftool, for the failures the real one will not produce on demand.
namespace fake_exiftool {

// The commands that fail: with reads, every read ends the stand-in (no answer) and every
// write (tag assignments or an overwrite option) is answered as done; with writes, every read
// is answered and every write refused as the tool refuses a file it could not update.
enum class failing { none, reads, writes };

// Writes at path a shell script that speaks the tool's stay-open protocol (with its "-echo2"
// and "-echo4" on the error stream) and, failing none, answers every command with
// "-Comment=fake". A command line ending in "@hang", "@die",
// "@crash" or "@stray" makes it hang, exit, kill itself, or add a stray line behind its ready
// marker; one ending in "@die-once" makes the first stand-in that reads it leave
// "<line>_exiftool_tmp" and exit. Each command's mode ("ok", "hang", ...) is appended to a line
// of "<path>.log". The path, or empty when it could not be written.
inline QString write(const QString& path, failing what = failing::none) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    const char* const failing_name = what == failing::reads    ? "reads"
                                     : what == failing::writes ? "writes"
                                                               : "none";
    file.write(QByteArray("#!/bin/sh\nfailing=") + failing_name + R"(
# The tool's stay-open protocol, with misbehaviours on demand.
mode=ok
write=no
previous=
while IFS= read -r line; do
    case "$previous" in
        -echo2) printf '%s\n' "$line" >&2; previous=; continue ;;
        -echo4) echo4=$line; previous=; continue ;;
    esac
    case "$line" in
        -execute*)
            id=${line#-execute}
            echo "$mode" >>"$0.log"
            case $mode in
                ok|stray) [ -z "$echo4" ] || printf '%s\n' "$echo4" >&2 ;;
            esac
            echo4=
            case $mode in
                hang) exec sleep 1000 ;;
                die) sleep 0.3; exit 3 ;;
                crash) sleep 0.3; kill -9 $$ ;;
                stray) printf -- '-Comment=fake\n{ready%s}\n-Comment=stray\n' "$id" ;;
                *)
                    if [ $failing = none ] || [ $write = no ]; then
                        [ $failing = reads ] && exit 3
                        printf -- '-Comment=fake\n{ready%s}\n' "$id"
                    elif [ $failing = writes ]; then
                        printf '    0 image files updated\n    1 files weren'"'"'t updated due to errors\n{ready%s}\n' "$id"
                    else
                        printf '    1 image files updated\n{ready%s}\n' "$id"
                    fi ;;
            esac
            mode=ok
            write=no ;;
        *@hang) mode=hang ;;
        *@die) mode=die ;;
        *@die-once)
            # The first tool dies while writing, leaving its temporary file; the next one works.
            if [ ! -e "$0.died" ]; then
                : >"$0.died"
                [ -e "${line}_exiftool_tmp" ] || : >"${line}_exiftool_tmp"
                mode=die
            fi ;;
        *@crash) mode=crash ;;
        *@stray) mode=stray ;;
        -overwrite_original*|-tagsFromFile|-*=*) write=yes ;;
        0) [ "$previous" = "-stay_open" ] && exit 0 ;;
    esac
    previous=$line
done
)");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

}  // namespace fake_exiftool
