/*
 * Carries out the metadata tool's pending reads and writes: each constructor sends its command at
 * once through detail::start_command, and finish later waits for the answer through
 * detail::finish_command or detail::finish_write. A read cut off by the tool's end is sent once
 * more. A failed write goes through detail::settle_write, which may rerun the command, and then
 * through the fallback unless no_command_mends rejects the cause. The response hold is shared with
 * the worker, and tool_ms reads its timestamps only once ok is set.
 */
#include "kv/exif/exif_pending.h"

#include "kv/exif/exiftool_commands.h"

namespace kv {

namespace {

// Milliseconds between sending and answer: sent_ns 1,000,000 and answered_ns 4,500,000 give 3.5.
// No response, or no answer yet, gives 0.
double tool_ms_of(const exif_response_hold& response) {
    // The worker sets both timestamps before storing ok, so this acquire load makes them readable
    // here.
    if (!response || !response->ok.load(std::memory_order_acquire)) return 0;
    return double(response->answered_ns - response->sent_ns) / 1e6;
}

}  // namespace

bool detail::no_command_mends(const QString& cause) {
    return cause.contains(QLatin1String("Couldn't overwrite in place")) ||
           cause.contains(QLatin1String("Error writing output file")) || says_out_of_memory(cause);
}

exif_read::exif_read(const QString& path, const QString& options, const char* caller,
                     const QString& reach, int answer_ms)
    : path(path), options(options), argument(path, caller, reach), answer_ms(answer_ms) {
    // A refused path starts no command: response stays null, and finish then returns an empty map
    // with *answered false.
    if (argument.ok())
        response = detail::start_command(detail::read_command(argument, options), false, answer_ms);
}

exif_tag_map exif_read::finish(bool* answered) {
    bool tool_ended = false;
    // With no response, output stays empty and tool_ended stays false, so nothing is retried.
    std::optional<QByteArray> output =
        response ? detail::finish_command(response, &tool_ended, &cause) : std::nullopt;
    // A read cut off by the tool's own end is tried once more on the restarted tool, as a write
    // is; one that hung is not.
    if (tool_ended) {
        qWarning("%s: exiftool ended while reading '%s'; trying once more.", Q_FUNC_INFO,
                 detail::shown(argument.argument()).constData());
        // The retry passes no tool_ended pointer, so a second end of the tool is not retried
        // again.
        response = detail::start_command(detail::read_command(argument, options), false, answer_ms);
        output = detail::finish_command(response, nullptr, &cause);
    }
    if (answered) *answered = output.has_value();
    if (!output) return {};
    return detail::read_answer(*output, path, options);
}

double exif_read::tool_ms() const {
    return tool_ms_of(response);
}

exif_write::exif_write(const QString& path, detail::tool_path target,
                       std::optional<detail::tool_path> source, const char* caller,
                       const QString& command, bool refused, const QString& fallback,
                       bool judge_source, bool source_read_whole, const QStringList& source_said,
                       std::unique_ptr<detail::tool_file> given, int answer_ms)
    : path(path),
      target(std::move(target)),
      source(std::move(source)),
      given(std::move(given)),
      judge_source(judge_source),
      source_read_whole(source_read_whole),
      source_said(source_said),
      caller(caller),
      command(command),
      fallback(fallback),
      answer_ms(answer_ms) {
    // A refused write is settled here as false, so finish returns false without waiting and
    // response stays null.
    if (refused || !this->target.ok() || (this->source && !this->source->ok())) {
        written = false;
        cause = QStringLiteral("the metadata tool could not be given the request");
        return;
    }
    users_file = detail::users_leftover(this->target);
    response = detail::start_command(command, true, answer_ms);
}

bool exif_write::finish() {
    if (!written) {
        const detail::write_files files{target.argument(),
                                        source && judge_source ? source->argument() : QString(),
                                        source_read_whole, source_said};
        // A failure that the fallback may mend is not reported.
        const bool report = fallback.isEmpty();
        const detail::write_outcome first =
            detail::finish_write(response, path, caller, files, report, &cause);
        // settle_write gets the first outcome and a closure that reruns the same command, with the
        // same files and time limit.
        written = detail::settle_write(target, users_file, caller, first, [&] {
            return detail::run_write(command, path, caller, files, report, &cause, answer_ms);
        });
        // The fallback runs only when the command failed, a fallback exists, and the cause is not
        // one no_command_mends matches.
        if (!*written && !report && !detail::no_command_mends(cause)) {
            const auto attempt = [&] {
                return detail::run_write(fallback, path, caller, files, true, &cause, answer_ms);
            };
            // attempt() gives the fallback's first outcome, and attempt itself is handed on as the
            // rerun.
            written = detail::settle_write(target, users_file, caller, attempt(), attempt);
        }
        // The tool that cannot copy its result into the file through the link renames it over
        // the link: the file itself never got it.
        if (*written && !target.link_kept()) {
            written = false;
            cause = QStringLiteral("the metadata tool's write did not reach the output");
            qWarning("%s: The metadata tool's write of '%s' did not reach the file.", caller,
                     detail::shown(path).constData());
        }
        // Clearing the cause on success keeps failure() empty after a later retry has succeeded.
        if (*written) cause.clear();
    }
    return *written;
}

bool exif_write::answered() const {
    // written is tested first: a refused write has a null response, and the short-circuit keeps it
    // from being dereferenced.
    return written || response->ok.load(std::memory_order_acquire) ||
           response->failed.load(std::memory_order_acquire);
}

double exif_write::tool_ms() const {
    return tool_ms_of(response);
}

}  // namespace kv
